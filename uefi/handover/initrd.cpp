#include "uefi/handover/initrd.h"

#include "uefi/console/log.h"
#include "uefi/firmware/firmware.h"
#include "uefi/services/pages.h"

namespace {

constexpr uint8_t MEDIA_DEVICE_PATH = 0x04;
constexpr uint8_t MEDIA_VENDOR_DP = 0x03;
constexpr uint8_t END_DEVICE_PATH_TYPE = 0x7f;
constexpr uint8_t END_ENTIRE_DEVICE_PATH_SUBTYPE = 0xff;

constexpr struct {
    EFI_DEVICE_PATH_PROTOCOL vendor{MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, {sizeof vendor + sizeof(EFI_GUID), 0}};
    EFI_GUID guid = TAVRO_EFI_INITRD_MEDIA_GUID;
    EFI_DEVICE_PATH_PROTOCOL end{END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {sizeof end, 0}};
} vendor_media_path;
static_assert(sizeof vendor_media_path == 24);

// Leaves in `path` what the provider's own device path did not match.
EFI_STATUS find_provider(const EFI_DEVICE_PATH_PROTOCOL** path, EFI_LOAD_FILE2_PROTOCOL** provider) {
    EFI_HANDLE handle;
    if (EFI_STATUS status = boot_services().LocateDevicePath(&EFI_LOAD_FILE2_PROTOCOL_GUID, path, &handle))
        return status;
    return handle_protocol(handle, EFI_LOAD_FILE2_PROTOCOL_GUID, untyped(provider));
}

}  // namespace

EFI_STATUS request_initrd(uint32_t* address, uint32_t* size, uint32_t* allocated, uint32_t max) {
    if (address == nullptr || size == nullptr || allocated == nullptr) return EFI_INVALID_PARAMETER;

    const EFI_DEVICE_PATH_PROTOCOL* path = &vendor_media_path.vendor;
    EFI_LOAD_FILE2_PROTOCOL* provider;
    if (EFI_STATUS status = find_provider(&path, &provider)) {
        if (status != EFI_NOT_FOUND) return status;
        *address = *size = *allocated = 0;
        return EFI_SUCCESS;
    }

    UINTN needed = 0;
    if (provider->LoadFile(provider, path, false, &needed, nullptr) != EFI_BUFFER_TOO_SMALL) return EFI_LOAD_ERROR;
    uint32_t buffer;
    if (EFI_STATUS status = alloc_pages_below(needed, &buffer, max)) return status;

    UINTN loaded = needed;  // the provider may change it, even when it fails
    if (provider->LoadFile(provider, path, false, &loaded, pointer_to(buffer)) != EFI_SUCCESS || loaded > needed) {
        release_pages(needed, buffer);
        return EFI_LOAD_ERROR;
    }
    *address = buffer;
    *size = loaded;
    *allocated = needed;
    log_message(LOG_INFO "Loaded initrd from TAVRO_EFI_INITRD_MEDIA_GUID device path\n");
    return EFI_SUCCESS;
}
