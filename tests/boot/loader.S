@ The tests' boot loader: sets the mode and the registers that its orders name, and jumps.
#include "startup/processor.inc"

        .equ        SEMIHOST_CALL, 0x123456
        .equ        SEMIHOST_ENTER_SVC, 0x17
        .equ        SVC_VECTOR, 0x08
        .equ        SCTLR_L, 1 << 6

        .text
        b           1f
@ Filled in by tests/support/emulator.cpp: r0, r1, r2, the low byte of the CPSR, the address to jump to.
orders: .space      5 * 4

        @ Real cores come out of reset with these bits set; the emulated ARM11 MPCore does not.
1:      read_cp15   r0, SCTLR
        orr         r0, r0, #(SCTLR_P | SCTLR_D | SCTLR_L)
        @ The emulator lets an unaligned access through with the MMU off, unless it is told to check.
        orr         r0, r0, #SCTLR_A
        write_cp15  r0, SCTLR

        adr         r0, orders
        ldmia       r0, {r0-r4}
        and         r5, r3, #MODE_MASK
        cmp         r5, #MODE_USER
        bne         2f
        ldr         r5, monitor_vector
        adr         r6, debug_monitor
        mov         r7, #SVC_VECTOR
        stmia       r7, {r5, r6}
2:      msr         cpsr_c, r3
        mov         pc, r4

@ Jumps through the word behind it.
monitor_vector:
        ldr         pc, [pc, #-4]

@ Answers the Enter-SVC request by returning without leaving SVC mode, and hangs on any other call.
debug_monitor:
        cmp         r0, #SEMIHOST_ENTER_SVC
        ldreq       r0, [lr, #-4]
        ldreq       sp, semihost_call
        cmpeq       r0, sp
        moveq       pc, lr
        b           .
semihost_call:
        svc         #SEMIHOST_CALL
