#include "image/stack_guard.h"

// There is no source of randomness this early. These are the bytes at which a runaway string copy stops.
extern "C" const uint32_t stack_guard_value = 0xff0d0a00;

void prepare_stack_guard() { stack_guard_address = &stack_guard_value; }
