@ The handlers behind enable_caches, and the section table that those for cores with an MMU share.
#include "image/layout.h"
#include "startup/processor.inc"
#include "startup/registers.inc"

@ Protection unit: region 7 spans the address space.
        .equ        REGION_4GIB_ENABLED, 0x3f
        .equ        REGION_7, 1 << 7
        .equ        REGION_7_FULL_ACCESS, 3 << 14

@ Section descriptors of the short-descriptor format
        .equ        SECTION_SHIFT, 20
        .equ        SECTION_SIZE, 1 << SECTION_SHIFT
        .equ        SECTION_TYPE, 2
        .equ        SECTION_B, 1 << 2
        .equ        SECTION_C, 1 << 3
        .equ        SECTION_XN, 1 << 4                  @ execute never; must be set before ARMv6
        .equ        SECTION_READ_WRITE, 3 << 10
        .equ        CACHEABLE_V7, SECTION_TYPE | SECTION_B | SECTION_C
        .equ        CACHEABLE_V4, CACHEABLE_V7 | SECTION_XN

@ The cacheable window starts at the section table, rounded down. It is the best guess at where RAM is.
        .equ        WINDOW_ALIGN, 0x40000

        .equ        DACR_ALL_MANAGERS, 0xffffffff
        .equ        DACR_DOMAIN_0_CLIENT, 0xfffffffd    @ a manager would ignore execute-never
        .equ        TTBCR_N, 7
        .equ        TTBCR_PD0, 1 << 4
        .equ        TTBCR_EAE, 1 << 31

table           .req r3
cacheable_flags .req r6

        .section    .startup.cache_enable, "ax", %progbits

routine enable_caches_pu_split
        mov         r0, #REGION_4GIB_ENABLED
        write_cp15  r0, PU_DATA_REGION_7
        write_cp15  r0, PU_INSTRUCTION_REGION_7
        mov         r0, #REGION_7
        write_cp15  r0, PU_DATA_CACHEABLE
        write_cp15  r0, PU_INSTRUCTION_CACHEABLE
        write_cp15  r0, PU_BUFFERABLE
        mov         r0, #REGION_7_FULL_ACCESS
        write_cp15  r0, PU_INSTRUCTION_PERMISSIONS
        write_cp15  r0, PU_DATA_PERMISSIONS

        mov         r1, #0
        write_cp15  r1, DRAIN_WRITE_BUFFER
        write_cp15  r1, ICIALLU
        write_cp15  r1, INVALIDATE_DATA_CACHE
        read_cp15   r0, SCTLR
        orr         r0, r0, #(SCTLR_M | SCTLR_C | SCTLR_W | SCTLR_D)
        orr         r0, r0, #SCTLR_I
        write_cp15  r0, SCTLR
        write_cp15  r1, ICIALLU
        write_cp15  r1, INVALIDATE_DATA_CACHE
        mov         pc, lr
end_routine

routine enable_caches_pu_unified
        mov         r0, #REGION_4GIB_ENABLED
        write_cp15  r0, PU_DATA_REGION_7
        mov         r0, #REGION_7
        write_cp15  r0, PU_DATA_CACHEABLE
        write_cp15  r0, PU_BUFFERABLE
        mov         r0, #REGION_7_FULL_ACCESS
        write_cp15  r0, PU_DATA_PERMISSIONS

        mov         r1, #0
        write_cp15  r1, INVALIDATE_UNIFIED_CACHE
        read_cp15   r0, SCTLR
        orr         r0, r0, #(SCTLR_M | SCTLR_C | SCTLR_W)
        write_cp15  r0, SCTLR
        write_cp15  r1, INVALIDATE_UNIFIED_CACHE
        mov         pc, lr
end_routine

@ Falls through into enable_caches_v4.
routine enable_caches_v6
        read_cp15   r0, SCTLR
        bic         r0, r0, #SCTLR_A
        orr         r0, r0, #SCTLR_U
        write_cp15  r0, SCTLR
end_routine

routine enable_caches_v4
        mov         handler_return, lr
        mov         cacheable_flags, #CACHEABLE_V4
        bl          build_section_table
        mov         r2, #0
        write_cp15  r2, DRAIN_WRITE_BUFFER
        write_cp15  r2, TLBIALL
        read_cp15   r0, SCTLR
        orr         r0, r0, #(SCTLR_I | SCTLR_RR)
        orr         r0, r0, #(SCTLR_P | SCTLR_D)
        bl          finish_mmu_enable
        write_cp15  r2, TLBIALL
        mov         pc, handler_return
end_routine

