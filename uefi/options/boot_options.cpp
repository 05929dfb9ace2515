#include "uefi/options/boot_options.h"

#include <string.h>

#include "uefi/console/log.h"
#include "uefi/firmware/firmware.h"
#include "uefi/options/command_line.h"
#include "uefi/options/graphics_request.h"
#include "uefi/options/words.h"

bool opt_noinitrd = false;
bool opt_novamap = false;
bool opt_disable_early_pci_dma = false;
bool opt_nokaslr = true;
bool opt_nochunk = false;
bool spare_efi_flag = false;

namespace {

void apply_efi_list(const char* list) {
    opt_nochunk = list_has_word(list, "nochunk");
    opt_novamap = list_has_word(list, "novamap");
    spare_efi_flag = false;
    if (list_has_word(list, "disable_early_pci_dma")) opt_disable_early_pci_dma = true;
    if (list_has_word(list, "no_disable_early_pci_dma")) opt_disable_early_pci_dma = false;
    if (list_has_word(list, "debug")) message_threshold = THRESHOLD_WHEN_DEBUG;
}

void apply_words(char* text) {
    for (text = first_nonblank(text); *text != '\0';) {
        const char* param = nullptr;
        const char* value = nullptr;
        text = cut_param_value(text, &param, &value);
        const auto is = [param](const char* name) { return strcmp(param, name) == 0; };

        if (is("--") && value == nullptr) return;
        if (is("nokaslr")) opt_nokaslr = true;
        if (is("quiet")) message_threshold = THRESHOLD_WHEN_QUIET;
        if (is("noinitrd")) opt_noinitrd = true;
        if (is("efi") && value != nullptr) apply_efi_list(value);
        if (is("video") && value != nullptr && skip_prefix(value, "efifb:")) read_video_request(value);
    }
}

}  // namespace

EFI_STATUS read_boot_options(const char* cmdline) {
    if (cmdline == nullptr) return EFI_SUCCESS;

    // The words are cut in place, so they need a copy.
    const auto length = static_cast<UINTN>(strnlen(cmdline, OPTIONS_TEXT_MAX - 1));
    char* copy;
    if (EFI_STATUS status = allocate_pool(EfiLoaderData, length + 1, untyped(&copy))) return status;
    memcpy(copy, cmdline, length);
    copy[length] = '\0';
    apply_words(copy);
    free_pool(copy);
    return EFI_SUCCESS;
}

bool spare_efi_flag_is_clear() { return !spare_efi_flag; }
