#include "uefi/handover/runtime_map.h"

#include <string.h>

#include "runtime/arithmetic.h"
#include "uefi/firmware/firmware.h"
#include "uefi/options/boot_options.h"

uint64_t runtime_window_start = RUNTIME_WINDOW_DEFAULT;
bool runtime_one_to_one = false;

namespace {

constexpr uint32_t LARGE_PAGE = 0x10000;
constexpr uint32_t BLOCK = 0x200000;

bool is_runtime(const EFI_MEMORY_DESCRIPTOR& region) { return (region.Attribute & EFI_MEMORY_RUNTIME) != 0; }

// The next free virtual address that lets the kernel map the region with large pages, or with blocks if it spans one.
uint64_t place_region(const EFI_MEMORY_DESCRIPTOR& region, uint64_t& next_free) {
    const uint64_t offset = region.PhysicalStart % LARGE_PAGE;
    const uint64_t length = region.NumberOfPages * EFI_PAGE_SIZE + offset;
    const uint64_t base =
        align_up(next_free, region.PhysicalStart % BLOCK == 0 && length >= BLOCK ? BLOCK : LARGE_PAGE);
    next_free = base + length;
    return base + offset;
}

}  // namespace

void read_runtime_properties() {
    // Such firmware splits an image into code and data regions, which must keep their distance.
    const auto* const memory = static_cast<EFI_PROPERTIES_TABLE*>(lookup_vendor_table(EFI_PROPERTIES_TABLE_GUID));
    runtime_one_to_one = memory != nullptr && (memory->MemoryProtectionAttribute &
                                               EFI_PROPERTIES_RUNTIME_MEMORY_PROTECTION_NON_EXECUTABLE_PE_DATA) != 0;

    const auto* const services =
        static_cast<EFI_RT_PROPERTIES_TABLE*>(lookup_vendor_table(EFI_RT_PROPERTIES_TABLE_GUID));
    if (services != nullptr && (services->RuntimeServicesSupported & EFI_RT_SUPPORTED_SET_VIRTUAL_ADDRESS_MAP) == 0) {
        opt_novamap = true;
    }
}

bool build_runtime_map(EFI_MEMORY_DESCRIPTOR* map, uint32_t map_bytes, uint32_t entry_bytes,
                       EFI_MEMORY_DESCRIPTOR* runtime_descs, uint32_t runtime_bytes, uint32_t* runtime_count) {
    uint64_t next_free = runtime_window_start;
    *runtime_count = 0;
    for (uint32_t at = 0; at < map_bytes; at += entry_bytes) {
        EFI_MEMORY_DESCRIPTOR& region = descriptor_at(map, at);
        if (!is_runtime(region)) continue;
        region.VirtualStart =
            opt_novamap || runtime_one_to_one ? region.PhysicalStart : place_region(region, next_free);
        if (opt_novamap) continue;

        const uint32_t copied_bytes = *runtime_count * entry_bytes;
        if (runtime_bytes - copied_bytes < entry_bytes) return false;
        memcpy(&descriptor_at(runtime_descs, copied_bytes), &region, entry_bytes);
        ++*runtime_count;
    }
    return true;
}

void install_runtime_map(const MemoryMapRequest& final_map, EFI_MEMORY_DESCRIPTOR* runtime_descs,
                         uint32_t runtime_count) {
    if (opt_novamap) return;
    const uint32_t entry_bytes = *final_map.entry_bytes;
    if (runtime_services().SetVirtualAddressMap(runtime_count * entry_bytes, entry_bytes, *final_map.entry_version,
                                                runtime_descs) == EFI_SUCCESS) {
        return;
    }
    for (uint32_t at = 0; at < *final_map.used_bytes; at += entry_bytes) {
        EFI_MEMORY_DESCRIPTOR& region = descriptor_at(*final_map.buffer, at);
        if (is_runtime(region)) region.VirtualStart = 0;
    }
}
