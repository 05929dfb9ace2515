#include "uefi/options/command_line.h"

#include "uefi/console/format.h"
#include "uefi/console/log.h"
#include "uefi/console/unicode.h"
#include "uefi/firmware/firmware.h"
#include "uefi/options/char_class.h"

namespace {

// The UTF-8 bytes to keep. The formatter measures alike, so this as its precision stops it within the units.
uint32_t measure_command_line(const CHAR16* text, uint32_t units) {
    const CHAR16* const end = text + units;
    uint32_t count = 0;
    uint32_t safe = 0;
    bool in_quote = false;
    while (text != end && *text != 0 && *text != '\n') {
        if (is_high_surrogate(*text) && text + 1 == end) break;

        const uint32_t code_point = take_code_point(text);
        const uint32_t length = utf8_length(code_point);
        if (code_point == '"') in_quote = !in_quote;
        if (length == 1 && !in_quote && has_class(static_cast<char>(code_point), CC_BLANK)) safe = count;

        count += length;
        if (count >= OPTIONS_TEXT_MAX) {
            log_message(LOG_ERROR "ERROR: Command line is too long: truncated to %d bytes\n", safe);
            return safe;
        }
    }
    return count;
}

}  // namespace

char* load_options_to_cmdline(const EFI_LOADED_IMAGE_PROTOCOL& image, uint32_t* length) {
    const CHAR16* const options = image.LoadOptions;
    const uint32_t count =
        options != nullptr ? measure_command_line(options, image.LoadOptionsSize / sizeof(CHAR16)) : 0;

    char* cmdline;
    if (allocate_pool(EfiLoaderData, count + 1, untyped(&cmdline)) != EFI_SUCCESS) return nullptr;
    format_to(cmdline, count + 1, "%.*ls", count, options);
    *length = count + 1;
    return cmdline;
}
