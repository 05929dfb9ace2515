#include "uefi/handover/kernel_window.h"

#include "image/kernel_size.h"
#include "image/layout.h"
#include "runtime/arithmetic.h"
#include "uefi/console/log.h"
#include "uefi/services/pages.h"

constexpr uint32_t KERNEL_BASE_ALIGN = 0x200000;

// Wherever this much starts, it holds the reservation at the right distance from a 2 MiB boundary.
constexpr uint32_t KERNEL_WINDOW_BYTES = KERNEL_RESERVE_BYTES + KERNEL_BASE_ALIGN;

static_assert(KERNEL_LOAD_OFFSET - KERNEL_BASE_SLACK >= SECTION_TABLE_SIZE, "the section table must be inside");

EFI_STATUS reserve_kernel_area(uint32_t* image_addr, uint32_t* reserve_addr, uint32_t* reserve_size) {
    uint32_t window;
    const EFI_STATUS status = kernel_footprint() <= UEFI_KERNEL_ROOM
                                  ? alloc_first_fit(KERNEL_WINDOW_BYTES, EFI_PAGE_SIZE, &window, 0)
                                  : EFI_OUT_OF_RESOURCES;
    if (status != EFI_SUCCESS) {
        return log_failure(status, LOG_ERROR "ERROR: Unable to allocate memory for uncompressed kernel.\n");
    }

    // The kernel does not use the first pages above its base, so those may be somebody else's.
    uint32_t kernel_base = align_down(window, KERNEL_BASE_ALIGN);
    if (window - kernel_base > KERNEL_BASE_SLACK) {
        kernel_base += KERNEL_BASE_ALIGN;
        log_message(LOG_INFO "Free memory starts at 0x%lx, setting kernel_base to 0x%lx\n", window, kernel_base);
    }
    *image_addr = kernel_base + KERNEL_LOAD_OFFSET;
    *reserve_addr = kernel_base + KERNEL_BASE_SLACK;
    *reserve_size = KERNEL_RESERVE_BYTES;

    const uint32_t head = *reserve_addr - window;
    release_pages(head, window);
    release_pages(KERNEL_WINDOW_BYTES - KERNEL_RESERVE_BYTES - head, *reserve_addr + KERNEL_RESERVE_BYTES);

    log_message(LOG_DEBUG "DEBUG: image addr == 0x%lx, reserve_addr == 0x%lx\n", *image_addr, *reserve_addr);
    return EFI_SUCCESS;
}
