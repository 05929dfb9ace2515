@ The last instructions before the kernel's first. They run with the caches off, so they lie in the range that
@ startup_from_uefi cleans to memory.
#include "startup/processor.inc"
#include "startup/registers.inc"

        .section    .startup.handoff, "ax", %progbits

@ Turns the caches off and enters the kernel, which has been cleaned to memory: in HYP mode if the image was entered so.
routine leave_for_kernel
        bl          disable_caches
        test_hyp_mode spsr, r0
        bne         kernel_handoff
        code_address r0, handoff_hyp_vectors
        bl          gate_set_hvbar                      @ from HYP mode, its HVC already leads to the kernel
        armv7 hvc   0
end_routine

        hyp_vectors handoff_hyp_vectors, hyp_mmu_off_then_jump, kernel_handoff

@ For firmware that ran the image in HYP mode with the HYP MMU on, which disable_caches does not touch.
@ Falls through into kernel_handoff.
routine hyp_mmu_off_then_jump
        read_cp15   r0, HSCTLR
        bic         r0, r0, #(SCTLR_M | SCTLR_C)
        write_cp15  r0, HSCTLR
        armv7 isb
end_routine

@ Enters the kernel with the registers of the boot protocol.
routine kernel_handoff
        mov         r0, #0
        mov         r1, machine_number
        mov         r2, boot_data_pointer
        mov         pc, kernel_destination
end_routine
