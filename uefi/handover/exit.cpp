#include "uefi/handover/exit.h"

#include "uefi/console/log.h"
#include "uefi/firmware/firmware.h"
#include "uefi/handover/runtime_map.h"
#include "uefi/handover/tree.h"
#include "uefi/options/boot_options.h"
#include "uefi/services/pages.h"
#include "uefi/services/pci_dma.h"

namespace {

// Runs between a fetch of the map and ExitBootServices, so it must not call the firmware: that would change the map.
using FinalMapCallback = EFI_STATUS (*)(const MemoryMapRequest& request, void* context);

struct FinalMapContext {
    EFI_MEMORY_DESCRIPTOR* runtime_descs;
    uint32_t* runtime_count;
    void* tree;
    uint32_t runtime_bytes;  // the room at runtime_descs
};

EFI_STATUS final_map_callback(const MemoryMapRequest& request, void* context) {
    const auto& [runtime_descs, runtime_count, tree, runtime_bytes] = *static_cast<FinalMapContext*>(context);
    const bool done = build_runtime_map(*request.buffer, *request.used_bytes, *request.entry_bytes, runtime_descs,
                                        runtime_bytes, runtime_count) &&
                      record_memory_map(tree, request);
    return done ? EFI_SUCCESS : EFI_LOAD_ERROR;
}

EFI_STATUS leave_boot_services(EFI_HANDLE image, const MemoryMapRequest& request, void* context,
                               FinalMapCallback callback) {
    if (opt_disable_early_pci_dma) quiesce_pci_dma();

    if (EFI_STATUS status = fetch_memory_map(request)) return status;
    if (EFI_STATUS status = callback(request, context)) {
        free_pool(*request.buffer);
        return status;
    }
    if (EFI_STATUS status = boot_services().ExitBootServices(image, *request.map_key);
        status != EFI_INVALID_PARAMETER) {
        return status;
    }

    // An event changed the map in between. The firmware may be half shut down by now and must not be asked to allocate
    // or free, so the new map has to fit in the headroom of the same buffer.
    *request.used_bytes = *request.capacity_bytes;
    if (EFI_STATUS status = boot_services().GetMemoryMap(request.used_bytes, *request.buffer, request.map_key,
                                                         request.entry_bytes, request.entry_version)) {
        return status;
    }
    if (EFI_STATUS status = callback(request, context)) return status;
    return boot_services().ExitBootServices(image, *request.map_key);
}

bool exit_with_tree_in_new_pages(EFI_HANDLE image, uint32_t* handover_tree, const TreeContents& contents,
                                 const MemoryMapRequest& request, FinalMapContext& context) {
    if (alloc_pages_below(TREE_BUFFER_BYTES, handover_tree, HIGHEST_ADDRESS) != EFI_SUCCESS) {
        log_message(LOG_ERROR "ERROR: Unable to allocate memory for new device tree.\n");
        return false;
    }
    context.tree = pointer_to(*handover_tree);
    if (build_handover_tree(context.tree, contents)) {
        if (leave_boot_services(image, request, &context, final_map_callback) == EFI_SUCCESS) return true;
        log_message(LOG_ERROR "ERROR: Exit boot services failed.\n");
    }
    release_pages(TREE_BUFFER_BYTES, *handover_tree);
    return false;
}

}  // namespace

EFI_STATUS exit_with_handover_tree(EFI_HANDLE image, uint32_t* handover_tree, uint64_t initrd_address,
                                   uint64_t initrd_size, const char* cmdline, const void* tree_to_copy,
                                   uint32_t tree_to_copy_size) {
    EFI_MEMORY_DESCRIPTOR* runtime_descs;
    EFI_MEMORY_DESCRIPTOR* final_map;
    uint32_t used_bytes;
    uint32_t entry_bytes;
    uint32_t entry_version;
    uint32_t map_key;
    uint32_t capacity_bytes;
    uint32_t runtime_count = 0;
    MemoryMapRequest request{&runtime_descs, &used_bytes, &entry_bytes, &entry_version, &map_key, &capacity_bytes};

    // This first map is fetched only for its buffer: once the final one has been read, nothing may be allocated.
    if (EFI_STATUS status = fetch_memory_map(request)) {
        return log_failure(status, LOG_ERROR "ERROR: Unable to retrieve UEFI memory map.\n");
    }
    log_message(LOG_INFO "Exiting boot services...\n");

    request.buffer = &final_map;
    const TreeContents contents{tree_to_copy, tree_to_copy_size, cmdline, initrd_address, initrd_size};
    FinalMapContext context{runtime_descs, &runtime_count, nullptr, capacity_bytes};
    if (!exit_with_tree_in_new_pages(image, handover_tree, contents, request, context)) {
        free_pool(runtime_descs);
        return EFI_LOAD_ERROR;
    }
    install_runtime_map(request, runtime_descs, runtime_count);
    return EFI_SUCCESS;
}