routine enable_caches_impl66
        mov         handler_return, lr
        mov         cacheable_flags, #CACHEABLE_V4
        bl          build_section_table
        mov         r2, #0
        write_cp15  r2, INVALIDATE_BOTH_CACHES
        write_cp15  r2, DRAIN_WRITE_BUFFER
        write_cp15  r2, TLBIALL
        read_cp15   r0, SCTLR
        orr         r0, r0, #SCTLR_I
        bl          finish_mmu_enable
        write_cp15  r2, TLBIALL
        mov         pc, handler_return
end_routine

@ A core without a VMSA gets its caches alone; it has no translation registers to touch.
routine enable_caches_v7
vmsa            .req r11
        enable_cp15_barriers r0
        mov         handler_return, lr
        read_cp15   vmsa, ID_MMFR0
        ands        vmsa, vmsa, #ID_MMFR0_VMSA
        mov         cacheable_flags, #CACHEABLE_V7
        blne        build_section_table

        mov         r2, #0
        write_cp15  r2, CP15DSB
        cmp         vmsa, #0
        beq         1f
        write_cp15  r2, TLBIALL

1:      read_cp15   r0, SCTLR
        bic         r0, r0, #(SCTLR_TRE | SCTLR_A)
        orr         r0, r0, #(SCTLR_C | SCTLR_W | SCTLR_P | SCTLR_CP15BEN)
        orr         r0, r0, #(SCTLR_I | SCTLR_RR)
        orr         r0, r0, #SCTLR_U
        beq         2f                                  @ still: no VMSA

        orr         r0, r0, #SCTLR_M
        read_cp15   r1, TTBCR
        bic         r1, r1, #(TTBCR_EAE | TTBCR_PD0 | TTBCR_N)
        write_cp15  table, TTBR0
        mov         r9, #DACR_DOMAIN_0_CLIENT
        write_cp15  r9, DACR
        write_cp15  r1, TTBCR

2:      write_cp15  r2, CP15ISB
        write_cp15  r0, SCTLR
        read_cp15   r0, SCTLR
        write_cp15  r2, CP15ISB
        mov         pc, handler_return
end_routine

@ Maps the address space flat, in sections: with cacheable_flags inside the window and for the running code, uncached
@ and not executable elsewhere. Takes kernel_destination, gives table. Clobbers r0-r2, r9 and r10.
routine build_section_table
entry           .req r0
section         .req r1
descriptor      .req r2
window_start    .req r9
window_offset   .req r10
        mov         r0, #SECTION_TABLE_SIZE
        sub         table, kernel_destination, r0
        sub         r0, r0, #1
        bic         table, table, r0
        mov         r0, #WINDOW_ALIGN
        sub         r0, r0, #1
        bic         window_start, table, r0

        @ Subtract rather than add: the window may reach the top of the address space. The low bits of `section` are
        @ never zero, so the section that starts at the window's end compares as beyond it.
        mov         entry, table
        mov         section, #SECTION_READ_WRITE
1:      subs        window_offset, section, window_start
        rsbshs      window_offset, window_offset, #CACHEABLE_WINDOW_SIZE
        orrhs       descriptor, section, cacheable_flags
        orrlo       descriptor, section, #(SECTION_TYPE | SECTION_XN)
        str         descriptor, [entry], #4
        adds        section, section, #SECTION_SIZE
        bcc         1b

        @ The code may lie outside the window, and across a section boundary. None below startup_recheck runs with the
        @ MMU on.
        code_address r1, startup_recheck
        mov         r1, r1, lsr #SECTION_SHIFT
        add         entry, table, r1, lsl #2
        orr         descriptor, cacheable_flags, r1, lsl #SECTION_SHIFT
        orr         descriptor, descriptor, #SECTION_READ_WRITE
        str         descriptor, [entry]
        add         descriptor, descriptor, #SECTION_SIZE
        str         descriptor, [entry, #4]
        mov         pc, lr
end_routine

@ Takes r0 = the control register as the handler wants it, and table; turns on the MMU, the data cache and the write
@ buffer. Clobbers r0 and r1.
routine finish_mmu_enable
        orr         r0, r0, #(SCTLR_M | SCTLR_C | SCTLR_W)
        write_cp15  table, TTBR0
        mov         r1, #DACR_ALL_MANAGERS
        write_cp15  r1, DACR
        b           mmu_switch_on

        .balign     32
        .global     mmu_switch_on
mmu_switch_on:
        write_cp15  r0, SCTLR
        read_cp15   r0, SCTLR
        sub         pc, lr, r0, lsr #32                 @ lr - 0, but not before the read has completed
end_routine
