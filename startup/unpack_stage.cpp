#include "startup/unpack_stage.h"

#include "decompress/unpack.h"
#include "image/address_table.h"
#include "startup/debug_output.h"
#include "startup/halt.h"

void run_unpack_stage(uint8_t* destination, uintptr_t arena_start, uintptr_t arena_end, uint32_t machine) {
    *GOT.unpack_dest = reinterpret_cast<uintptr_t>(destination);
    *GOT.arena_start = arena_start;
    *GOT.arena_end = arena_end;
    *GOT.machine_number = machine;

    debug_write("Uncompressing Tavro...");
    const auto length = static_cast<uint32_t>(GOT.payload_end - GOT.payload_start);
    if (unpack_payload(GOT.payload_start, length, destination, GOT.halt_with_message) != 0) {
        halt_with_message("decompressor returned an error");
    }
    debug_write(" done, booting the kernel.\n");
}
