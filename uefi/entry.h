#pragma once

#include "uefi/firmware/system_table.h"

// The PE/COFF entry point. Returns only if the boot fails, and then while boot services still run.
extern "C" [[gnu::used]] EFI_STATUS uefi_boot_entry(EFI_HANDLE handle, EFI_SYSTEM_TABLE* system_table);
