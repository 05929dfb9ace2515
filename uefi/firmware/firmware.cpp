#include "uefi/firmware/firmware.h"

#include <string.h>

EFI_SYSTEM_TABLE* firmware_systab = nullptr;

EFI_STATUS allocate_pool(EFI_MEMORY_TYPE type, UINTN size, void** block) {
    return boot_services().AllocatePool(type, size, block);
}

void free_pool(void* block) { boot_services().FreePool(block); }

EFI_STATUS handle_protocol(EFI_HANDLE handle, const EFI_GUID& guid, void** protocol) {
    return boot_services().HandleProtocol(handle, &guid, protocol);
}

EFI_STATUS locate_protocol(const EFI_GUID& guid, void** protocol) {
    return boot_services().LocateProtocol(&guid, nullptr, protocol);
}

EFI_STATUS locate_handles(const EFI_GUID& guid, UINTN* bytes, EFI_HANDLE* handles) {
    return boot_services().LocateHandle(ByProtocol, &guid, nullptr, bytes, handles);
}

void* lookup_vendor_table(const EFI_GUID& guid) {
    for (UINTN i = 0; i < firmware_systab->NumberOfTableEntries; ++i) {
        const EFI_CONFIGURATION_TABLE& entry = firmware_systab->ConfigurationTable[i];
        if (memcmp(&entry.VendorGuid, &guid, sizeof guid) == 0) return entry.VendorTable;
    }
    return nullptr;
}

EFI_STATUS install_vendor_table(const EFI_GUID& guid, void* table) {
    return boot_services().InstallConfigurationTable(&guid, table);
}

void withdraw_vendor_table(const EFI_GUID& guid, void* table) {
    boot_services().InstallConfigurationTable(&guid, nullptr);
    free_pool(table);
}
