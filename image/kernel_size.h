// How much memory the packed kernel needs. Readable before the address table is fixed up.
#pragma once

#include <stdint.h>

#include "runtime/byte_order.h"

extern "C" const uint8_t UNPACKED_SIZE_WORD[4];   // behind the .xz stream, at any alignment
extern "C" const uint32_t kernel_zero_fill_size;  // in the extension table

// The unpacked kernel with the zero-filled data that it keeps above its end.
inline uint64_t kernel_footprint() { return uint64_t{load_le32(UNPACKED_SIZE_WORD)} + kernel_zero_fill_size; }
