@ An image entered in HYP mode works in SVC mode. The gate is its way back: HVC #0, with the function in r0 and the
@ argument in r1.
#include "startup/processor.inc"

        .equ        HYP_GATE_SET_VECTOR_BASE, 0
        .equ        HYP_GATE_RUN, 1
        .equ        HYP_GATE_BAD_CALL, 0x0badca11

        .equ        HDCR_HPMN, 0x1f
        .equ        ICC_HSRE_SRE, 1 << 0
        .equ        ICC_HSRE_ENABLE, 1 << 3

        .section    .startup.hyp_gate, "ax", %progbits

        hyp_vectors gate_vector_table, ., hyp_gate_dispatch

@ In HYP mode, installs the gate and lets SVC mode run without traps; in any other mode does nothing.
@ Clobbers r4 and r7 only, so the entry registers survive.
routine prepare_hyp_gate
        test_hyp_mode cpsr, r4
        movne       pc, lr

        code_address r7, gate_vector_table
        write_cp15  r7, HVBAR
        mov         r7, #0
        write_cp15  r7, HCR
        write_cp15  r7, HCPTR
        write_cp15  r7, HSTR
        write_cp15  r7, HSCTLR

        read_cp15   r7, HDCR
        and         r7, r7, #HDCR_HPMN
        write_cp15  r7, HDCR

        read_cp15   r7, SCTLR
        orr         r7, r7, #SCTLR_CP15BEN
        bic         r7, r7, #(SCTLR_ITD | SCTLR_SED)
        bic         r7, r7, #(SCTLR_WXN | SCTLR_UWXN)
        write_cp15  r7, SCTLR

        @ The other modes see the processor's real identity.
        read_cp15   r7, MIDR
        write_cp15  r7, VPIDR
        read_cp15   r7, MPIDR
        write_cp15  r7, VMPIDR

        @ Open a GICv3's system registers to them; where that takes, turn its virtual interface off.
        read_cp15   r7, ID_PFR1
        tst         r7, #ID_PFR1_GIC
        moveq       pc, lr
        read_cp15   r7, ICC_HSRE
        orr         r7, r7, #(ICC_HSRE_SRE | ICC_HSRE_ENABLE)
        write_cp15  r7, ICC_HSRE
        armv7 isb
        read_cp15   r7, ICC_HSRE
        tst         r7, #ICC_HSRE_SRE
        moveq       pc, lr
        mov         r7, #0
        write_cp15  r7, ICH_HCR
        mov         pc, lr
end_routine

@ The HYP side of the gate. Gives r0 = 0, or HYP_GATE_BAD_CALL for a function that it does not know.
routine hyp_gate_dispatch
        cmp         r0, #HYP_GATE_RUN
        moveq       pc, r1
        cmp         r0, #HYP_GATE_SET_VECTOR_BASE
        ldrne       r0, =HYP_GATE_BAD_CALL
        bne         1f
        write_cp15  r1, HVBAR
1:      armv7 eret
        .ltorg
end_routine

.macro gate_call name, function
routine \name
        mov         r1, r0
        mov         r0, #\function
        armv7 hvc   0
        mov         pc, lr
end_routine
.endm

@ Takes r0 = the new HYP vector base and gives r0 = 0. Clobbers r1.
        gate_call   gate_set_hvbar, HYP_GATE_SET_VECTOR_BASE

@ Takes r0 = an address and runs it in HYP mode; returns if that code ends with ERET. Clobbers r1.
        gate_call   gate_run_in_hyp, HYP_GATE_RUN
