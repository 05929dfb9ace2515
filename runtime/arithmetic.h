// The little arithmetic that every layer needs.
#pragma once

#include <stdint.h>

template <typename T, typename... Rest>
constexpr T min(T first, Rest... rest) {
    ((first = rest < first ? rest : first), ...);
    return first;
}

template <typename T>
constexpr T max(T a, T b) {
    return a < b ? b : a;
}

// Alignments are powers of two. Rounding up wraps to 0 at the top of T.
template <typename T>
constexpr T align_down(T value, uint32_t alignment) {
    return value & ~T{alignment - 1};
}

template <typename T>
constexpr T align_up(T value, uint32_t alignment) {
    return ((value - 1) | (alignment - 1)) + 1;
}
