#include "uefi/services/pages.h"

#include <string.h>

#include "runtime/arithmetic.h"
#include "uefi/console/log.h"
#include "uefi/firmware/firmware.h"
#include "uefi/services/memory_map.h"

namespace {

EFI_STATUS alloc_pages(EFI_ALLOCATE_TYPE type, uint32_t size, EFI_PHYSICAL_ADDRESS where, uint32_t* address) {
    if (EFI_STATUS status = boot_services().AllocatePages(type, EfiLoaderData, pages_for(size), &where)) return status;
    *address = static_cast<uint32_t>(where);
    return EFI_SUCCESS;
}

bool alloc_in_range(const EFI_MEMORY_DESCRIPTOR& range, uint32_t size, uint32_t align, uint32_t* address,
                    uint32_t min) {
    if (range.Type != EfiConventionalMemory || range.PhysicalStart >= ADDRESS_SPACE_BYTES) return false;
    const uint64_t start = align_up(max<uint64_t>(range.PhysicalStart, min), max(align, EFI_PAGE_SIZE));
    const uint64_t end = start + uint64_t{pages_for(size)} * EFI_PAGE_SIZE;
    if (end > ADDRESS_SPACE_BYTES || (end - range.PhysicalStart) / EFI_PAGE_SIZE > range.NumberOfPages) return false;
    return alloc_pages(AllocateAddress, size, start, address) == EFI_SUCCESS;
}

}  // namespace

EFI_STATUS alloc_pages_below(uint32_t size, uint32_t* address, uint32_t max) {
    const uint32_t last_byte_of_page = align_down(max + 1, EFI_PAGE_SIZE) - 1;
    return alloc_pages(AllocateMaxAddress, size, last_byte_of_page, address);
}

void release_pages(uint32_t size, uint32_t address) {
    if (size != 0) boot_services().FreePages(address, pages_for(size));
}

EFI_STATUS alloc_first_fit(uint32_t size, uint32_t align, uint32_t* address, uint32_t min) {
    EFI_MEMORY_DESCRIPTOR* map;
    uint32_t used_bytes;
    uint32_t entry_bytes;
    uint32_t capacity_bytes;
    if (EFI_STATUS status = fetch_memory_map({&map, &used_bytes, &entry_bytes, nullptr, nullptr, &capacity_bytes})) {
        return status;
    }

    bool found = false;
    for (uint32_t at = 0; !found && used_bytes - at >= entry_bytes; at += entry_bytes) {
        found = alloc_in_range(descriptor_at(map, at), size, align, address, min);
    }
    free_pool(map);
    return found ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS move_image_to(uint32_t* image_address, uint32_t image_size, uint32_t alloc_size, uint32_t preferred,
                         uint32_t align, uint32_t min) {
    if (image_address == nullptr || image_size == 0 || image_size > alloc_size) return EFI_INVALID_PARAMETER;

    uint32_t new_address;
    if (alloc_pages(AllocateAddress, alloc_size, preferred, &new_address) != EFI_SUCCESS) {
        if (EFI_STATUS status = alloc_first_fit(alloc_size, align, &new_address, min)) {
            return log_failure(status, LOG_ERROR "ERROR: Failed to allocate usable memory for kernel.\n");
        }
    }
    memcpy(pointer_to(new_address), pointer_to(*image_address), image_size);
    *image_address = new_address;
    return EFI_SUCCESS;
}
