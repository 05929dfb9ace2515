@ The handlers behind disable_caches. None turns the instruction cache off, and none touches HSCTLR.
#include "startup/processor.inc"

@ Clears `bits` in SCTLR and leaves r0 = 0 for the maintenance operations that follow.
.macro turn_off bits
        read_cp15   r0, SCTLR
        bic         r0, r0, #\bits
        write_cp15  r0, SCTLR
        mov         r0, #0
.endm

        .section    .startup.cache_disable, "ax", %progbits

routine disable_caches_pu_split
        turn_off    (SCTLR_M | SCTLR_C | SCTLR_W)
        write_cp15  r0, DRAIN_WRITE_BUFFER
        write_cp15  r0, INVALIDATE_DATA_CACHE
        write_cp15  r0, ICIALLU
        mov         pc, lr
end_routine

routine disable_caches_pu_unified
        turn_off    (SCTLR_M | SCTLR_C | SCTLR_W)
        write_cp15  r0, INVALIDATE_UNIFIED_CACHE
        mov         pc, lr
end_routine

routine disable_caches_v4
        turn_off    (SCTLR_M | SCTLR_C | SCTLR_W)
        write_cp15  r0, INVALIDATE_BOTH_CACHES
        write_cp15  r0, TLBIALL
        mov         pc, lr
end_routine

@ Relies on the flush_caches before it to have enabled the CP15 barrier operations.
routine disable_caches_v7
        turn_off    (SCTLR_M | SCTLR_C)
        write_cp15  r0, TLBIALL
        write_cp15  r0, BPIALL
        write_cp15  r0, CP15DSB
        write_cp15  r0, CP15ISB
        mov         pc, lr
end_routine
