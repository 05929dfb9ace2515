// The UEFI road. All of it runs before the address table is fixed up, and on pages that firmware may protect: the
// stub's variables are initialised data, and neither they nor its constants hold an address.
#include "uefi/entry.h"

#include <string.h>

#include "image/stack_guard.h"
#include "runtime/arithmetic.h"
#include "startup/uefi_reentry.h"
#include "uefi/console/log.h"
#include "uefi/firmware/firmware.h"
#include "uefi/handover/cpu_regs.h"
#include "uefi/handover/event_log.h"
#include "uefi/handover/exit.h"
#include "uefi/handover/framebuffer.h"
#include "uefi/handover/initrd.h"
#include "uefi/handover/kernel_window.h"
#include "uefi/handover/memreserve.h"
#include "uefi/handover/runtime_map.h"
#include "uefi/handover/seed.h"
#include "uefi/handover/tree.h"
#include "uefi/options/boot_options.h"
#include "uefi/options/command_line.h"
#include "uefi/services/files.h"
#include "uefi/services/pages.h"
#include "uefi/services/secure_boot.h"

namespace {

// The kernel can reach a RAM disk that ends within INITRD_REACH of its own address, rounded down.
constexpr uint32_t INITRD_REACH = 0x20000000;
constexpr uint32_t INITRD_REACH_ALIGN = 0x400000;

// What the boot has gathered so far; all zero at the start.
struct Boot {
    EFI_LOADED_IMAGE_PROTOCOL* image;
    char* cmdline;
    FramebufferRecord* framebuffer;
    uint32_t image_addr;
    uint32_t reserve_addr, reserve_size;
    uint32_t dtb_files_addr, dtb_files_size;
    uint32_t initrd_addr, initrd_size, initrd_allocated;
    uint32_t handover_tree;
};

EFI_STATUS read_options(EFI_HANDLE handle, Boot& boot) {
    if (EFI_STATUS status = handle_protocol(handle, EFI_LOADED_IMAGE_PROTOCOL_GUID, untyped(&boot.image))) {
        return log_failure(status, LOG_ERROR "ERROR: Failed to get loaded image protocol\n");
    }
    uint32_t length;
    boot.cmdline = load_options_to_cmdline(*boot.image, &length);
    if (boot.cmdline == nullptr) {
        return log_failure(EFI_OUT_OF_RESOURCES, LOG_ERROR "ERROR: getting command line via LOADED_IMAGE_PROTOCOL\n");
    }
    if (EFI_STATUS status = read_boot_options(boot.cmdline)) {
        return log_failure(status, LOG_ERROR "ERROR: Failed to parse options\n");
    }
    return EFI_SUCCESS;
}

FramebufferRecord* set_up_graphics() {
    UINTN handle_bytes = 0;
    if (locate_handles(EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, &handle_bytes, nullptr) != EFI_BUFFER_TOO_SMALL)
        return nullptr;
    FramebufferRecord* const record = install_framebuffer_record();
    if (record == nullptr) return nullptr;
    if (prepare_framebuffer(record, EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, handle_bytes) == EFI_SUCCESS) return record;
    remove_framebuffer_record(record);
    return nullptr;
}

// Nobody has verified a file on the boot volume, so it is read only when Secure Boot is known to be off.
EFI_STATUS load_dtb_files(Boot& boot) {
    if (query_secure_boot_state() != SECURE_BOOT_OFF) {
        if (strstr(boot.cmdline, "dtb=") != nullptr) log_message(LOG_ERROR "ERROR: Ignoring DTB from command line.\n");
        return EFI_SUCCESS;
    }
    return load_files_from_option(*boot.image, u"dtb=", sizeof u"dtb=" - sizeof(CHAR16), HIGHEST_ADDRESS,
                                  HIGHEST_ADDRESS, &boot.dtb_files_addr, &boot.dtb_files_size);
}

const void* choose_tree(const Boot& boot, uint32_t* size) {
    if (boot.dtb_files_addr != 0) {
        log_message(LOG_INFO "Using DTB from command line\n");
        *size = boot.dtb_files_size;
        return pointer_to(boot.dtb_files_addr);
    }
    const void* const tree = tree_from_config_table(size);
    log_message(tree != nullptr ? LOG_INFO "Using DTB from configuration table\n" : LOG_INFO "Generating empty DTB\n");
    return tree;
}

void load_initrd(Boot& boot) {
    const uint32_t base = align_down(boot.image_addr, INITRD_REACH_ALIGN);
    const uint32_t limit = base + min(INITRD_REACH, HIGHEST_ADDRESS - base);
    if (request_initrd(&boot.initrd_addr, &boot.initrd_size, &boot.initrd_allocated, limit) != EFI_SUCCESS) {
        log_message(LOG_ERROR "ERROR: Failed to load initrd!\n");
    }
}

// Everything that happens under boot services, in order.
EFI_STATUS prepare_and_exit(EFI_HANDLE handle, Boot& boot) {
    if (EFI_STATUS status = save_cpu_regs_at_start()) return status;
    if (EFI_STATUS status = read_options(handle, boot)) return status;
    log_message(LOG_INFO "Booting Tavro Kernel...\n");

    boot.framebuffer = set_up_graphics();
    if (EFI_STATUS status = reserve_kernel_area(&boot.image_addr, &boot.reserve_addr, &boot.reserve_size)) {
        return log_failure(status, LOG_ERROR "ERROR: Failed to relocate kernel\n");
    }
    publish_tpm_event_log();

    if (EFI_STATUS status = load_dtb_files(boot)) {
        return log_failure(status, LOG_ERROR "ERROR: Failed to load device tree!\n");
    }
    uint32_t chosen_size = 0;
    const void* const chosen_tree = choose_tree(boot, &chosen_size);

    if (!opt_noinitrd) load_initrd(boot);
    publish_random_seed();
    read_runtime_properties();
    publish_memreserve_block();

    if (EFI_STATUS status = exit_with_handover_tree(handle, &boot.handover_tree, boot.initrd_addr, boot.initrd_size,
                                                    boot.cmdline, chosen_tree, chosen_size)) {
        return log_failure(status, LOG_ERROR "ERROR: Failed to update FDT and exit boot services\n");
    }
    return EFI_SUCCESS;
}

// The configuration tables but the framebuffer's stay installed.
void release(const Boot& boot) {
    release_pages(boot.initrd_allocated, boot.initrd_addr);
    release_pages(boot.dtb_files_size, boot.dtb_files_addr);
    release_pages(boot.reserve_size, boot.reserve_addr);
    remove_framebuffer_record(boot.framebuffer);
    if (boot.cmdline != nullptr) free_pool(boot.cmdline);
}

}  // namespace

EFI_STATUS uefi_boot_entry(EFI_HANDLE handle, EFI_SYSTEM_TABLE* system_table) {
    firmware_systab = system_table;
    if (system_table->Hdr.Signature != EFI_SYSTEM_TABLE_SIGNATURE) return EFI_INVALID_PARAMETER;
    prepare_stack_guard();

    Boot boot{};
    if (EFI_STATUS status = prepare_and_exit(handle, boot)) {
        release(boot);
        return status;
    }
    save_cpu_regs_after_exit();
    startup_from_uefi(boot.image_addr, boot.handover_tree, tree_size(pointer_to(boot.handover_tree)));
}
