// The way to the firmware, and the calls that many parts of the stub make.
#pragma once

#include "uefi/firmware/guids.h"
#include "uefi/firmware/system_table.h"

// Set by uefi_boot_entry before anything else.
extern EFI_SYSTEM_TABLE* firmware_systab;

inline EFI_BOOT_SERVICES& boot_services() { return *firmware_systab->BootServices; }
inline EFI_RUNTIME_SERVICES& runtime_services() { return *firmware_systab->RuntimeServices; }

// Lets a firmware call store its untyped pointer in a variable of the right type.
template <typename T>
void** untyped(T** variable) {
    return reinterpret_cast<void**>(variable);
}

[[nodiscard]] EFI_STATUS allocate_pool(EFI_MEMORY_TYPE type, UINTN size, void** block);
void free_pool(void* block);

[[nodiscard]] EFI_STATUS handle_protocol(EFI_HANDLE handle, const EFI_GUID& guid, void** protocol);
[[nodiscard]] EFI_STATUS locate_protocol(const EFI_GUID& guid, void** protocol);

// The handles that carry a protocol. With no room it answers EFI_BUFFER_TOO_SMALL and the bytes that it needs.
[[nodiscard]] EFI_STATUS locate_handles(const EFI_GUID& guid, UINTN* bytes, EFI_HANDLE* handles);

// The first configuration table under `guid`, or null.
[[nodiscard]] void* lookup_vendor_table(const EFI_GUID& guid);

[[nodiscard]] EFI_STATUS install_vendor_table(const EFI_GUID& guid, void* table);

// Takes a pool block out of the configuration tables and frees it.
void withdraw_vendor_table(const EFI_GUID& guid, void* table);
