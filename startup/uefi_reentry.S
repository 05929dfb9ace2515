@ Where the UEFI road joins the boot-loader road. Firmware has placed the image and the stub has reserved the kernel's
@ memory, so there is no RAM base to choose and nothing to relocate.
#include "image/layout.h"
#include "image/record.inc"
#include "startup/processor.inc"
#include "startup/registers.inc"

        .section    .startup.uefi_reentry, "ax", %progbits

@ Takes r0 = kernel destination, r1 = device tree and r2 = its size, in SVC or HYP mode. Never returns.
routine startup_from_uefi
tree_size       .req r5
        mov         kernel_destination, r0
        mov         boot_data_pointer, r1
        mov         tree_size, r2

        @ Firmware loaded this code through the data cache, and some of it will run with the caches off.
        code_address r0, dispatch_by_midr
        adr         r1, uefi_stack_word
        bl          flush_caches

        mrs         r0, cpsr
        msr         spsr_cxsf, r0
        test_hyp_mode cpsr, r0
        bne         .Lin_svc
        read_cp15   r0, HSCTLR
        tst         r0, #SCTLR_M
        beq         .Lin_hyp_without_mmu

        @ Stay in HYP mode, on the firmware's mapping and caches. The vectors are ARM code.
        bic         r0, r0, #SCTLR_TE
        write_cp15  r0, HSCTLR
        code_address r0, handoff_hyp_vectors
        write_cp15  r0, HVBAR
        armv7 isb
        b           .Ljoin

.Lin_hyp_without_mmu:
        orr         r2, kernel_destination, #CACHES_DEFERRED
        bl          prepare_hyp_gate
        mov         kernel_destination, r2
        enter_svc_irqs_off
        mov         r0, #MODE_HYP
        msr         spsr_cxsf, r0
        b           .Ljoin

.Lin_svc:
        read_cp15   r0, SCTLR
        tst         r0, #SCTLR_M
        orreq       kernel_destination, kernel_destination, #CACHES_DEFERRED

.Ljoin: mov         r0, boot_data_pointer
        add         r1, boot_data_pointer, tree_size
        bl          flush_caches
        address_from sp, uefi_stack_word
        mov         machine_number, #NO_MACHINE_NUMBER
        b           startup_fixup
end_routine

record uefi_stack_word
        .word       stack_top - .
end_record
