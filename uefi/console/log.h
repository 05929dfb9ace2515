// The stub's messages.
#pragma once

#include "uefi/firmware/types.h"

// A message may open with LOG_MARK and a level from '0' to '7', or 'c' for none.
#define LOG_MARK "\x01"
#define LOG_ERROR LOG_MARK "3"
#define LOG_WARNING LOG_MARK "4"
#define LOG_INFO LOG_MARK "6"
#define LOG_DEBUG LOG_MARK "7"

constexpr int32_t THRESHOLD_WHEN_QUIET = 4;
constexpr int32_t THRESHOLD_AT_START = 7;
constexpr int32_t THRESHOLD_WHEN_DEBUG = 10;

// A message is shown when it has no level, or one below this.
extern int32_t message_threshold;

// Formats as format_bounded does; a message with a level is shown behind "EFI stub: ". Returns its length, 0 if it was
// not shown, or -1 if it was cut to 255 bytes.
int log_message(const char* format, ...);

// Logs a fixed message and passes the status on.
[[nodiscard]] EFI_STATUS log_failure(EFI_STATUS status, const char* message);
