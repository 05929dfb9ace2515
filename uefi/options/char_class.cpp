#include "uefi/options/char_class.h"

namespace {

consteval CharClassTable classify_latin1() {
    constexpr struct {
        uint8_t first, last, classes;
    } ranges[] = {
        {'A', 'Z', CC_UPPER},
        {0xc0, 0xd6, CC_UPPER},
        {0xd8, 0xde, CC_UPPER},
        {'a', 'z', CC_LOWER},
        {0xdf, 0xf6, CC_LOWER},
        {0xf8, 0xff, CC_LOWER},
        {'0', '9', CC_DIGIT},
        {0x00, 0x1f, CC_CONTROL},
        {0x7f, 0x7f, CC_CONTROL},
        {'!', '/', CC_PUNCT},
        {':', '@', CC_PUNCT},
        {'[', '`', CC_PUNCT},
        {'{', '~', CC_PUNCT},
        {0xa1, 0xbf, CC_PUNCT},
        {0xd7, 0xd7, CC_PUNCT},
        {0xf7, 0xf7, CC_PUNCT},
        {'\t', '\r', CC_BLANK},
        {'A', 'F', CC_HEX_LETTER},
        {'a', 'f', CC_HEX_LETTER},
        {' ', ' ', CC_BLANK | CC_HARD_SPACE},
        {0xa0, 0xa0, CC_BLANK | CC_HARD_SPACE},
    };
    CharClassTable table{};
    for (const auto& range : ranges) {
        for (int byte = range.first; byte <= range.last; ++byte) table.classes[byte] |= range.classes;
    }
    return table;
}

}  // namespace

constexpr CharClassTable char_class_table = classify_latin1();
