#pragma once

#include "uefi/firmware/protocols.h"

// A command line with its NUL is at most this long.
constexpr uint32_t OPTIONS_TEXT_MAX = 1024;

// The load options up to their first NUL or line feed, as UTF-8 in a pool block of `*length` bytes that the caller
// owns; null if there is no memory. A text that is too long is cut at its last blank outside double quotes.
[[nodiscard]] char* load_options_to_cmdline(const EFI_LOADED_IMAGE_PROTOCOL& image, uint32_t* length);
