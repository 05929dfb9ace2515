// Reading the firmware's memory map.
#pragma once

#include "uefi/firmware/types.h"

constexpr uint32_t MAP_FIRST_ENTRIES = 32;
constexpr uint32_t MAP_HEADROOM_ENTRIES = 8;

// Where a fetch puts its results; the variables are the caller's.
struct MemoryMapRequest {
    EFI_MEMORY_DESCRIPTOR** buffer;
    uint32_t* used_bytes;
    uint32_t* entry_bytes;
    uint32_t* entry_version;  // may be null
    uint32_t* map_key;        // may be null
    uint32_t* capacity_bytes;
};

// Reads the map into a pool block, which the caller then owns, with MAP_HEADROOM_ENTRIES descriptors to spare.
// A failure leaves nothing allocated.
[[nodiscard]] EFI_STATUS fetch_memory_map(const MemoryMapRequest& request);

inline EFI_MEMORY_DESCRIPTOR& descriptor_at(EFI_MEMORY_DESCRIPTOR* map, uint32_t byte_offset) {
    return *reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(reinterpret_cast<uint8_t*>(map) + byte_offset);
}
