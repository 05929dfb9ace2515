@ The three cache operations, for every core that the image may meet. They use no stack and no global data.
@ All keep r4, r5, r7, r8, sp and the SPSR, and all but enable_caches keep r6; the other registers are clobbered.
#include "image/record.inc"
#include "startup/processor.inc"
#include "startup/registers.inc"

@ A ProcessorRow: match_value, match_mask, and one instruction for each operation, which runs in place.
        .equ        ROW_ENABLE, 8
        .equ        ROW_DISABLE, 12
        .equ        ROW_FLUSH, 16
        .equ        ROW_SIZE, 20

.macro ProcessorRow match_value, match_mask, enable, disable, flush
        .word       \match_value, \match_mask
        .irp        handler, \enable, \disable, \flush
        .ifc        \handler, none
        mov         pc, lr
        .else
        b           \handler
        .endif
        .endr
.endm

entry_offset    .req r3

        .section    .startup.cache_dispatch, "ax", %progbits

@ Runs the instruction at entry_offset in the first row that matches this core, with lr still the caller's.
routine dispatch_by_midr
row             .req r12
        read_cp15   midr, MIDR
        adr         row, PROCESSOR_TABLE
1:      ldmia       row, {r1, r2}
        eor         r1, r1, midr
        tst         r1, r2
        addeq       pc, row, entry_offset
        add         row, row, #ROW_SIZE
        b           1b
end_routine

@ Turns the caches on. On a core with an MMU that takes a flat section table, in the 16 KiB below kernel_destination.
routine enable_caches
        mov         entry_offset, #ROW_ENABLE
        b           dispatch_by_midr
end_routine

@ Turns the MMU, the data cache and the write buffer off. The caller has cleaned what it wants to keep.
routine disable_caches
        mov         entry_offset, #ROW_DISABLE
        b           dispatch_by_midr
end_routine

@ Takes r0 = start and r1 = end of a range, and makes memory and the instruction cache agree with what was written
@ there. While CACHES_DEFERRED is set, the data cache is left alone.
routine flush_caches
        mov         range_end, r1
        mov         entry_offset, #ROW_FLUSH
        b           dispatch_by_midr
end_routine

@ The first match wins, so particular cores stand before the architectures. The last row matches every core.
record PROCESSOR_TABLE
        @ ARM's own early cores: ARM6, ARM710, ARM720T, ARM74x, ARM94x, ARM926
        ProcessorRow 0x41000000, 0xff00f000, none, none, none
        ProcessorRow 0x41007000, 0xfff8fe00, none, none, none
        ProcessorRow 0x41807200, 0xffffff00, enable_caches_v4, disable_caches_v4, none
        ProcessorRow 0x41007400, 0xff00ff00, enable_caches_pu_unified, disable_caches_pu_unified, \
                    flush_caches_pu_unified
        ProcessorRow 0x41009400, 0xff00ff00, enable_caches_pu_split, disable_caches_pu_split, flush_caches_pu_split
        ProcessorRow 0x41069260, 0xff0ffff0, enable_caches_v4, disable_caches_v4, flush_caches_test_clean
        @ Every other ARM7, whose MIDR has no architecture field
        ProcessorRow 0x00007000, 0x0000f000, none, none, none
        @ StrongARM: SA-110 and SA-1100, SA-1110
        ProcessorRow 0x4401a100, 0xffffffe0, enable_caches_v4, disable_caches_v4, flush_caches_by_reads
        ProcessorRow 0x6901b110, 0xfffffff0, enable_caches_v4, disable_caches_v4, flush_caches_by_reads
        @ Implementer 0x56: parts 0x69x, parts 0x8xx, its other ARMv5TE cores
        ProcessorRow 0x56056900, 0xffffff00, enable_caches_v4, disable_caches_v4, flush_caches_by_reads
        ProcessorRow 0x56158000, 0xfffff000, enable_caches_v4, disable_caches_v4, flush_caches_test_clean
        ProcessorRow 0x56050000, 0xff0f0000, enable_caches_v4, disable_caches_v4, flush_caches_test_clean
        @ Implementer 0x66, part 0x526
        ProcessorRow 0x66015261, 0xff01fff1, enable_caches_impl66, disable_caches_v4, flush_caches_impl66
        @ By architecture: ARMv4T, ARMv5TE, ARMv5TEJ, ARMv6, the CPUID scheme
        ProcessorRow 0x00020000, 0x000f0000, enable_caches_v4, disable_caches_v4, flush_caches_by_reads
        ProcessorRow 0x00050000, 0x000f0000, enable_caches_v4, disable_caches_v4, flush_caches_by_reads
        ProcessorRow 0x00060000, 0x000f0000, enable_caches_v4, disable_caches_v4, flush_caches_test_clean
        ProcessorRow 0x0007b000, 0x000ff000, enable_caches_v6, disable_caches_v4, flush_caches_v6
        ProcessorRow 0x000f0000, 0x000f0000, enable_caches_v7, disable_caches_v7, flush_caches_v7
        ProcessorRow 0x00000000, 0x00000000, none, none, none
end_record
