// Files that the load options name, from the volume that the image came from.
#pragma once

#include "uefi/firmware/protocols.h"

// Reads the file named behind each occurrence of `prefix`, back to back, into pages that the caller then owns: below
// soft_limit if they fit there, else below hard_limit. Address and size are 0 when there was nothing to read.
// A failure is logged, leaves nothing open or allocated, and writes neither.
[[nodiscard]] EFI_STATUS load_files_from_option(const EFI_LOADED_IMAGE_PROTOCOL& image, const CHAR16* prefix,
                                                int32_t prefix_bytes, uint32_t soft_limit, uint32_t hard_limit,
                                                uint32_t* out_address, uint32_t* out_size);
