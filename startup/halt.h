// How the image stops when it cannot go on. All of these work before the address table is fixed up.
#pragma once

extern "C" {

// Writes the message to the debug output and stops the processor for good.
[[noreturn]] void halt_with_message(const char* message);

[[noreturn]] void halt_division_by_zero();
[[noreturn]] void halt_stack_guard();

// For a libfdt built with bounded string checks, which names the routine whose bound failed.
[[noreturn]] void halt_buffer_overflow(const char* name);

}  // extern "C"
