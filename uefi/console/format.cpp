#include "uefi/console/format.h"

#include <string.h>

#include "runtime/arithmetic.h"
#include "uefi/console/unicode.h"

namespace {

enum FormatFlag : uint8_t {
    LEADING_ZEROS = 0x01,
    SIGNED_VALUE = 0x02,
    SHOW_PLUS = 0x04,
    SHOW_SPACE = 0x08,
    ALIGN_LEFT = 0x10,
    LOWER_HEX = 0x20,  // also the ASCII case bit, which every decimal digit has
    ALT_FORM = 0x40,
    WIDE_TEXT = 0x80,
};

constexpr uint32_t LONGEST_OUTPUT = INT32_MAX;
constexpr uint32_t POINTER_DIGITS = 8;
constexpr uint32_t MOST_DIGITS = 22;  // of a 64-bit number, in octal

// All that stands between the '%' and the conversion character.
struct Conversion {
    uint32_t flags;
    uint32_t width;
    int32_t precision;  // negative when absent
    uint32_t value_bits;
};

bool has(const Conversion& conversion, FormatFlag flag) { return (conversion.flags & flag) != 0; }

// The output

struct Output {
    char* buffer;
    uint32_t size;
    uint32_t pos;  // counts on beyond the buffer
};

void put_repeated(Output& out, uint32_t byte, uint32_t count) {
    if (out.pos < out.size) memset(out.buffer + out.pos, static_cast<int>(byte), min(count, out.size - out.pos));
    out.pos += min(count, LONGEST_OUTPUT - out.pos);
}

void put(Output& out, uint32_t byte) { put_repeated(out, byte, 1); }

void put_bytes(Output& out, const char* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) put(out, static_cast<uint8_t>(bytes[i]));
}

// A form that would not end before the buffer's last byte ends the stored text instead.
void put_utf8(Output& out, uint32_t code_point) {
    const uint32_t length = utf8_length(code_point);
    if (length == 1) return put(out, code_point);
    if (out.pos + length >= out.size) return put_repeated(out, '\0', length);

    uint32_t shift = (length - 1) * UTF8_CONTINUATION_BITS;
    put(out, (0xff00U >> length & 0xff) | code_point >> shift);  // as many leading ones as the form has bytes
    while (shift != 0) {
        shift -= UTF8_CONTINUATION_BITS;
        put(out, UTF8_CONTINUATION | (code_point >> shift & UTF8_CONTINUATION_MASK));
    }
}

uint32_t shortfall(uint32_t length, uint32_t wanted) { return wanted > length ? wanted - length : 0; }

// Blanks that bring a field of `length` bytes to its width, on the side that the flags ask for.
void pad_before(Output& out, const Conversion& conversion, uint32_t length) {
    if (!has(conversion, ALIGN_LEFT)) put_repeated(out, ' ', shortfall(length, conversion.width));
}

void pad_after(Output& out, const Conversion& conversion, uint32_t length) {
    if (has(conversion, ALIGN_LEFT)) put_repeated(out, ' ', shortfall(length, conversion.width));
}

// Texts

void put_text(Output& out, const Conversion& conversion, const char* text, uint32_t length) {
    pad_before(out, conversion, length);
    put_bytes(out, text, length);
    pad_after(out, conversion, length);
}

// The UTF-8 bytes of as many whole characters as fit in `limit`. The text may end, unterminated, where they do.
uint32_t measure_wide_text(const char16_t* text, uint32_t limit) {
    uint32_t length = 0;
    while (length < limit && *text != 0) {
        const uint32_t most = is_high_surrogate(*text) ? UTF8_LONGEST : utf8_length(*text);
        if (most > limit - length) break;
        length += utf8_length(take_code_point(text));
    }
    return length;
}

void put_wide_text(Output& out, const Conversion& conversion, const char16_t* text, uint32_t limit) {
    const uint32_t length = measure_wide_text(text, limit);
    pad_before(out, conversion, length);
    for (uint32_t written = 0; written < length && *text != 0;) {
        const uint32_t code_point = take_code_point(text);
        put_utf8(out, code_point);
        written += utf8_length(code_point);
    }
    pad_after(out, conversion, length);
}

