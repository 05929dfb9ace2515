#include "startup/ram_base.h"

#include <libfdt.h>
#include <string.h>

#include "runtime/arithmetic.h"
#include "runtime/byte_order.h"

namespace {

constexpr int CELL_BYTES = 4;
constexpr uint32_t RAM_BASE_ALIGN = 0x200000;
constexpr uint32_t HIGHEST_RAM_BASE = align_down<uint32_t>(UINT32_MAX, RAM_BASE_ALIGN);

uint32_t read_root_cell_count(const void* tree, const char* name) {
    const int root = fdt_path_offset(tree, "/");
    if (root < 0) return 1;
    int length;
    const auto* const count = static_cast<const uint8_t*>(fdt_getprop(tree, root, name, &length));
    return count != nullptr && length >= CELL_BYTES ? load_be32(count) : 1;
}

bool is_usable_cell_count(uint32_t cells) { return cells == 1 || cells == 2; }

// The address and size pairs that a memory node offers; null for any other node.
const uint8_t* memory_ranges(const void* tree, int node, int* length) {
    const auto* const type = static_cast<const char*>(fdt_getprop(tree, node, "device_type", nullptr));
    if (type == nullptr || strcmp(type, "memory") != 0) return nullptr;
    const void* const usable = fdt_getprop(tree, node, "tavro,usable-memory", length);
    return static_cast<const uint8_t*>(usable != nullptr ? usable : fdt_getprop(tree, node, "reg", length));
}

uint64_t take_number(const uint8_t*& next, uint32_t cells) {
    uint64_t number = 0;
    for (; cells != 0; --cells, next += CELL_BYTES) number = number << 32 | load_be32(next);
    return number;
}

}  // namespace

uint32_t choose_ram_base(uint32_t candidate, const void* tree) {
    // fdt_next_node reads by words without checking the alignment, and with the MMU off that would abort.
    if (tree == nullptr || reinterpret_cast<uintptr_t>(tree) % CELL_BYTES != 0) return candidate;
    if (load_be32(static_cast<const uint8_t*>(tree)) != FDT_MAGIC) return candidate;
    // Nor does libfdt check the alignment of the structure block within the tree.
    if (fdt_off_dt_struct(tree) % CELL_BYTES != 0) return candidate;

    const uint32_t address_cells = read_root_cell_count(tree, "#address-cells");
    const uint32_t size_cells = read_root_cell_count(tree, "#size-cells");
    if (!is_usable_cell_count(address_cells) || !is_usable_cell_count(size_cells)) return candidate;
    const int entry_bytes = static_cast<int>(address_cells + size_cells) * CELL_BYTES;

    uint32_t lowest = UINT32_MAX;
    for (int node = fdt_next_node(tree, -1, nullptr); node >= 0; node = fdt_next_node(tree, node, nullptr)) {
        int length;
        const uint8_t* next = memory_ranges(tree, node, &length);
        if (next == nullptr) continue;
        for (; length >= entry_bytes; length -= entry_bytes) {
            const uint64_t base = take_number(next, address_cells);
            const uint64_t size = take_number(next, size_cells);
            if (size == 0 || base > UINT32_MAX) continue;
            // Subtract rather than add: base + size may pass 2^64.
            const auto start = static_cast<uint32_t>(base);
            if (candidate >= start && candidate - start < size) return candidate;
            lowest = min(lowest, start);
        }
    }
    return lowest <= HIGHEST_RAM_BASE ? align_up(lowest, RAM_BASE_ALIGN) : candidate;
}
