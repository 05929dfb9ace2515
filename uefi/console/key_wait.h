#pragma once

#include "uefi/firmware/protocols.h"

// Waits for one key stroke. EFI_TIMEOUT if none came in time, EFI_UNSUPPORTED if the firmware has no console input.
[[nodiscard]] EFI_STATUS read_key_timed(uint32_t microseconds, EFI_INPUT_KEY* key);
