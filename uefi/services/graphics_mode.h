// Choosing the mode of a graphics output.
#pragma once

#include "uefi/firmware/protocols.h"

// A usable mode has a framebuffer that the kernel can write to.
[[nodiscard]] inline bool is_usable(const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& mode) {
    return mode.PixelFormat < PixelBltOnly;
}

// The span from a mask's lowest set bit to its highest; 0 and 0 for an empty mask.
void mask_field(uint32_t mask, uint8_t* shift, uint8_t* size);

// Does what graphics_request asks. What cannot be done is logged, and the mode in force stays.
void apply_graphics_request(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop);
