// For loops that take a byte buffer four bytes at a time.
#pragma once

#include <stdint.h>

// A word that may overlay bytes of any type. Its address must be aligned.
using Word [[gnu::may_alias]] = uint32_t;

inline bool is_word_aligned(const void* address) { return reinterpret_cast<uintptr_t>(address) % sizeof(Word) == 0; }
