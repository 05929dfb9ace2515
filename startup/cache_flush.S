@ The handlers behind flush_caches. Only the ARMv7 one can work by address; the others take the whole cache.
#include "startup/processor.inc"
#include "startup/registers.inc"

@ The operand of an operation by index on a protection-unit core: 8 segments of 64 entries
        .equ        ONE_SEGMENT, 1 << 5
        .equ        LAST_SEGMENT, 7 * ONE_SEGMENT
        .equ        ONE_ENTRY, 1 << 26
        .equ        LAST_ENTRY, 63 * ONE_ENTRY

@ The data-cache half of the CTR up to ARMv6, and what to assume on a core that has no CTR
        .equ        CTR_SIZE_SHIFT, 18
        .equ        CTR_SIZE_MASK, 7
        .equ        CTR_M, 1 << 14
        .equ        CTR_LEN_SHIFT, 12
        .equ        CTR_LEN_MASK, 3
        .equ        SMALLEST_WALK, 0x400                @ twice the smallest cache
        .equ        SMALLEST_LINE, 8
        .equ        DEFAULT_WALK, 0x10000
        .equ        DEFAULT_LINE, 32
        .equ        WALK_ALIGN, 64

@ The CTR from ARMv7 on
        .equ        CTR_DMINLINE_SHIFT, 16
        .equ        CTR_DMINLINE_MASK, 0xf

zero            .req r10
line            .req r3

.macro return_if_deferred
        tst         kernel_destination, #CACHES_DEFERRED
        movne       pc, lr
        mov         zero, #0
.endm

@ Gives `reg` = `unit` << the field of r1 at `shift`. Clobbers r12.
.macro scale_by_ctr_field reg, unit, shift, mask
        mov         \reg, #\mask
        and         r12, \reg, r1, lsr #\shift
        mov         \reg, #\unit
        mov         \reg, \reg, lsl r12
.endm

        .section    .startup.cache_flush, "ax", %progbits

routine flush_caches_pu_split
        return_if_deferred
        mov         r1, #LAST_SEGMENT
1:      orr         r2, r1, #LAST_ENTRY
2:      write_cp15  r2, CLEAN_INVALIDATE_DATA_INDEX
        subs        r2, r2, #ONE_ENTRY
        bhs         2b
        subs        r1, r1, #ONE_SEGMENT
        bhs         1b
        b           .Linvalidate_instructions_and_drain
end_routine

routine flush_caches_pu_unified
        return_if_deferred
        write_cp15  zero, INVALIDATE_UNIFIED_CACHE
        mov         pc, lr
end_routine

routine flush_caches_test_clean
        return_if_deferred
1:      read_cp15   APSR_nzcv, TEST_CLEAN_INVALIDATE_DATA
        bne         1b
        b           .Linvalidate_instructions_and_drain
end_routine

routine flush_caches_impl66
        return_if_deferred
        write_cp15  zero, CLEAN_INVALIDATE_DATA_CACHE
.Linvalidate_instructions_and_drain:
        write_cp15  zero, ICIALLU
        write_cp15  zero, DRAIN_WRITE_BUFFER
        mov         pc, lr
end_routine

@ For cores that can clean only by eviction: reading twice the cache's size replaces every dirty line.
routine flush_caches_by_reads
walk            .req r2
        return_if_deferred
        mov         walk, #DEFAULT_WALK
        mov         line, #DEFAULT_LINE
        read_cp15   r1, CTR
        cmp         r1, midr                            @ a core without a CTR answers with its MIDR
        beq         1f
        scale_by_ctr_field walk, SMALLEST_WALK, CTR_SIZE_SHIFT, CTR_SIZE_MASK
        tst         r1, #CTR_M
        addne       walk, walk, walk, lsr #1
        scale_by_ctr_field line, SMALLEST_LINE, CTR_LEN_SHIFT, CTR_LEN_MASK

1:      adr         r1, flush_caches_by_reads
        bic         r1, r1, #(WALK_ALIGN - 1)
2:      ldr         r0, [r1], line
        subs        walk, walk, line
        bhi         2b

        write_cp15  zero, ICIALLU
        write_cp15  zero, INVALIDATE_DATA_CACHE
        write_cp15  zero, DRAIN_WRITE_BUFFER
        mov         pc, lr
end_routine

routine flush_caches_v6
        mov         zero, #0
        tst         kernel_destination, #CACHES_DEFERRED
        bne         .Linvalidate_instructions_and_drain
        write_cp15  zero, CLEAN_INVALIDATE_DATA_CACHE
        write_cp15  zero, ICIALLU
        write_cp15  zero, CLEAN_INVALIDATE_UNIFIED_CACHE
        write_cp15  zero, DRAIN_WRITE_BUFFER
        mov         pc, lr
end_routine

routine flush_caches_v7
last_line       .req r11
        enable_cp15_barriers r1
        mov         zero, #0
        tst         kernel_destination, #CACHES_DEFERRED
        bne         3f
        read_cp15   r1, ID_MMFR1
        tst         r1, #ID_MMFR1_HARVARD_CACHE
        beq         1f
        write_cp15  zero, CLEAN_INVALIDATE_DATA_CACHE
        b           3f

1:      read_cp15   r1, CTR
        scale_by_ctr_field line, 4, CTR_DMINLINE_SHIFT, CTR_DMINLINE_MASK
        sub         r1, line, #1
        bic         range_start, range_start, r1
        sub         last_line, range_end, #1
        bic         last_line, last_line, r1
        cmp         range_start, last_line
        bhi         3f
        @ Compare before stepping: the last line may be the last of the address space.
2:      write_cp15  range_start, DCCIMVAC
        cmp         range_start, last_line
        add         range_start, range_start, line
        bne         2b

3:      write_cp15  zero, CP15DSB
        write_cp15  zero, ICIALLU
        write_cp15  zero, CP15DSB
        write_cp15  zero, CP15ISB
        mov         pc, lr
end_routine
