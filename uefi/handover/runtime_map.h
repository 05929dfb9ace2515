// The virtual addresses at which the kernel will call the firmware's runtime services. It reads them from the
// VirtualStart fields of the final memory map.
#pragma once

#include "uefi/services/memory_map.h"

constexpr uint64_t RUNTIME_WINDOW_DEFAULT = 0x20000000;

extern uint64_t runtime_window_start;  // the lowest virtual address handed out
extern bool runtime_one_to_one;        // every region keeps its physical address

// Sets runtime_one_to_one, and opt_novamap if the firmware cannot take a map, from the firmware's properties tables.
void read_runtime_properties();

// Gives each runtime region of the map its virtual address and, unless opt_novamap is set, copies its descriptor to
// runtime_descs. False if the copies do not fit in `runtime_bytes`. Calls no firmware service.
[[nodiscard]] bool build_runtime_map(EFI_MEMORY_DESCRIPTOR* map, uint32_t map_bytes, uint32_t entry_bytes,
                                     EFI_MEMORY_DESCRIPTOR* runtime_descs, uint32_t runtime_bytes,
                                     uint32_t* runtime_count);

// After the exit from boot services, hands the copies to the firmware. If it refuses them, the final map says so with a
// VirtualStart of 0 for each runtime region.
void install_runtime_map(const MemoryMapRequest& final_map, EFI_MEMORY_DESCRIPTOR* runtime_descs,
                         uint32_t runtime_count);
