// The part of the C library that the image and libfdt use, with its standard meaning.
#include <stdint.h>
#include <string.h>

extern "C" {

void* memset(void* destination, int value, size_t count) {
    auto* to = static_cast<uint8_t*>(destination);
    while (count-- != 0) *to++ = static_cast<uint8_t>(value);
    return destination;
}

void* memmove(void* destination, const void* source, size_t count) {
    auto* to = static_cast<uint8_t*>(destination);
    const auto* from = static_cast<const uint8_t*>(source);

    const bool overlaps_from_above = reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from) < count;
    if (overlaps_from_above) {
        while (count-- != 0) to[count] = from[count];
        return destination;
    }
    // Unrolled, because a kernel's incompressible stretches pass through here.
    for (; count >= 4; count -= 4) {
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) *to++ = *from++;
    }
    while (count-- != 0) *to++ = *from++;
    return destination;
}

void* memcpy(void* destination, const void* source, size_t count) { return memmove(destination, source, count); }

int memcmp(const void* left, const void* right, size_t count) {
    const auto* a = static_cast<const uint8_t*>(left);
    const auto* b = static_cast<const uint8_t*>(right);
    for (size_t i = 0; i < count; ++i) {
        if (a[i] != b[i]) return a[i] - b[i];
    }
    return 0;
}

void* memchr(const void* bytes, int value, size_t count) {
    for (const auto* at = static_cast<const uint8_t*>(bytes); count != 0; --count, ++at) {
        if (*at == static_cast<uint8_t>(value)) return const_cast<uint8_t*>(at);
    }
    return nullptr;
}

size_t strnlen(const char* text, size_t limit) {
    size_t length = 0;
    while (length < limit && text[length] != '\0') ++length;
    return length;
}

size_t strlen(const char* text) { return strnlen(text, SIZE_MAX); }

int strncmp(const char* left, const char* right, size_t limit) {
    for (size_t i = 0; i < limit; ++i) {
        if (left[i] != right[i]) return static_cast<uint8_t>(left[i]) - static_cast<uint8_t>(right[i]);
        if (left[i] == '\0') break;
    }
    return 0;
}

int strcmp(const char* left, const char* right) { return strncmp(left, right, SIZE_MAX); }

char* strrchr(const char* text, int value) {
    const char* last = nullptr;
    do {
        if (*text == static_cast<char>(value)) last = text;
    } while (*text++ != '\0');
    return const_cast<char*>(last);
}

char* strstr(const char* text, const char* wanted) {
    const size_t length = strlen(wanted);
    do {
        if (strncmp(text, wanted, length) == 0) return const_cast<char*>(text);
    } while (*text++ != '\0');
    return nullptr;
}

}  // extern "C"
