@ The first page of the file, which boot loaders and UEFI firmware both read. The image is linked at address 0, so an
@ address is also a file offset and a PE/COFF relative virtual address.
#include "image/layout.h"
#include "image/record.inc"

        .equ        IMAGE_MAGIC, 0x016f2818
        .equ        ENDIAN_FLAG, 0x04030201
        .equ        TABLE_PRESENT_MAGIC, 0x45454545
        .equ        NOP_HINT, 0xe320f000

        .equ        IMAGE_FILE_MACHINE_THUMB, 0x01c2    @ what UEFI assigns to 32-bit ARM
        .equ        IMAGE_FILE_EXECUTABLE_IMAGE, 0x0002
        .equ        IMAGE_FILE_LINE_NUMS_STRIPPED, 0x0004
        .equ        IMAGE_FILE_32BIT_MACHINE, 0x0100
        .equ        IMAGE_FILE_DEBUG_STRIPPED, 0x0200
        .equ        PE32_MAGIC, 0x010b
        .equ        IMAGE_SUBSYSTEM_EFI_APPLICATION, 10
        .equ        DATA_DIRECTORIES, 6
        .equ        IMAGE_SCN_CNT_CODE, 0x00000020
        .equ        IMAGE_SCN_CNT_INITIALIZED_DATA, 0x00000040
        .equ        IMAGE_SCN_MEM_EXECUTE, 0x20000000
        .equ        IMAGE_SCN_MEM_READ, 0x40000000
        .equ        IMAGE_SCN_MEM_WRITE, 0x80000000

.macro section_header name, start, virtual_size, raw_size, characteristics
1:      .ascii      "\name"
        .org        1b + 8
        .word       \virtual_size, \start               @ VirtualSize, VirtualAddress
        .word       \raw_size, \start                   @ SizeOfRawData, PointerToRawData
        .word       0, 0, 0                             @ no relocations, no line numbers
        .word       \characteristics
.endm

        .section    .header, "ax", %progbits

@ Where a boot loader enters. The first two bytes of the first instruction read "MZ", the signature that PE/COFF asks
@ for; the second instruction undoes the first.
        .global     image_entry
image_entry:
        eor         r5, r5, #0x4d000
        eor         r5, r5, #0x4d000
        .rept       6
        mov         r0, r0
        .endr
        b           startup_main

record ImageHeader
        .word       IMAGE_MAGIC
        .word       image_entry                         @ start address
        .word       data_end                            @ end address, which is the length of the file
        .word       ENDIAN_FLAG
        .word       TABLE_PRESENT_MAGIC
        .word       extension_table
        .word       pe_header - image_entry             @ at 0x3c, where the DOS header has it
end_record

@ There are no base relocations, yet the image does not claim a fixed address: firmware may put it anywhere.
record pe_header
        .ascii      "PE\0\0"
        .short      IMAGE_FILE_MACHINE_THUMB
        .short      2                                   @ NumberOfSections
        .word       0, 0, 0                             @ no time stamp, no symbols
        .short      .Lsections - .Loptional_header      @ SizeOfOptionalHeader
        .short      IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_LINE_NUMS_STRIPPED | IMAGE_FILE_32BIT_MACHINE | \
                    IMAGE_FILE_DEBUG_STRIPPED
.Loptional_header:
        .short      PE32_MAGIC
        .byte       0x02, 0x14                          @ linker version
        .word       text_size                           @ SizeOfCode
        .word       data_virtual_size                   @ SizeOfInitializedData
        .word       0                                   @ SizeOfUninitializedData
        .word       uefi_boot_entry                     @ AddressOfEntryPoint
        .word       text_start                          @ BaseOfCode
        .word       data_start                          @ BaseOfData
        .word       0                                   @ ImageBase
        .word       PE_SECTION_ALIGN, PE_FILE_ALIGN
        .short      0, 0                                @ operating-system version
        .short      1, 0                                @ image version
        .short      0, 0                                @ subsystem version
        .word       0                                   @ Win32VersionValue
        .word       image_virtual_size                  @ SizeOfImage
        .word       text_start                          @ SizeOfHeaders
        .word       0                                   @ CheckSum
        .short      IMAGE_SUBSYSTEM_EFI_APPLICATION
        .short      0                                   @ DllCharacteristics
        .word       0, 0, 0, 0                          @ no stack or heap to reserve or commit
        .word       0                                   @ LoaderFlags
        .word       DATA_DIRECTORIES                    @ NumberOfRvaAndSizes
        .space      8 * DATA_DIRECTORIES                @ all empty
.Lsections:
        section_header .text, text_start, text_size, text_size, \
                    (IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_MEM_READ)
        section_header .data, data_start, data_virtual_size, data_raw_size, \
                    (IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ | IMAGE_SCN_MEM_WRITE)
end_record

        .word       NOP_HINT, NOP_HINT
