// Byte strings, and integers within them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using Bytes = std::vector<uint8_t>;

// The left side is taken by value, so the caller's own bytes stay as they were.
inline Bytes operator+(Bytes left, const Bytes& right) {
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

inline Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

inline Bytes bytes_at(const void* start, size_t size) {
    return {static_cast<const uint8_t*>(start), static_cast<const uint8_t*>(start) + size};
}

inline Bytes slice(const Bytes& bytes, size_t offset, size_t size) {
    // An empty slice returns early, because the last index, offset + size - 1, would not exist.
    // Otherwise both ends are checked, and a slice beyond the bytes throws.
    if (size == 0) return {};
    return {&bytes.at(offset), &bytes.at(offset + size - 1) + 1};
}

// Sizes above eight are padded with zeros, and smaller ones drop the high bytes.
inline Bytes little_endian(uint64_t value, size_t size) {
    Bytes bytes;
    for (; bytes.size() < size; value >>= 8) bytes.push_back(value & 0xff);
    return bytes;
}

inline Bytes words(std::initializer_list<uint64_t> values) {
    Bytes bytes;
    for (const uint64_t value : values) bytes = bytes + little_endian(value, 4);
    return bytes;
}

// Reads from the highest byte down, so {0x34, 0x12} with size 2 gives 0x1234.
inline uint64_t read_le(const Bytes& bytes, size_t offset, size_t size = 4) {
    uint64_t value = 0;
    while (size-- != 0) value = value << 8 | bytes.at(offset + size);
    return value;
}

inline uint64_t read_be(const Bytes& bytes) { return read_le({bytes.rbegin(), bytes.rend()}, 0, bytes.size()); }

// Never grows the target: writing past its end throws, after the bytes that fit have been
// replaced.
inline void overwrite(Bytes& bytes, size_t offset, const Bytes& with) {
    for (const uint8_t byte : with) bytes.at(offset++) = byte;
}

// Incompressible, and the same on every run.
inline Bytes noise(size_t size, unsigned seed = 1) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (uint8_t& byte : bytes) byte = random() & 0xff;
    return bytes;
}

inline std::string hex(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

// The sixteen bytes in which UEFI stores the GUID written as `text`.
inline Bytes guid_bytes(const std::string& text) {
    Bytes bytes;
    // Positions of the digit pairs in the text. The first three fields are stored little-endian,
    // so their pairs run backwards (6, 4, 2, 0), and the rest follow in written order. The hyphens
    // at 8, 13, 18 and 23 are stepped over.
    for (const size_t at : {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34}) {
        bytes.push_back(std::stoi(text.substr(at, 2), nullptr, 16));
    }
    return bytes;
}
