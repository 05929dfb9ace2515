// Text to the firmware's console.
#pragma once

#include "uefi/firmware/types.h"

EFI_STATUS console_write_utf16(const CHAR16* text);

// Sends a carriage return before each line feed. A byte that starts no valid UTF-8 form goes out as Latin-1.
void console_write_utf8(const char* text);
