#include "startup/debug_output.h"

// In a file of its own, so that the calls survive optimisation and a debugger can watch them.
void debug_putc(char /*byte*/) {}
