@ What a boot loader may want to know before it chooses a load address: a list of entries, each its length in words, a
@ tag and values.
#include "image/layout.h"
#include "image/record.inc"

        .section    .extension_table, "a", %progbits
        .global     extension_table, kernel_zero_fill_size
extension_table:

record SizeInfoEntry
        .word       (1f - SizeInfoEntry) / 4
        .ascii      "QVRT"
size_word_offset:
        .word       UNPACKED_SIZE_WORD
kernel_zero_fill_size:
        .word       KERNEL_ZERO_FILL                    @ given to the linker with the payload
kernel_load_offset:
        .word       KERNEL_LOAD_OFFSET
arena_size:
        .word       ARENA_SIZE
1:
end_record

        .word       0                                   @ end of the list
