#include "uefi/services/secure_boot.h"

#include "uefi/console/log.h"
#include "uefi/firmware/firmware.h"

namespace {

EFI_STATUS read_byte_variable(const CHAR16* name, const EFI_GUID& vendor, uint32_t* attributes, uint8_t* value) {
    UINTN size = sizeof *value;
    return runtime_services().GetVariable(name, &vendor, attributes, &size, value);
}

// Anyone can leave a non-volatile variable behind; a volatile one was set during this boot, by a verified stage.
bool owner_disabled_validation() {
    uint32_t attributes;
    uint8_t disabled;
    return read_byte_variable(u"MokSBStateRT", MOK_VENDOR_GUID, &attributes, &disabled) == EFI_SUCCESS &&
           (attributes & EFI_VARIABLE_NON_VOLATILE) == 0 && disabled == 1;
}

}  // namespace

SecureBootState query_secure_boot_state() {
    uint8_t secure_boot;
    const EFI_STATUS status = read_byte_variable(u"SecureBoot", EFI_GLOBAL_VARIABLE, nullptr, &secure_boot);
    if (status == EFI_NOT_FOUND) return SECURE_BOOT_OFF;
    if (status != EFI_SUCCESS) {
        log_message(LOG_ERROR "ERROR: Could not determine UEFI Secure Boot status.\n");
        return SECURE_BOOT_UNREADABLE;
    }

    uint8_t setup_mode = 0;  // and stays so if it cannot be read
    read_byte_variable(u"SetupMode", EFI_GLOBAL_VARIABLE, nullptr, &setup_mode);
    if (secure_boot == 0 || setup_mode == 1 || owner_disabled_validation()) return SECURE_BOOT_OFF;

    log_message(LOG_INFO "UEFI Secure Boot is enabled.\n");
    return SECURE_BOOT_ON;
}
