@ The boot-loader road, top to bottom: each routine falls through into the next. The UEFI road joins at startup_fixup.
#include "image/layout.h"
#include "image/record.inc"
#include "startup/processor.inc"
#include "startup/registers.inc"

        .equ        SEMIHOST_CALL, 0x123456
        .equ        SEMIHOST_ENTER_SVC, 0x17
        .equ        COPY_STEP, 32
        .equ        CACHE_HEADROOM, 0x100000 + SECTION_TABLE_SIZE
        .equ        HUGE_KERNEL, CACHEABLE_WINDOW_SIZE - 0x100000

        .section    .startup.main, "ax", %progbits

@ Takes r1 = machine number and r2 = boot data, in any mode and with no stack. Never returns.
routine startup_main
entry_cpsr      .req r9
        mrs         entry_cpsr, cpsr
        bl          prepare_hyp_gate
        mov         machine_number, r1
        mov         boot_data_pointer, r2

        @ User mode cannot be left unaided: ask a debug monitor.
        mrs         r0, cpsr
        tst         r0, #MODE_PRIVILEGED
        bne         1f
        mov         r0, #SEMIHOST_ENTER_SVC
        svc         #SEMIHOST_CALL
1:      enter_svc_irqs_off
        msr         spsr_cxsf, entry_cpsr

        address_from sp, .Lstack_top
        bl          prepare_stack_guard
        mov         r0, pc
        and         r0, r0, #RAM_WINDOW_MASK
        mov         r1, boot_data_pointer
        bl          choose_ram_base
        add         kernel_destination, r0, #KERNEL_LOAD_OFFSET

        @ A copy above a huge kernel may lie beyond the cacheable window, so it must build the section table itself.
        bl          read_unpacked_size
        cmp         r0, #HUGE_KERNEL
        orrhs       kernel_destination, kernel_destination, #CACHES_DEFERRED
        bhs         startup_recheck

        @ Turning the caches on writes a table just below the kernel. Where that could hit this image, it waits until
        @ the image has moved.
        .global     cache_decision
cache_decision:
        mov         r0, pc
        cmp         r0, kernel_destination
        ldrlo       r0, .Lcache_headroom
        addlo       r0, r0, pc                          @ pc reads as startup_recheck - 8
        cmplo       kernel_destination, r0
        orrlo       kernel_destination, kernel_destination, #CACHES_DEFERRED
        blhs        enable_caches
end_routine

@ Would the kernel, or the table below it, overwrite what the image still needs? A relocated copy resumes here.
routine startup_recheck
kernel_end      .req r9
        address_from sp, .Lstack_top
        bl          read_unpacked_size
        bic         r1, kernel_destination, #CACHES_DEFERRED
        add         kernel_end, r1, r0

        add         r0, sp, #(ARENA_SIZE + SECTION_TABLE_SIZE)
        cmp         r1, r0
        bhs         startup_fixup                       @ the kernel starts above the arena
        adr         r0, startup_fixup
        cmp         kernel_end, r0
        bls         startup_fixup                       @ the kernel ends below the code that is still to run
end_routine

@ Copies the image, from startup_recheck to the end of the file, above kernel_end and goes on in the copy.
routine relocate_above_kernel
source_start    .req r5
displacement    .req r6
        add         r0, kernel_end, #RELOC_ROOM
        bic         r0, r0, #(RELOC_ALIGN - 1)
        adr         source_start, startup_recheck
        bic         source_start, source_start, #(COPY_STEP - 1)
        sub         displacement, r0, source_start

        @ The copy may overwrite this image's gate, so point HVBAR at the copy's while this one still answers.
        test_hyp_mode spsr, r0
        bne         1f
        code_address r0, gate_vector_table
        add         r0, r0, displacement
        bl          gate_set_hvbar

from            .req r9
to              .req r6                                 @ displacement is to - from throughout
1:      adr         r0, StartupOffsets
        ldr         from, .Ldata_end
        add         from, from, r0
        add         from, from, #(COPY_STEP - 1)
        bic         from, from, #(COPY_STEP - 1)
        add         to, from, displacement
        @ From the top down, since the copy may overlap its source from above.
2:      ldmdb       from!, {r0-r3, r10-r12, lr}
        stmdb       to!, {r0-r3, r10-r12, lr}
        cmp         from, source_start
        bhi         2b

        mov         r0, to
        sub         displacement, to, from
        add         r1, sp, displacement
        bl          flush_caches
        adr         r0, startup_recheck
        add         pc, r0, displacement
end_routine

@ Makes the image fit to run the decompressor where it stands, and runs it. Takes the registers of registers.inc and
@ sp = the stack top. Never returns.
routine startup_fixup
zero_start      .req r9
zero_end        .req r10
slot            .req r11
slots_end       .req r12
        adr         r0, LinkLayout
        ldmia       r0, {r1, zero_start, zero_end, slot, slots_end}
        subs        displacement, r0, r1
        beq         2f
        add         zero_start, zero_start, displacement
        add         zero_end, zero_end, displacement
        add         slot, slot, displacement
        add         slots_end, slots_end, displacement
1:      ldr         r0, [slot]
        add         r0, r0, displacement
        str         r0, [slot], #4
        cmp         slot, slots_end
        blo         1b

2:      mov         r0, #0
3:      .rept       4
        cmp         zero_start, zero_end
        strlo       r0, [zero_start], #4
        .endr
        blo         3b

        tst         kernel_destination, #CACHES_DEFERRED
        bic         kernel_destination, kernel_destination, #CACHES_DEFERRED
        blne        enable_caches

        mov         r0, kernel_destination
        mov         r1, sp
        add         r2, sp, #ARENA_SIZE
        mov         r3, machine_number
        bl          run_unpack_stage

        bl          read_unpacked_size
        add         r1, kernel_destination, r0
        mov         r0, kernel_destination
        bl          flush_caches
        b           leave_for_kernel
end_routine

@ Gives r0 = UNPACKED_SIZE_WORD, which need not be aligned. Clobbers r1 and r2.
routine read_unpacked_size
        address_from r1, .Lsize_word
        ldrb        r0, [r1]
        .irp        byte, 1, 2, 3
        ldrb        r2, [r1, #\byte]
        orr         r0, r0, r2, lsl #(8 * \byte)
        .endr
        mov         pc, lr
end_routine

@ Link-time addresses. The first, taken from the record's run-time address, is the image's displacement.
record LinkLayout
        .word       LinkLayout
        .word       zero_filled_start, zero_filled_end
        .word       GOT, address_table_end
end_record

@ Distances, which hold wherever the image runs.
record StartupOffsets
.Lstack_top:
        .word       stack_top - StartupOffsets
.Ldata_end:
        .word       data_end - StartupOffsets
.Lcache_headroom:
        .word       zero_filled_end + CACHE_HEADROOM - startup_recheck
.Lsize_word:
        .word       UNPACKED_SIZE_WORD - .
end_record
