#pragma once

#include "uefi/firmware/types.h"

// Loads the initial RAM disk that an earlier boot stage offers under TAVRO_EFI_INITRD_MEDIA_GUID, into pages at or
// below `max` that the caller then owns. They are `allocated` bytes long, of which the disk may take fewer. All three
// results are 0 when none is on offer, and untouched on failure.
[[nodiscard]] EFI_STATUS request_initrd(uint32_t* address, uint32_t* size, uint32_t* allocated, uint32_t max);
