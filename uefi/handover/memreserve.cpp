#include "uefi/handover/memreserve.h"

#include "uefi/console/log.h"
#include "uefi/firmware/firmware.h"

void publish_memreserve_block() {
    MemreserveBlock* block;
    if (allocate_pool(EfiLoaderData, sizeof *block, untyped(&block)) != EFI_SUCCESS) {
        log_message(LOG_ERROR "ERROR: Failed to allocate memreserve entry!\n");
        return;
    }
    *block = {};
    if (install_vendor_table(MEMRESERVE_CONFIG_TABLE_GUID, block) != EFI_SUCCESS) {
        log_message(LOG_ERROR "ERROR: Failed to install memreserve config table!\n");
    }
}
