#pragma once

#include <stdint.h>

// Where RAM begins: `candidate`, unless `tree` is a device tree whose memory nodes show it to lie outside RAM; then the
// lowest memory base, rounded up to 2 MiB. Runs before the address table is fixed up, so it uses no global data.
extern "C" uint32_t choose_ram_base(uint32_t candidate, const void* tree);
