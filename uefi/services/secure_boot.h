#pragma once

#include <stdint.h>

enum SecureBootState : uint32_t { SECURE_BOOT_UNREADABLE = 1, SECURE_BOOT_OFF = 2, SECURE_BOOT_ON = 3 };

// Whether UEFI Secure Boot is in force, by the firmware's variables.
[[nodiscard]] SecureBootState query_secure_boot_state();
