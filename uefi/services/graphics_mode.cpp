#include "uefi/services/graphics_mode.h"

#include "uefi/console/key_wait.h"
#include "uefi/console/log.h"
#include "uefi/console/output.h"
#include "uefi/firmware/firmware.h"
#include "uefi/options/graphics_request.h"

namespace {

using Gop = EFI_GRAPHICS_OUTPUT_PROTOCOL;
using ModeInfo = EFI_GRAPHICS_OUTPUT_MODE_INFORMATION;

constexpr uint32_t KEY_WAIT_US = 10'000'000;

uint8_t format_depth(EFI_GRAPHICS_PIXEL_FORMAT pixel_format, EFI_PIXEL_BITMASK masks) {
    if (pixel_format != PixelBitMask) return 32;
    uint8_t shift;
    uint8_t size;
    mask_field(masks.RedMask | masks.GreenMask | masks.BlueMask | masks.ReservedMask, &shift, &size);
    return size;
}

uint8_t depth_of(const ModeInfo& mode) { return format_depth(mode.PixelFormat, mode.PixelInformation); }

bool query_mode(Gop* gop, uint32_t number, ModeInfo* mode) {
    UINTN size;
    ModeInfo* block;
    if (gop->QueryMode(gop, number, &size, &block) != EFI_SUCCESS) return false;
    *mode = *block;
    free_pool(block);
    return true;
}

// True for a usable mode other than the one in force.
bool query_alternative(Gop* gop, uint32_t number, ModeInfo* mode) {
    return number != gop->Mode->Mode && query_mode(gop, number, mode) && is_usable(*mode);
}

// Each of the next three returns the number of the mode to be in.

uint32_t validate_requested_mode(Gop* gop) {
    const uint32_t wanted = graphics_request.mode_or_width;
    if (wanted == gop->Mode->Mode) return wanted;

    ModeInfo mode;
    if (wanted >= gop->Mode->MaxMode) {
        log_message(LOG_ERROR "ERROR: Requested mode is invalid\n");
    } else if (!query_mode(gop, wanted, &mode)) {
        log_message(LOG_ERROR "ERROR: Couldn't get mode information\n");
    } else if (!is_usable(mode)) {
        log_message(LOG_ERROR "ERROR: Invalid PixelFormat\n");
    } else {
        return wanted;
    }
    return gop->Mode->Mode;
}

uint32_t match_resolution(Gop* gop) {
    const auto matches = [](const ModeInfo& mode) {
        const GraphicsRequest& wanted = graphics_request;
        return mode.HorizontalResolution == wanted.mode_or_width && mode.VerticalResolution == wanted.height &&
               (wanted.pixel_format == ANY_PIXEL_FORMAT || wanted.pixel_format == mode.PixelFormat) &&
               (wanted.depth == ANY_DEPTH || wanted.depth == depth_of(mode));
    };
    if (matches(*gop->Mode->Info)) return gop->Mode->Mode;

    for (uint32_t number = 0; number < gop->Mode->MaxMode; ++number) {
        ModeInfo mode;
        if (query_alternative(gop, number, &mode) && matches(mode)) return number;
    }
    log_message(LOG_ERROR "ERROR: Couldn't find requested mode\n");
    return gop->Mode->Mode;
}

uint32_t pick_largest_mode(Gop* gop) {
    // By area, and at the same area by depth.
    const auto rank = [](const ModeInfo& mode) {
        const uint32_t area = mode.HorizontalResolution * mode.VerticalResolution;
        return uint64_t{area} << 32 | depth_of(mode);
    };
    uint32_t best = gop->Mode->Mode;
    uint64_t best_rank = rank(*gop->Mode->Info);
    for (uint32_t number = 0; number < gop->Mode->MaxMode; ++number) {
        ModeInfo mode;
        if (query_alternative(gop, number, &mode) && rank(mode) > best_rank) {
            best = number;
            best_rank = rank(mode);
        }
    }
    return best;
}

const char* format_word(EFI_GRAPHICS_PIXEL_FORMAT pixel_format) {
    switch (pixel_format) {
        case PixelRedGreenBlueReserved8BitPerColor: return "rgb";
        case PixelBlueGreenRedReserved8BitPerColor: return "bgr";
        case PixelBitMask: return "";  // its depth stands there instead
        case PixelBltOnly: return "blt";
        default: return "xxx";
    }
}

void show_mode_menu(Gop* gop) {
    log_message("Available graphics modes are 0-%u\n", gop->Mode->MaxMode - 1);
    console_write_utf8("  * = current mode\n  - = unusable mode\n");
    for (uint32_t number = 0; number < gop->Mode->MaxMode; ++number) {
        ModeInfo mode;
        if (!query_mode(gop, number, &mode)) continue;
        log_message("Mode %3u %c%c: Resolution %ux%u-%s%.0hhu\n", number, number == gop->Mode->Mode ? '*' : ' ',
                    is_usable(mode) ? ' ' : '-', mode.HorizontalResolution, mode.VerticalResolution,
                    format_word(mode.PixelFormat), mode.PixelFormat == PixelBitMask ? depth_of(mode) : 0);
    }

    console_write_utf8("\nPress any key to continue (or wait 10 seconds)\n");
    EFI_INPUT_KEY key;
    const EFI_STATUS status = read_key_timed(KEY_WAIT_US, &key);
    if (status != EFI_SUCCESS && status != EFI_TIMEOUT) {
        log_message(LOG_ERROR "ERROR: Unable to read key, continuing in 10 seconds\n");
        boot_services().Stall(KEY_WAIT_US);
    }
}

}  // namespace

void mask_field(uint32_t mask, uint8_t* shift, uint8_t* size) {
    *shift = *size = 0;
    if (mask == 0) return;
    const int lowest = __builtin_ctz(mask);
    *shift = static_cast<uint8_t>(lowest);
    *size = static_cast<uint8_t>(32 - __builtin_clz(mask) - lowest);
}

void apply_graphics_request(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop) {
    uint32_t chosen = gop->Mode->Mode;
    switch (graphics_request.kind) {
        case GFX_REQ_MODE: chosen = validate_requested_mode(gop); break;
        case GFX_REQ_RESOLUTION: chosen = match_resolution(gop); break;
        case GFX_REQ_AUTO: chosen = pick_largest_mode(gop); break;
        case GFX_REQ_LIST: show_mode_menu(gop); break;
        case GFX_REQ_NONE: break;
    }
    if (chosen != gop->Mode->Mode && gop->SetMode(gop, chosen) != EFI_SUCCESS) {
        log_message(LOG_ERROR "ERROR: Failed to set requested mode\n");
    }
}
