#pragma once

#include <stdint.h>

// Unpacks the payload to `destination`, lending the decompressor the arena, and returns only if that succeeded.
// Needs the address table fixed up and the zero-filled data cleared.
extern "C" void run_unpack_stage(uint8_t* destination, uintptr_t arena_start, uintptr_t arena_end, uint32_t machine);
