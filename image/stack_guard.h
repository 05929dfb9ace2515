// libfdt is packaged with a stack protector that finds its guard value through one linker-made word. That word is not
// part of the address table, because both roads call libfdt before the table is fixed up.
#pragma once

#include <stdint.h>

// The linker-made word; image/image.ld gives it this name.
extern "C" const uint32_t* stack_guard_address;

// Gives that word its run-time value. Must come before the first call into libfdt.
extern "C" void prepare_stack_guard();
