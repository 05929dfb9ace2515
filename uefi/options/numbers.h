// Numbers in option values. None of these routines skips blanks or notices an overflow. Each `end` may be null.
#pragma once

#include <stdint.h>

// Base 0 means C's rules: 0x for hexadecimal, a leading 0 for octal.
uint64_t parse_unsigned(const char* text, const char** end, uint32_t base);

// The low 32 bits of such a number, negated behind a '-'.
int32_t parse_signed(const char* text, const char** end, uint32_t base);

// A number in base 0, scaled by a suffix K, M, G, T, P or E in either case.
uint64_t parse_size_suffix(const char* text, const char** end);

enum IntItem : int { INT_ITEM_NONE, INT_ITEM_LAST, INT_ITEM_BEFORE_COMMA, INT_ITEM_OPENS_RANGE };

// Reads one signed number in base 0, and the comma behind it. `value` may be null.
IntItem take_int_item(const char** cursor, int32_t* value);

// Reads a list such as 1,3-5,8 into values[1] to values[count - 1], and its length into values[0]. With count 0 the
// numbers are only counted. Returns where it stopped.
const char* take_int_list(const char* text, int32_t count, int32_t* values);
