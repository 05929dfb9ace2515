#include "decompress/crc32.h"

#include "image/address_table.h"
#include "runtime/word_access.h"

namespace {

constexpr uint32_t CRC32_POLY_REFLECTED = 0xEDB88320;
constexpr uint32_t STRIDE_WORDS = 4;
constexpr uint32_t STRIDE_BYTES = STRIDE_WORDS * sizeof(Word);

// Shifts out the low byte, into which the next input byte has been folded.
uint32_t shift_byte(const uint32_t* lookup, uint32_t crc) { return lookup[crc & 0xff] ^ crc >> 8; }

}  // namespace

void crc32_build_lookup() {
    for (uint32_t index = 0; index < 256; ++index) {
        uint32_t value = index;
        for (int bit = 0; bit < 8; ++bit) value = value >> 1 ^ ((value & 1) != 0 ? CRC32_POLY_REFLECTED : 0);
        GOT.crc32_lookup[index] = value;
    }
}

uint32_t crc32_update(uint32_t seed, const uint8_t* bytes, uint32_t count) {
    const uint32_t* const lookup = GOT.crc32_lookup;
    uint32_t crc = ~seed;

    while (count != 0) {
        // An aligned little-endian word folds in four bytes at once.
        if (is_word_aligned(bytes)) {
            for (; count > STRIDE_BYTES; count -= STRIDE_BYTES, bytes += STRIDE_BYTES) {
#pragma GCC unroll 4
                for (uint32_t i = 0; i < STRIDE_WORDS; ++i) {
                    crc ^= reinterpret_cast<const Word*>(bytes)[i];
                    crc = shift_byte(lookup, shift_byte(lookup, shift_byte(lookup, shift_byte(lookup, crc))));
                }
            }
        }
        crc = shift_byte(lookup, crc ^ *bytes++);
        --count;
    }
    return ~crc;
}
