/* The file, the memory above it, and every rule of layout that the start-up code relies on. */
#include "image/layout.h"

/* mov r0, r0. A fill pattern is laid down most significant byte first. */
#define NOP_FILL 0x0000a0e1

OUTPUT_FORMAT(elf32-littlearm)
ENTRY(image_entry)
EXTERN(halt_buffer_overflow)

/* The names under which libfdt and the division routines call for help. */
__stack_chk_guard = stack_guard_value;
__stack_chk_fail = halt_stack_guard;
__aeabi_idiv0 = halt_division_by_zero;

SECTIONS
{
    .header 0 : { KEEP(*(.header)) }

    .text PE_SECTION_ALIGN : {
        text_start = .;
        FILL(NOP_FILL)
        *(.startup.main)
        *(.startup.cache_enable)
        *(.startup.cache_dispatch)
        *(.startup.cache_disable)
        *(.startup.cache_flush)
        cache_routines_end = .;
        *(.startup.handoff)
        *(.startup.uefi_reentry)
        *libstartup.a:halt.*(.text*)
        *libstartup.a:debug_output.*(.text*)
        *libstartup.a:unpack_stage.*(.text*)
        *libdecompress.a:*(.text*)
        *libruntime.a:string.*(.text*)
        *(.startup.hyp_gate)
        *libfdt.a:*(.text*)
        *libimage.a:*(.text*)
        *libstartup.a:*(.text*)
        *libruntime.a:*(.text*)
        *(.text.uefi_boot_entry)
        *libuefi.a:*(.text*)

        FILL(0)
        KEEP(*(.extension_table))
        *(.rodata*)

        payload_start = .;
        KEEP(*payload.xz(.data))
        UNPACKED_SIZE_WORD = .;
        LONG(KERNEL_UNPACKED_SIZE)
        payload_end = .;
        . = ALIGN(PE_SECTION_ALIGN);
    }

    .data : {
        data_start = .;
        KEEP(*(.address_table))
        address_table_end = .;
        *libuefi.a:*(.data*)
        stack_guard_address = ALIGN(4);
        *(.got)
        linker_table_end = .;
        *(.got.plt)  /* three words that the linker reserves and leaves zero */
        . = ALIGN(PE_FILE_ALIGN);
        data_end = .;
    }

    .bss (NOLOAD) : {
        zero_filled_start = .;
        KEEP(*(.zero_filled))
        zero_filled_end = .;
    }

    /* Whatever would need a loader's, a start-up routine's or the linker's help. Must stay empty. */
    .unsupported : {
        *(.data* .bss* COMMON .init_array* .ARM.extab* .glue_7* .vfp11_veneer .v4_bx .iplt .igot.plt .rel.*)
    }

    .debug_abbrev 0 : { *(.debug_abbrev) }
    .debug_aranges 0 : { *(.debug_aranges) }
    .debug_frame 0 : { *(.debug_frame) }
    .debug_info 0 : { *(.debug_info) }
    .debug_line 0 : { *(.debug_line) }
    .debug_line_str 0 : { *(.debug_line_str) }
    .debug_loclists 0 : { *(.debug_loclists) }
    .debug_rnglists 0 : { *(.debug_rnglists) }
    .debug_str 0 : { *(.debug_str) }
    .ARM.attributes 0 : { *(.ARM.attributes) }
    /DISCARD/ : { *(.ARM.exidx* .comment .note*) }
}

stack_top = zero_filled_end + STACK_SIZE;

/* For the PE/COFF header. The virtual sizes take in the arena, so that firmware gives its memory to nobody else. */
text_size = ABSOLUTE(data_start - text_start);
data_raw_size = ABSOLUTE(data_end - data_start);
data_virtual_size = ALIGN(ABSOLUTE(stack_top + ARENA_SIZE - data_start), PE_FILE_ALIGN);
image_virtual_size = ABSOLUTE(data_start) + data_virtual_size;

/* For scripts/pack-image.sh, which warns of a kernel that is larger. */
uefi_kernel_room = UEFI_KERNEL_ROOM;

ASSERT(SIZEOF(.unsupported) == 0, "only the UEFI stub has variables of its own; the rest go through the address table")
ASSERT(GOT == data_start && address_table_end - GOT == 10 * 4, "the address table is the first ten words of the data")
ASSERT(linker_table_end - stack_guard_address == 4, "only the stack guard's word of the linker's table is fixed up")
ASSERT(zero_filled_start == data_end, "the zero-filled data begins where the file ends")
ASSERT(zero_filled_end - zero_filled_start == (6 + 256) * 4, "the zero-filled data is six words and the CRC32 table")
ASSERT(ABSOLUTE(stack_top) % 4 == 0, "the zero fill, the stack and the arena work in whole words")

ASSERT(startup_main == text_start, "the start-up code opens the code, straight after the headers")
ASSERT(gate_vector_table % 32 == 0 && handoff_hyp_vectors % 32 == 0, "HVBAR ignores the low five bits of a vector base")
ASSERT(mmu_switch_on % 32 == 0, "the three instructions that turn the MMU on must share a cache line")

ASSERT(startup_recheck - cache_decision == 7 * 4, "the cache decision adds its headroom to a pc of startup_recheck - 8")
ASSERT(startup_recheck < startup_fixup, "a relocated copy leaves out what lies below startup_recheck")
ASSERT(MIN(MIN(LinkLayout, StartupOffsets), read_unpacked_size) >= startup_fixup,
       "the unpacked kernel may overwrite everything below startup_fixup")
ASSERT(cache_routines_end <= startup_fixup + RELOC_ROOM - (RELOC_ALIGN - 1),
       "a relocated copy could overwrite the cache routines that the old image still runs after the copy")
ASSERT(dispatch_by_midr <= MIN(disable_caches, PROCESSOR_TABLE) && cache_routines_end <= leave_for_kernel &&
       MAX(kernel_handoff, startup_from_uefi) < uefi_stack_word,
       "what runs with the caches off must lie in the range that startup_from_uefi cleans to memory")
