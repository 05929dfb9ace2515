// The CRC32 of the .xz file format, which is that of IEEE 802.3.
#pragma once

#include <stdint.h>

// Fills crc32_lookup. The table is computed rather than carried in the image.
void crc32_build_lookup();

// Continues the CRC `seed`, 0 for a fresh one, over `count` bytes.
[[nodiscard]] uint32_t crc32_update(uint32_t seed, const uint8_t* bytes, uint32_t count);
