#include "uefi/handover/memreserve.h"

#include "uefi/console/log.h"
#include "uefi/firmware/firmware.h"

void publish_memreserve_block() {
    MemreserveBlock* block = nullptr;
    if (allocate_pool(EfiLoaderData, sizeof *block, &block) != EFI_SUCCESS) {
        log_message(LOG_ERROR "ERROR: Failed to allocate memreserve entry!\n");
        return;
    }
    *block = {};
    if (boot_services().InstallConfigurationTable(&MEMRESERVE_CONFIG_TABLE_GUID, block) != EFI_SUCCESS) {
        log_message(LOG_ERROR "ERROR: Failed to install memreserve config table!\n");
    }
}
