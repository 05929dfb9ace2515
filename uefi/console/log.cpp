#include "uefi/console/log.h"

#include "uefi/console/format.h"
#include "uefi/console/output.h"

constexpr int MESSAGE_BUFFER_BYTES = 256;

int32_t message_threshold = THRESHOLD_AT_START;

int log_message(const char* format, ...) {
    const char level = format[0] == LOG_MARK[0] ? format[1] : '\0';
    if (level >= '0' && level <= '7') {
        if (level - '0' >= message_threshold) return 0;
        console_write_utf8("EFI stub: ");
        format += 2;
    } else if (level == 'c') {
        format += 2;
    }

    char message[MESSAGE_BUFFER_BYTES];
    va_list arguments;
    va_start(arguments, format);
    const int length = format_bounded(message, sizeof message, format, arguments);
    va_end(arguments);

    console_write_utf8(message);
    if (length < MESSAGE_BUFFER_BYTES) return length;
    console_write_utf8("[Message truncated]\n");
    return -1;
}

EFI_STATUS log_failure(EFI_STATUS status, const char* message) {
    log_message(message);
    return status;
}
