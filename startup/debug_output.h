#pragma once

// Where progress texts and halt messages go, one byte at a time. This image knows no board, so it drops them all.
extern "C" void debug_putc(char byte);

inline void debug_write(const char* text) {
    while (*text != '\0') debug_putc(*text++);
}
