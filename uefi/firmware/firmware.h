// The way to the firmware, and typed forms of the calls that many parts of the stub make.
#pragma once

#include "uefi/firmware/guids.h"
#include "uefi/firmware/system_table.h"

// Set by uefi_boot_entry before anything else.
extern EFI_SYSTEM_TABLE* firmware_systab;

inline EFI_BOOT_SERVICES& boot_services() { return *firmware_systab->BootServices; }
inline EFI_RUNTIME_SERVICES& runtime_services() { return *firmware_systab->RuntimeServices; }

// These three write their last argument only on success.

template <typename T>
[[nodiscard]] EFI_STATUS allocate_pool(EFI_MEMORY_TYPE type, UINTN size, T** block) {
    void* result = nullptr;
    if (EFI_STATUS status = boot_services().AllocatePool(type, size, &result)) return status;
    *block = static_cast<T*>(result);
    return EFI_SUCCESS;
}

template <typename T>
[[nodiscard]] EFI_STATUS handle_protocol(EFI_HANDLE handle, const EFI_GUID& guid, T** protocol) {
    void* result = nullptr;
    if (EFI_STATUS status = boot_services().HandleProtocol(handle, &guid, &result)) return status;
    *protocol = static_cast<T*>(result);
    return EFI_SUCCESS;
}

template <typename T>
[[nodiscard]] EFI_STATUS locate_protocol(const EFI_GUID& guid, T** protocol) {
    void* result = nullptr;
    if (EFI_STATUS status = boot_services().LocateProtocol(&guid, nullptr, &result)) return status;
    *protocol = static_cast<T*>(result);
    return EFI_SUCCESS;
}

// The handles that carry a protocol. With no room it answers EFI_BUFFER_TOO_SMALL and the bytes that it needs.
[[nodiscard]] inline EFI_STATUS locate_handles(const EFI_GUID& guid, UINTN* bytes, EFI_HANDLE* handles) {
    return boot_services().LocateHandle(ByProtocol, &guid, nullptr, bytes, handles);
}

// The first configuration table under `guid`, or null.
[[nodiscard]] void* lookup_vendor_table(EFI_GUID guid);

// Takes a pool block out of the configuration tables and frees it.
void withdraw_vendor_table(const EFI_GUID& guid, void* table);
