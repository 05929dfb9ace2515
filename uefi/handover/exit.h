// The end of boot services.
#pragma once

#include "uefi/firmware/types.h"

// Builds the kernel's device tree from `tree_to_copy`, or from nothing if that is null, records the final memory map in
// it, leaves boot services and sets up the runtime map. On success `*handover_tree` is its address and no boot service
// may be called any more. A failure is logged, and `*handover_tree` then names nothing that the caller owns.
[[nodiscard]] EFI_STATUS exit_with_handover_tree(EFI_HANDLE image, uint32_t* handover_tree, uint64_t initrd_address,
                                                 uint64_t initrd_size, const char* cmdline, const void* tree_to_copy,
                                                 uint32_t tree_to_copy_size);
