#include "uefi/console/output.h"

#include "uefi/console/unicode.h"
#include "uefi/firmware/firmware.h"

namespace {

constexpr uint32_t CONSOLE_BUFFER_UNITS = 130;
constexpr uint32_t CONSOLE_FLUSH_UNITS = 125;
static_assert(CONSOLE_FLUSH_UNITS + 2 < CONSOLE_BUFFER_UNITS, "one character may add two units");

// Takes one valid UTF-8 form, or else one byte.
uint32_t take_utf8(const uint8_t*& text) {
    const uint32_t lead = *text++;
    uint32_t length = 0;
    while ((lead << length & 0x80) != 0) ++length;
    if (length < 2 || length > UTF8_LONGEST) return lead;

    uint32_t code_point = lead & 0x7fU >> length;
    for (uint32_t i = 0; i < length - 1; ++i) {
        if ((text[i] & ~UTF8_CONTINUATION_MASK) != UTF8_CONTINUATION) return lead;
        code_point = code_point << UTF8_CONTINUATION_BITS | (text[i] & UTF8_CONTINUATION_MASK);
    }
    if (code_point > LAST_CODE_POINT || is_surrogate(code_point) || utf8_length(code_point) != length) return lead;
    text += length - 1;
    return code_point;
}

}  // namespace

EFI_STATUS console_write_utf16(const CHAR16* text) {
    return firmware_systab->ConOut->OutputString(firmware_systab->ConOut, text);
}

void console_write_utf8(const char* text) {
    CHAR16 units[CONSOLE_BUFFER_UNITS];
    uint32_t count = 0;
    for (const auto* next = reinterpret_cast<const uint8_t*>(text); *next != '\0';) {
        const uint32_t code_point = take_utf8(next);
        if (code_point == '\n') units[count++] = '\r';
        if (code_point < FIRST_PAIRED_CODE_POINT) {
            units[count++] = static_cast<CHAR16>(code_point);
        } else {
            const uint32_t bits = code_point - FIRST_PAIRED_CODE_POINT;
            units[count++] = static_cast<CHAR16>(FIRST_HIGH_SURROGATE + (bits >> SURROGATE_BITS));
            units[count++] = static_cast<CHAR16>(FIRST_LOW_SURROGATE + bits % (1U << SURROGATE_BITS));
        }

        if (count > CONSOLE_FLUSH_UNITS || *next == '\0') {
            units[count] = 0;
            console_write_utf16(units);
            count = 0;
        }
    }
}
