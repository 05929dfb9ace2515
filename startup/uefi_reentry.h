#pragma once

#include <stdint.h>

// Unpacks and starts the kernel once the UEFI stub has left boot services. The destination is 16 KiB-aligned, and the
// 16 KiB below it are the image's to use.
extern "C" [[noreturn]] void startup_from_uefi(uint32_t kernel_destination, uint32_t tree, uint32_t tree_size);
