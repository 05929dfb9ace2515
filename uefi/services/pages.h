// Pages of EfiLoaderData. Sizes are in bytes, and an address is written only on success.
#pragma once

#include "uefi/firmware/types.h"

// Does not wrap for a size within a page of 4 GiB.
constexpr uint32_t pages_for(uint32_t size) { return size == 0 ? 0 : (size - 1) / EFI_PAGE_SIZE + 1; }

// Pages whose last byte lies at or below `max`.
[[nodiscard]] EFI_STATUS alloc_pages_below(uint32_t size, uint32_t* address, uint32_t max);

// Does nothing for size 0.
void release_pages(uint32_t size, uint32_t address);

// Pages in the first free range of the memory map that has room for them between `min` and 4 GiB, or EFI_NOT_FOUND.
[[nodiscard]] EFI_STATUS alloc_first_fit(uint32_t size, uint32_t align, uint32_t* address, uint32_t min);

// Copies an image to new pages, at `preferred` or else by first fit. The old ones are not released.
[[nodiscard]] EFI_STATUS move_image_to(uint32_t* image_address, uint32_t image_size, uint32_t alloc_size,
                                       uint32_t preferred, uint32_t align, uint32_t min);
