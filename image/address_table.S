@ The address table and the zero-filled data that it leads to. image/address_table.h is the C++ view of both.
#include "image/record.inc"

.macro variable name, size=4
record \name
        .space      \size
end_record
.endm

@ Link-time addresses until startup_fixup adds the image's displacement to each.
        .section    .address_table, "aw", %progbits
record GOT
        .word       payload_end
        .word       arena_cursor
        .word       payload_start
        .word       arena_live_count
        .word       crc32_lookup
        .word       arena_end
        .word       halt_with_message
        .word       unpack_dest
        .word       machine_number
        .word       arena_start
end_record

        .section    .zero_filled, "aw", %nobits
        variable    arena_end
        variable    arena_start
        variable    unpack_dest
        variable    machine_number
        variable    crc32_lookup, 256*4
        variable    arena_live_count
        variable    arena_cursor
