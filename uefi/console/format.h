// The stub's one text formatter.
#pragma once

#include <stdarg.h>
#include <stdint.h>

// As vsnprintf, for the conversions c, d, i, o, p, s, u, x and X and the length modifiers hh, h, l and ll; any other
// conversion ends the output. Numbers are 32 bits wide unless they are ll. %ls and %lc turn UTF-16 into UTF-8, and a
// character that does not fit whole is left out. Returns the length of the uncut output, at most INT32_MAX.
int format_bounded(char* buffer, uint32_t size, const char* format, va_list arguments);

int format_to(char* buffer, uint32_t size, const char* format, ...);
