@ The test kernel: says through semihosting what it was handed, and ends the emulator. It runs at any address on any
@ core and writes no memory, so what the tests find in guest memory afterwards is what the image left there.
#include "startup/processor.inc"

        .equ        SEMIHOST_CALL, 0x123456
        .equ        SYS_WRITEC, 0x03
        .equ        SYS_WRITE0, 0x04
        .equ        SYS_EXIT, 0x18
        .equ        APPLICATION_EXIT, 0x20026
        .equ        PART_CORTEX_A15, 0xc0f

control         .req r8
ticks           .req r9

.macro say text, condition=al
        adr\condition r1, .Ltext\@
        bl\condition say_text
        .subsection 1
        .balign     4
.Ltext\@:
        .asciz      "\text"
        .subsection 0
.endm

.macro report label, reg
        say         "\label"
        mov         r2, \reg
        bl          say_hex
.endm

        .text
kernel_entry:
        b           1f
@ A test may put the address of a device register here, to have its value reported.
probe_address:
        .word       0

1:      mov         r4, r0
        mov         r5, r1
        mov         r6, r2
        mrs         r7, cpsr

        @ The benchmark's clock, on the core that it runs on.
        mov         ticks, #0
        read_cp15   r0, MIDR
        mov         r0, r0, lsl #16
        ldr         r1, =PART_CORTEX_A15
        cmp         r1, r0, lsr #20
        bne         2f
        armv7 mrrc  p15, 1, ticks, r0, c14              @ CNTVCT

2:      read_cp15   r10, SCTLR
        mov         control, r10
        test_hyp_mode cpsr, r0
        bne         3f
        read_cp15   control, HSCTLR

3:      report      "test kernel: r0=", r4
        report      " r1=", r5
        report      " r2=", r6
        adr         r4, kernel_entry
        report      " pc=", r4
        report      "\ntest kernel: cpsr=", r7
        report      " sctlr=", r10
        report      " control=", control
        report      " ticks=", ticks
        ldr         r4, probe_address
        cmp         r4, #0
        beq         4f
        ldr         r4, [r4]
        report      " probe=", r4

4:      say         "\ntest kernel: "
        and         r7, r7, #MODE_MASK
        cmp         r7, #MODE_SVC
        say         "SVC", eq
        cmp         r7, #MODE_HYP
        say         "HYP", eq
        tst         control, #SCTLR_M
        say         " mode, MMU on", ne
        say         " mode, MMU off", eq
        tst         control, #SCTLR_C
        say         ", data cache on\n", ne
        say         ", data cache off\n", eq

        mov         r0, #SYS_EXIT
        ldr         r1, =APPLICATION_EXIT
        svc         #SEMIHOST_CALL

@ Takes r1 = a text. Keeps the flags; clobbers r0.
say_text:
        mov         r0, #SYS_WRITE0
        svc         #SEMIHOST_CALL
        mov         pc, lr

@ Takes r2 = a word. Clobbers r0-r3.
say_hex:
        mov         r3, #8
1:      adr         r1, hex_digits
        add         r1, r1, r2, lsr #28
        mov         r0, #SYS_WRITEC
        svc         #SEMIHOST_CALL
        mov         r2, r2, lsl #4
        subs        r3, r3, #1
        bne         1b
        mov         pc, lr

        .ltorg
hex_digits:
        .ascii      "0123456789abcdef"
