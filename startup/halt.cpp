#include "startup/halt.h"

#include "startup/debug_output.h"

void halt_with_message(const char* message) {
    debug_write("\n\n");
    debug_write(message);
    debug_write("\n\n -- System halted");
    while (true) asm volatile("");  // without a side effect, C++ may assume that a loop ends
}

void halt_division_by_zero() { halt_with_message("Attempting division by 0!"); }

void halt_stack_guard() { halt_with_message("stack-protector: Kernel stack is corrupted\n"); }

void halt_buffer_overflow(const char* /*name*/) { halt_with_message("detected buffer overflow"); }
