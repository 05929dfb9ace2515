#pragma once

#include "uefi/firmware/types.h"

// Reserves the 32 MiB in which the kernel is unpacked and says where in them it goes; the 16 KiB below `image_addr` are
// inside. A failure is logged, allocates nothing and writes nothing. A kernel that does not fit is one.
[[nodiscard]] EFI_STATUS reserve_kernel_area(uint32_t* image_addr, uint32_t* reserve_addr, uint32_t* reserve_size);
