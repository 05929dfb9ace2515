#include "uefi/services/memory_map.h"

#include "uefi/firmware/firmware.h"

EFI_STATUS fetch_memory_map(const MemoryMapRequest& request) {
    uint32_t& used_bytes = *request.used_bytes;
    uint32_t& entry_bytes = *request.entry_bytes;
    uint32_t& capacity_bytes = *request.capacity_bytes;

    entry_bytes = sizeof(EFI_MEMORY_DESCRIPTOR);
    used_bytes = MAP_FIRST_ENTRIES * entry_bytes;
    while (true) {
        capacity_bytes = used_bytes;
        EFI_MEMORY_DESCRIPTOR* map;
        if (EFI_STATUS status = allocate_pool(EfiLoaderData, capacity_bytes, untyped(&map))) return status;

        uint32_t key = 0;
        uint32_t version;
        entry_bytes = 0;
        const EFI_STATUS status = boot_services().GetMemoryMap(&used_bytes, map, &key, &entry_bytes, &version);
        if (status == EFI_SUCCESS && (capacity_bytes - used_bytes) / entry_bytes >= MAP_HEADROOM_ENTRIES) {
            if (request.map_key != nullptr) *request.map_key = key;
            if (request.entry_version != nullptr) *request.entry_version = version;
            *request.buffer = map;
            return EFI_SUCCESS;
        }

        free_pool(map);
        if (status != EFI_SUCCESS && status != EFI_BUFFER_TOO_SMALL) return status;
        used_bytes += MAP_HEADROOM_ENTRIES * entry_bytes;
    }
}
