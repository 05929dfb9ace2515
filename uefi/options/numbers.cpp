#include "uefi/options/numbers.h"

#include "uefi/options/char_class.h"

namespace {

char lower_case(char letter) { return static_cast<char>(letter | ('a' - 'A')); }

bool is_hex_digit(char character) { return has_class(character, CC_DIGIT | CC_HEX_LETTER); }

uint32_t digit_value(char digit) {
    return static_cast<uint32_t>(has_class(digit, CC_DIGIT) ? digit - '0' : lower_case(digit) - 'a' + 10);
}

}  // namespace

uint64_t parse_unsigned(const char* text, const char** end, uint32_t base) {
    const bool hex_prefix = text[0] == '0' && lower_case(text[1]) == 'x';
    if (base == 0) {
        base = text[0] == '0' ? 8 : 10;
        if (hex_prefix && is_hex_digit(text[2])) base = 16;
    }
    if (base == 16 && hex_prefix) text += 2;

    uint64_t value = 0;
    while (is_hex_digit(*text) && digit_value(*text) < base) value = value * base + digit_value(*text++);
    if (end != nullptr) *end = text;
    return value;
}

int32_t parse_signed(const char* text, const char** end, uint32_t base) {
    return static_cast<int32_t>(*text == '-' ? -parse_unsigned(text + 1, end, base) : parse_unsigned(text, end, base));
}

uint64_t parse_size_suffix(const char* text, const char** end) {
    uint64_t value = parse_unsigned(text, &text, 0);
    uint64_t scaled = value;
    for (const char* suffix = "kmgtpe"; *suffix != '\0'; ++suffix) {
        scaled *= 1024;
        if (lower_case(*text) == *suffix) {
            value = scaled;
            ++text;
            break;
        }
    }
    if (end != nullptr) *end = text;
    return value;
}

IntItem take_int_item(const char** cursor, int32_t* value) {
    const char* const start = *cursor;
    if (start == nullptr || *start == '\0') return INT_ITEM_NONE;

    const int32_t number = parse_signed(start, cursor, 0);
    if (value != nullptr) *value = number;
    if (*cursor == (*start == '-' ? start + 1 : start)) return INT_ITEM_NONE;
    if (**cursor == ',') {
        ++*cursor;
        return INT_ITEM_BEFORE_COMMA;
    }
    return **cursor == '-' ? INT_ITEM_OPENS_RANGE : INT_ITEM_LAST;
}

const char* take_int_list(const char* text, int32_t count, int32_t* values) {
    int64_t slot = 1;  // a range that does not fit carries it beyond count
    while (count == 0 || slot < count) {
        int32_t& value = values[count == 0 ? 0 : slot];
        const IntItem item = take_int_item(&text, &value);
        if (item == INT_ITEM_NONE) break;
        if (item != INT_ITEM_OPENS_RANGE) {
            ++slot;
            if (item == INT_ITEM_LAST) break;
            continue;
        }

        // A range stores all but its last number, which is then read as the next item.
        const int32_t last = parse_signed(text + 1, nullptr, 0);
        if (last < value) break;
        ++text;
        const int64_t span = int64_t{last} - value;
        for (int32_t i = 1; i < span && slot + i < count; ++i) values[slot + i] = value + i;
        slot += span;
    }
    values[0] = static_cast<int32_t>(slot - 1);
    return text;
}
