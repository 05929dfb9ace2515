// The only way from the unpack driver and the decompressor to their global data.
#pragma once

#include <stdint.h>

// Slot for slot what image/address_table.S lays down. Valid from startup_fixup on.
struct AddressTable {
    const uint8_t* payload_end;  // behind UNPACKED_SIZE_WORD
    uintptr_t* arena_cursor;     // the arena's next free byte; 0 while it has not been used
    const uint8_t* payload_start;
    int32_t* arena_live_count;
    uint32_t* crc32_lookup;  // 256 words
    uintptr_t* arena_end;    // exclusive
    void (*halt_with_message)(const char* message);
    uintptr_t* unpack_dest;
    uint32_t* machine_number;
    uintptr_t* arena_start;
};

extern "C" AddressTable GOT;
