// The link-time constants. Macros, because the assembler and the linker script read this file too.
#pragma once

#define KERNEL_LOAD_OFFSET 0x8000  // the kernel's place above the RAM base
#define STACK_SIZE 0x1000          // above the zero-filled data
#define ARENA_SIZE 0x10000         // the decompressor's working memory, above the stack top
#define SECTION_TABLE_SIZE 0x4000  // the flat translation table, below the kernel

// From the section table up, this much memory is mapped cacheable and executable.
#define CACHEABLE_WINDOW_SIZE 0x10000000

// The image guesses that RAM begins at its own address, rounded down to 128 MiB.
#define RAM_WINDOW_MASK 0xf8000000

// A relocated copy starts at the kernel's end + RELOC_ROOM, rounded down to RELOC_ALIGN.
#define RELOC_ROOM 0x900
#define RELOC_ALIGN 0x100

// Under UEFI, the memory that stays reserved for the kernel, and its distance from the kernel's 2 MiB-aligned base.
#define KERNEL_RESERVE_BYTES 0x2000000
#define KERNEL_BASE_SLACK 0x3000
#define UEFI_KERNEL_ROOM (KERNEL_RESERVE_BYTES - (KERNEL_LOAD_OFFSET - KERNEL_BASE_SLACK))

#define NO_MACHINE_NUMBER 0xffffffff

// PE/COFF: SectionAlignment, which is also the size of the headers, and FileAlignment.
#define PE_SECTION_ALIGN 0x1000
#define PE_FILE_ALIGN 0x200
