// The classes of the Latin-1 characters.
#pragma once

#include <stdint.h>

enum CharClass : uint8_t {
    CC_UPPER = 0x01,
    CC_LOWER = 0x02,
    CC_DIGIT = 0x04,
    CC_CONTROL = 0x08,
    CC_PUNCT = 0x10,
    CC_BLANK = 0x20,
    CC_HEX_LETTER = 0x40,
    CC_HARD_SPACE = 0x80,
};

struct CharClassTable {
    uint8_t classes[256];
};

extern const CharClassTable char_class_table;

inline bool has_class(char character, uint32_t classes) {
    return (char_class_table.classes[static_cast<uint8_t>(character)] & classes) != 0;
}
