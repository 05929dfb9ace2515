#include "uefi/handover/framebuffer.h"

#include "uefi/firmware/firmware.h"
#include "uefi/services/graphics_mode.h"

namespace {

// The console's own device if it is usable, else the first that is. A firmware may also list a virtual device that
// stands for all of them, and has no framebuffer.
EFI_GRAPHICS_OUTPUT_PROTOCOL* pick_gop_device(const EFI_GUID& gop_guid, const EFI_HANDLE* handles, size_t count) {
    EFI_GRAPHICS_OUTPUT_PROTOCOL* first_usable = nullptr;
    for (size_t i = 0; i < count; ++i) {
        EFI_GRAPHICS_OUTPUT_PROTOCOL* gop;
        if (handle_protocol(handles[i], gop_guid, untyped(&gop)) != EFI_SUCCESS || !is_usable(*gop->Mode->Info))
            continue;
        void* marker;
        if (handle_protocol(handles[i], EFI_CONSOLE_OUT_DEVICE_GUID, untyped(&marker)) == EFI_SUCCESS) return gop;
        if (first_usable == nullptr) first_usable = gop;
    }
    return first_usable;
}

EFI_PIXEL_BITMASK colour_masks(const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info) {
    switch (info.PixelFormat) {
        case PixelBitMask: return info.PixelInformation;
        case PixelRedGreenBlueReserved8BitPerColor: return {0x000000ff, 0x0000ff00, 0x00ff0000, 0xff000000};
        default: return {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000};
    }
}

void describe_mode(FramebufferRecord& record, const EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE& mode) {
    const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info = *mode.Info;
    record.fb_kind = FB_KIND_GOP;
    record.width = static_cast<uint16_t>(info.HorizontalResolution);
    record.height = static_cast<uint16_t>(info.VerticalResolution);
    record.base_low = static_cast<uint32_t>(mode.FrameBufferBase);
    record.base_high = static_cast<uint32_t>(mode.FrameBufferBase >> 32);
    record.flags = record.base_high != 0 ? FB_FLAG_DEFAULT | FB_FLAG_HIGH_BASE : FB_FLAG_DEFAULT;
    record.page_count = 1;

    const EFI_PIXEL_BITMASK masks = colour_masks(info);
    mask_field(masks.RedMask, &record.red_shift, &record.red_size);
    mask_field(masks.GreenMask, &record.green_shift, &record.green_size);
    mask_field(masks.BlueMask, &record.blue_shift, &record.blue_size);
    mask_field(masks.ReservedMask, &record.rsvd_shift, &record.rsvd_size);
    record.depth = static_cast<uint16_t>(record.red_size + record.green_size + record.blue_size + record.rsvd_size);
    record.line_bytes = static_cast<uint16_t>(info.PixelsPerScanLine * record.depth / 8);
    record.fb_bytes = uint32_t{record.line_bytes} * record.height;
}

EFI_STATUS describe_best_device(FramebufferRecord& record, const EFI_GUID& gop_guid, EFI_HANDLE* handles, UINTN bytes) {
    if (EFI_STATUS status = locate_handles(gop_guid, &bytes, handles)) return status;
    EFI_GRAPHICS_OUTPUT_PROTOCOL* const gop = pick_gop_device(gop_guid, handles, bytes / sizeof(EFI_HANDLE));
    if (gop == nullptr) return EFI_NOT_FOUND;
    apply_graphics_request(gop);
    describe_mode(record, *gop->Mode);
    return EFI_SUCCESS;
}

}  // namespace

FramebufferRecord* install_framebuffer_record() {
    FramebufferRecord* record;
    if (allocate_pool(EfiRuntimeServicesData, sizeof *record, untyped(&record)) != EFI_SUCCESS) return nullptr;
    *record = {};
    if (install_vendor_table(FRAMEBUFFER_CONFIG_TABLE_GUID, record) == EFI_SUCCESS) return record;
    free_pool(record);
    return nullptr;
}

void remove_framebuffer_record(FramebufferRecord* record) {
    if (record != nullptr) withdraw_vendor_table(FRAMEBUFFER_CONFIG_TABLE_GUID, record);
}

EFI_STATUS prepare_framebuffer(FramebufferRecord* record, const EFI_GUID& gop_guid, UINTN handle_bytes) {
    EFI_HANDLE* handles;
    if (EFI_STATUS status = allocate_pool(EfiLoaderData, handle_bytes, untyped(&handles))) return status;
    const EFI_STATUS status = describe_best_device(*record, gop_guid, handles, handle_bytes);
    free_pool(handles);
    return status;
}
