// The device tree that the kernel gets.
#pragma once

#include "uefi/services/memory_map.h"

constexpr uint32_t TREE_BUFFER_BYTES = 0x200000;

// What goes into it.
struct TreeContents {
    const void* source;    // the tree to copy; null for an empty one
    uint32_t source_size;  // 0 if not known
    const char* cmdline;   // may be null
    uint64_t initrd_address;
    uint64_t initrd_size;  // 0 for none
};

// The firmware's own tree and its size; null, with the size untouched, if it has none that is valid.
[[nodiscard]] const void* tree_from_config_table(uint32_t* size);

// Builds and packs the tree in a buffer of TREE_BUFFER_BYTES, with placeholders for the memory map. Failure is logged.
[[nodiscard]] bool build_handover_tree(void* tree, const TreeContents& contents);

// Fills the placeholders in. Changes nothing else, and calls no firmware service.
[[nodiscard]] bool record_memory_map(void* tree, const MemoryMapRequest& map);

[[nodiscard]] uint32_t tree_size(const void* tree);
