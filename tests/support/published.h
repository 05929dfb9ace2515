// What the stub publishes, as a kernel knows it. Written apart from the stub's own declarations, so as to check them.
#pragma once

#include <libfdt.h>

#include <map>
#include <optional>

#include "tests/support/bytes.h"

// The configuration tables, by the names that the tests call them.
inline const std::map<std::string, Bytes> KNOWN_TABLES = {
    {"cpu", guid_bytes("ef79e4aa-3c3d-4989-b902-07a943e550d2")},
    {"event log", guid_bytes("b7799cb0-eca2-4943-9667-1fae07b747fa")},
    {"framebuffer", guid_bytes("e03fc20a-85dc-406e-b90e-4ab502371d95")},
    {"memreserve", guid_bytes("888eb0c6-8ede-4ff5-a8f0-9aee5cb977c2")},
    {"seed", guid_bytes("1ce1e5bc-7ceb-42f2-81e5-8aadf180f57b")},
};

inline std::optional<Bytes> tree_property(const void* tree, const char* path, const char* name) {
    int length = 0;
    const void* const value = fdt_getprop(tree, fdt_path_offset(tree, path), name, &length);
    return value != nullptr ? std::optional(bytes_at(value, length)) : std::nullopt;
}

// A property of /chosen that must be there, with that length.
inline uint64_t chosen_number(const void* tree, const char* name, size_t length) {
    const Bytes value = tree_property(tree, "/chosen", name).value();
    if (value.size() != length) throw std::length_error(name);
    return read_be(value);
}

struct Region {
    static constexpr uint32_t LOADER_CODE = 1, LOADER_DATA = 2, RUNTIME_CODE = 5, FREE = 7;
    static constexpr uint64_t RUNTIME = uint64_t{1} << 63;

    uint32_t type;
    uint64_t start;
    uint64_t pages;
    uint64_t attribute = 0;
    uint64_t virtual_start = 0;

    uint64_t end() const { return start + pages * 4096; }
    bool is_runtime() const { return (attribute & RUNTIME) != 0; }
    bool operator==(const Region&) const = default;
};

inline std::vector<Region> parse_memory_map(const Bytes& map, size_t stride) {
    std::vector<Region> regions;
    for (size_t at = 0; at < map.size(); at += stride) {
        regions.push_back({static_cast<uint32_t>(read_le(map, at)), read_le(map, at + 8, 8), read_le(map, at + 24, 8),
                           read_le(map, at + 32, 8), read_le(map, at + 16, 8)});
    }
    return regions;
}

// The map that /chosen points to; `read(address, size)` gives the bytes at a physical address.
template <typename Read>
std::vector<Region> final_memory_map(const void* tree, Read read) {
    return parse_memory_map(
        read(chosen_number(tree, "tavro,uefi-mmap-start", 8), chosen_number(tree, "tavro,uefi-mmap-size", 4)),
        chosen_number(tree, "tavro,uefi-mmap-desc-size", 4));
}
