#include "startup/ram_base.h"

#include <libfdt.h>
#include <string.h>

#include "runtime/arithmetic.h"
#include "runtime/byte_order.h"

namespace {

constexpr uint32_t CELL_BYTES = 4;
constexpr uint32_t RAM_BASE_ALIGN = 0x200000;
constexpr uint32_t HIGHEST_RAM_BASE = align_down<uint32_t>(UINT32_MAX, RAM_BASE_ALIGN);

// A property's value where it lies in the tree. A missing property has no bytes and a null pointer.
struct Property {
    const uint8_t* bytes;
    uint32_t length;
};

Property find_property(const void* tree, int node, const char* name) {
    int length = 0;
    const auto* bytes = static_cast<const uint8_t*>(fdt_getprop(tree, node, name, &length));
    return {bytes, bytes != nullptr ? static_cast<uint32_t>(length) : 0};
}

uint32_t read_root_cell_count(const void* tree, const char* name) {
    const int root = fdt_path_offset(tree, "/");
    if (root < 0) return 1;
    const Property count = find_property(tree, root, name);
    return count.length >= CELL_BYTES ? load_be32(count.bytes) : 1;
}

bool is_usable_cell_count(uint32_t cells) { return cells == 1 || cells == 2; }

uint64_t read_cells(const uint8_t* bytes, uint32_t cells) {
    return cells == 1 ? load_be32(bytes) : uint64_t{load_be32(bytes)} << 32 | load_be32(bytes + CELL_BYTES);
}

// The list of address and size pairs that a memory node offers; empty for any other node.
Property memory_ranges(const void* tree, int node) {
    const auto* type = static_cast<const char*>(fdt_getprop(tree, node, "device_type", nullptr));
    if (type == nullptr || strcmp(type, "memory") != 0) return {};
    const Property usable = find_property(tree, node, "tavro,usable-memory");
    return usable.bytes != nullptr ? usable : find_property(tree, node, "reg");
}

}  // namespace

uint32_t choose_ram_base(uint32_t candidate, const void* tree) {
    if (tree == nullptr || load_be32(static_cast<const uint8_t*>(tree)) != FDT_MAGIC) return candidate;

    const uint32_t address_cells = read_root_cell_count(tree, "#address-cells");
    const uint32_t size_cells = read_root_cell_count(tree, "#size-cells");
    if (!is_usable_cell_count(address_cells) || !is_usable_cell_count(size_cells)) return candidate;
    const uint32_t entry_bytes = (address_cells + size_cells) * CELL_BYTES;

    uint32_t lowest = UINT32_MAX;
    for (int node = fdt_next_node(tree, -1, nullptr); node >= 0; node = fdt_next_node(tree, node, nullptr)) {
        const Property ranges = memory_ranges(tree, node);
        for (uint32_t at = 0; ranges.length - at >= entry_bytes; at += entry_bytes) {
            const uint64_t base = read_cells(ranges.bytes + at, address_cells);
            const uint64_t size = read_cells(ranges.bytes + at + address_cells * CELL_BYTES, size_cells);
            if (size == 0 || base > UINT32_MAX) continue;
            // Subtract rather than add: base + size may pass 2^64.
            if (candidate >= base && candidate - base < size) return candidate;
            lowest = min(lowest, static_cast<uint32_t>(base));
        }
    }
    return lowest <= HIGHEST_RAM_BASE ? align_up(lowest, RAM_BASE_ALIGN) : candidate;
}
