// The words of the command line that steer the stub. The kernel gets the whole line regardless.
#pragma once

#include "uefi/firmware/types.h"

extern bool opt_noinitrd;
extern bool opt_novamap;  // also set when the firmware has no SetVirtualAddressMap
extern bool opt_disable_early_pci_dma;

// Accepted, but nothing in the stub depends on them.
extern bool opt_nokaslr;
extern bool opt_nochunk;
extern bool spare_efi_flag;

// Sets the flags above, message_threshold and graphics_request. Later words override earlier ones, and unknown ones are
// ignored. Fails only for want of memory, and then changes nothing.
[[nodiscard]] EFI_STATUS read_boot_options(const char* cmdline);

[[nodiscard]] bool spare_efi_flag_is_clear();
