// Integers in a fixed byte order at any alignment. Byte by byte, since an unaligned access may fault.
#pragma once

#include <stdint.h>

inline uint32_t load_le16(const uint8_t* bytes) { return bytes[0] | uint32_t{bytes[1]} << 8; }

inline uint32_t load_le32(const uint8_t* bytes) { return load_le16(bytes) | load_le16(bytes + 2) << 16; }

inline uint32_t load_be32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}
