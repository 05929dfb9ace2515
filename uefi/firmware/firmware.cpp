#include "uefi/firmware/firmware.h"

#include <string.h>

EFI_SYSTEM_TABLE* firmware_systab = nullptr;

void* lookup_vendor_table(EFI_GUID guid) {
    for (UINTN i = 0; i < firmware_systab->NumberOfTableEntries; ++i) {
        const EFI_CONFIGURATION_TABLE& entry = firmware_systab->ConfigurationTable[i];
        if (memcmp(&entry.VendorGuid, &guid, sizeof guid) == 0) return entry.VendorTable;
    }
    return nullptr;
}

void withdraw_vendor_table(const EFI_GUID& guid, void* table) {
    boot_services().InstallConfigurationTable(&guid, nullptr);
    boot_services().FreePool(table);
}