void put_string(Output& out, const Conversion& conversion, const void* text) {
    const uint32_t limit = conversion.precision < 0 ? LONGEST_OUTPUT : static_cast<uint32_t>(conversion.precision);
    if (text == nullptr) {
        constexpr uint32_t length = sizeof "(null)" - 1;
        put_text(out, conversion, "(null)", limit < length ? 0 : length);
    } else if (has(conversion, WIDE_TEXT)) {
        put_wide_text(out, conversion, static_cast<const char16_t*>(text), limit);
    } else {
        const auto* const bytes = static_cast<const char*>(text);
        put_text(out, conversion, bytes, static_cast<uint32_t>(strnlen(bytes, limit)));
    }
}

void put_character(Output& out, const Conversion& conversion, uint32_t value) {
    if (has(conversion, WIDE_TEXT)) {
        const char16_t text[] = {static_cast<char16_t>(value), 0};
        put_wide_text(out, conversion, text, LONGEST_OUTPUT);
    } else {
        const auto byte = static_cast<char>(value);
        put_text(out, conversion, &byte, 1);
    }
}

// Numbers. Digits are written backwards from `end`; the value 0 has none.

void write_digit_quad(char* end, uint32_t value) {
    for (int digit = 1; digit <= 4; ++digit) {
        const uint32_t tenth = value * 0xccd >> 15;  // exact below 10000
        end[-digit] = static_cast<char>('0' + value - 10 * tenth);
        value = tenth;
    }
}

// Writes value % 10000 and returns value / 10000.
uint32_t split_digit_quad(char* end, uint32_t value) {
    const auto carry = static_cast<uint32_t>(uint64_t{value} * 0x346dc5d7 >> 43);  // exact below 1,128,869,999
    write_digit_quad(end, value - 10000 * carry);
    return carry;
}

// Long multiplication in base 10000, which needs no 64-bit division: 2^16 is 6 5536, 2^32 is 42 9496 7296 and 2^48 is
// 281 4749 7671 0656.
char* write_decimal(char* end, uint64_t value) {
    const uint32_t a0 = static_cast<uint16_t>(value);
    const uint32_t a1 = static_cast<uint16_t>(value >> 16);
    const uint32_t a2 = static_cast<uint16_t>(value >> 32);
    const uint32_t a3 = static_cast<uint16_t>(value >> 48);

    uint32_t carry = split_digit_quad(end, a0 + 5536 * a1 + 7296 * a2 + 656 * a3);
    carry = split_digit_quad(end - 4, carry + 6 * a1 + 9496 * a2 + 7671 * a3);
    carry = split_digit_quad(end - 8, carry + 42 * a2 + 4749 * a3);
    carry = split_digit_quad(end - 12, carry + 281 * a3);
    write_digit_quad(end - 16, carry);

    char* first = end - 20;
    while (first != end && *first == '0') ++first;
    return first;
}

char* write_digits(char* end, uint64_t value, uint32_t base, uint32_t case_bit) {
    if (base == 10) return write_decimal(end, value);
    for (; value != 0; value = base == 8 ? value >> 3 : value >> 4) {
        *--end = static_cast<char>(static_cast<uint32_t>("0123456789ABCDEF"[value & (base - 1)]) | case_bit);
    }
    return end;
}

void put_number(Output& out, const Conversion& conversion, uint64_t value, uint32_t base) {
    char prefix[2];
    uint32_t prefix_length = 0;
    if (has(conversion, SIGNED_VALUE)) {
        if (static_cast<int64_t>(value) < 0) {
            prefix[prefix_length++] = '-';
            value = -value;
        } else if (has(conversion, SHOW_PLUS) || has(conversion, SHOW_SPACE)) {
            prefix[prefix_length++] = has(conversion, SHOW_PLUS) ? '+' : ' ';
        }
    }

    char buffer[MOST_DIGITS];
    const char* const digits = write_digits(buffer + MOST_DIGITS, value, base, conversion.flags & LOWER_HEX);
    const auto count = static_cast<uint32_t>(buffer + MOST_DIGITS - digits);

    uint32_t zeros = shortfall(count, conversion.precision < 0 ? 1 : static_cast<uint32_t>(conversion.precision));
    if (has(conversion, ALT_FORM) && base == 8 && zeros == 0) zeros = 1;
    if (has(conversion, ALT_FORM) && base == 16 && zeros + count != 0) {
        prefix[prefix_length++] = '0';
        prefix[prefix_length++] = has(conversion, LOWER_HEX) ? 'x' : 'X';
    }
    if (has(conversion, LEADING_ZEROS)) zeros += shortfall(prefix_length + zeros + count, conversion.width);

    const uint32_t length = prefix_length + zeros + count;
    pad_before(out, conversion, length);
    put_bytes(out, prefix, prefix_length);
    put_repeated(out, '0', zeros);
    put_bytes(out, digits, count);
    pad_after(out, conversion, length);
}

