// Where the firmware's framebuffer lies and how its pixels are laid out, so that the kernel can keep using it.
#pragma once

#include "uefi/firmware/types.h"

constexpr uint8_t FB_KIND_GOP = 0x70;
constexpr uint32_t FB_FLAG_DEFAULT = 1;
constexpr uint32_t FB_FLAG_HIGH_BASE = 2;

// What the kernel finds under FRAMEBUFFER_CONFIG_TABLE_GUID. Packed, so that the compiler splits its accesses to flags
// and base_high, which are not aligned.
struct [[gnu::packed, gnu::aligned(4)]] FramebufferRecord {
    uint8_t zero_00[15];
    uint8_t fb_kind;
    uint8_t zero_10[2];
    uint16_t width;
    uint16_t height;
    uint16_t depth;
    uint32_t base_low;
    uint32_t fb_bytes;
    uint8_t zero_20[4];
    uint16_t line_bytes;
    uint8_t red_size, red_shift;
    uint8_t green_size, green_shift;
    uint8_t blue_size, blue_shift;
    uint8_t rsvd_size, rsvd_shift;
    uint8_t zero_2e[4];
    uint16_t page_count;
    uint8_t zero_34[2];
    uint32_t flags;
    uint32_t base_high;
    uint8_t zero_3e[2];
};
static_assert(sizeof(FramebufferRecord) == 64);
static_assert(offsetof(FramebufferRecord, fb_kind) == 0x0f && offsetof(FramebufferRecord, width) == 0x12);
static_assert(offsetof(FramebufferRecord, base_low) == 0x18 && offsetof(FramebufferRecord, line_bytes) == 0x24);
static_assert(offsetof(FramebufferRecord, page_count) == 0x32 && offsetof(FramebufferRecord, flags) == 0x36);

// Installs an all-zero record; null if that fails.
[[nodiscard]] FramebufferRecord* install_framebuffer_record();

// Takes it back and frees it. Does nothing for null.
void remove_framebuffer_record(FramebufferRecord* record);

// Picks one of the graphics outputs, whose handles take `handle_bytes`, applies graphics_request to it and fills the
// record from the mode then in force. EFI_NOT_FOUND if none has a framebuffer.
[[nodiscard]] EFI_STATUS prepare_framebuffer(FramebufferRecord* record, const EFI_GUID& gop_guid, UINTN handle_bytes);
