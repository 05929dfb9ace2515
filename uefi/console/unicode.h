// What the conversions between the firmware's UTF-16 and the stub's UTF-8 share.
#pragma once

#include <stdint.h>

constexpr uint32_t FIRST_HIGH_SURROGATE = 0xd800;
constexpr uint32_t FIRST_LOW_SURROGATE = 0xdc00;
constexpr uint32_t SURROGATE_BITS = 10;                // of the code point, in each unit of a pair
constexpr uint32_t FIRST_PAIRED_CODE_POINT = 0x10000;  // from here on UTF-16 needs two units
constexpr uint32_t LAST_CODE_POINT = 0x10ffff;
constexpr uint32_t REPLACEMENT_CHARACTER = 0xfffd;

// The bytes behind the first of a UTF-8 form are 10xxxxxx.
constexpr uint32_t UTF8_CONTINUATION = 0x80;
constexpr uint32_t UTF8_CONTINUATION_BITS = 6;
constexpr uint32_t UTF8_CONTINUATION_MASK = 0x3f;
constexpr uint32_t UTF8_LONGEST = 4;

constexpr bool is_high_surrogate(uint32_t unit) { return unit - FIRST_HIGH_SURROGATE < 1U << SURROGATE_BITS; }
constexpr bool is_low_surrogate(uint32_t unit) { return unit - FIRST_LOW_SURROGATE < 1U << SURROGATE_BITS; }
constexpr bool is_surrogate(uint32_t unit) { return is_high_surrogate(unit) || is_low_surrogate(unit); }

constexpr uint32_t utf8_length(uint32_t code_point) {
    if (code_point < 0x80) return 1;
    if (code_point < 0x800) return 2;
    return code_point < FIRST_PAIRED_CODE_POINT ? 3 : 4;
}

// Takes one code point, U+FFFD for a surrogate without its partner. Behind a high surrogate, one more unit is read.
inline uint32_t take_code_point(const char16_t*& text) {
    const uint32_t unit = *text++;
    if (is_high_surrogate(unit) && is_low_surrogate(*text)) {
        const uint32_t low = *text++;
        return FIRST_PAIRED_CODE_POINT + ((unit - FIRST_HIGH_SURROGATE) << SURROGATE_BITS) +
               (low - FIRST_LOW_SURROGATE);
    }
    return is_surrogate(unit) ? REPLACEMENT_CHARACTER : unit;
}