// The format and its arguments

// A signed argument comes back sign-extended.
uint64_t take_integer(const Conversion& conversion, va_list& arguments) {
    if (conversion.value_bits == 64) return va_arg(arguments, uint64_t);
    const uint32_t unused_bits = 32 - conversion.value_bits;
    const uint32_t value = va_arg(arguments, uint32_t) << unused_bits;
    if (!has(conversion, SIGNED_VALUE)) return value >> unused_bits;
    return static_cast<uint64_t>(static_cast<int32_t>(value) >> unused_bits);
}

int32_t read_format_number(const char*& format, va_list& arguments) {
    if (*format == '*') {
        ++format;
        return va_arg(arguments, int32_t);
    }
    uint32_t value = 0;
    while (*format >= '0' && *format <= '9') value = value * 10 + static_cast<uint32_t>(*format++ - '0');
    return static_cast<int32_t>(value);
}

uint32_t flag_of(char character) {
    switch (character) {
        case '-': return ALIGN_LEFT;
        case '+': return SHOW_PLUS;
        case ' ': return SHOW_SPACE;
        case '#': return ALT_FORM;
        case '0': return LEADING_ZEROS;
        default: return 0;
    }
}

bool skip(const char*& format, char character) {
    if (*format != character) return false;
    ++format;
    return true;
}

Conversion read_conversion(const char*& format, va_list& arguments) {
    Conversion conversion{.flags = 0, .width = 0, .precision = -1, .value_bits = 32};
    while (flag_of(*format) != 0) conversion.flags |= flag_of(*format++);

    const int32_t width = read_format_number(format, arguments);
    conversion.width = width < 0 ? -static_cast<uint32_t>(width) : static_cast<uint32_t>(width);
    if (width < 0) conversion.flags |= ALIGN_LEFT;

    if (skip(format, '.')) conversion.precision = read_format_number(format, arguments);
    if (has(conversion, ALIGN_LEFT) || conversion.precision >= 0) conversion.flags &= ~uint32_t{LEADING_ZEROS};

    if (skip(format, 'h')) {
        conversion.value_bits = skip(format, 'h') ? 8 : 16;
    } else if (skip(format, 'l')) {
        if (skip(format, 'l')) {
            conversion.value_bits = 64;
        } else {
            conversion.flags |= WIDE_TEXT;
        }
    }
    return conversion;
}

// False for a conversion character that is not known.
bool convert(Output& out, char character, Conversion& conversion, va_list& arguments) {
    uint32_t base = 16;
    switch (character) {
        case 'c': put_character(out, conversion, va_arg(arguments, uint32_t)); return true;
        case 's': put_string(out, conversion, va_arg(arguments, const void*)); return true;
        case 'd':
        case 'i': conversion.flags |= SIGNED_VALUE; [[fallthrough]];
        case 'u': base = 10; break;
        case 'o': base = 8; break;
        case 'p':
            conversion.value_bits = 32;
            if (conversion.precision < 0) conversion.precision = POINTER_DIGITS;
            [[fallthrough]];
        case 'x': conversion.flags |= LOWER_HEX; break;
        case 'X': break;
        default: return false;
    }
    put_number(out, conversion, take_integer(conversion, arguments), base);
    return true;
}

}  // namespace

int format_bounded(char* buffer, uint32_t size, const char* format, va_list arguments) {
    Output out{.buffer = buffer, .size = size, .pos = 0};
    va_list rest;  // a parameter of this type cannot be passed on by reference everywhere
    va_copy(rest, arguments);
    while (*format != '\0') {
        const char character = *format++;
        if (character != '%' || skip(format, '%')) {
            put(out, static_cast<uint8_t>(character));
            continue;
        }
        Conversion conversion = read_conversion(format, rest);
        if (!convert(out, *format++, conversion, rest)) break;
    }
    va_end(rest);

    if (size != 0) buffer[min(out.pos, size - 1)] = '\0';
    return static_cast<int>(out.pos);
}

int format_to(char* buffer, uint32_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int length = format_bounded(buffer, size, format, arguments);
    va_end(arguments);
    return length;
}
