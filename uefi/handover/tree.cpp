#include "uefi/handover/tree.h"

#include <libfdt.h>
#include <string.h>

#include "uefi/console/log.h"
#include "uefi/firmware/firmware.h"

namespace {

constexpr int ROOT = 0;
constexpr uint32_t EMPTY_TREE_CELLS = 2;

// A node, and how its properties are written: with fdt_setprop, or with fdt_setprop_inplace.
struct NodeWriter {
    void* tree;
    int node;
    int (*set)(void* tree, int node, const char* name, const void* value, int length);
};

bool set_number(const NodeWriter& writer, const char* name, int length, uint64_t value) {
    uint8_t bytes[sizeof value];
    for (int at = length - 1; at >= 0; --at, value >>= 8) bytes[at] = static_cast<uint8_t>(value);
    return writer.set(writer.tree, writer.node, name, bytes, length) == 0;
}

bool set_u32(const NodeWriter& writer, const char* name, uint32_t value) { return set_number(writer, name, 4, value); }
bool set_u64(const NodeWriter& writer, const char* name, uint64_t value) { return set_number(writer, name, 8, value); }

bool set_memory_map(const NodeWriter& chosen, uint64_t start, uint32_t size, uint32_t entry_bytes, uint32_t version) {
    return set_u64(chosen, "tavro,uefi-mmap-start", start) && set_u32(chosen, "tavro,uefi-mmap-size", size) &&
           set_u32(chosen, "tavro,uefi-mmap-desc-size", entry_bytes) &&
           set_u32(chosen, "tavro,uefi-mmap-desc-ver", version);
}

bool create_empty_tree(void* tree) {
    if (fdt_create_empty_tree(tree, TREE_BUFFER_BYTES) != 0) return false;
    const NodeWriter root{tree, fdt_path_offset(tree, "/"), fdt_setprop};
    set_u32(root, "#address-cells", EMPTY_TREE_CELLS);
    set_u32(root, "#size-cells", EMPTY_TREE_CELLS);
    return true;
}

bool copy_tree(void* tree, const void* source, uint32_t source_size) {
    if (fdt_check_header(source) != 0) {
        log_message(LOG_ERROR "ERROR: Device Tree header not valid!\n");
        return false;
    }
    if (source_size != 0 && source_size < tree_size(source)) {
        log_message(LOG_ERROR "ERROR: Truncated device tree! foo!\n");
        return false;
    }
    // If the reservation block never ends, fdt_open_into takes the error for a count and moves memory by a wild length.
    return fdt_num_mem_rsv(source) >= 0 && fdt_open_into(source, tree, TREE_BUFFER_BYTES) == 0;
}

// Under UEFI the memory map alone says what is reserved.
void remove_reservations(void* tree) {
    for (int count = fdt_num_mem_rsv(tree); count > 0; --count) fdt_del_mem_rsv(tree, count - 1);
}

bool set_command_line(const NodeWriter& chosen, const char* cmdline) {
    if (cmdline == nullptr || *cmdline == '\0') return true;
    return fdt_setprop(chosen.tree, chosen.node, "bootargs", cmdline, static_cast<int>(strlen(cmdline) + 1)) == 0;
}

bool set_initrd(const NodeWriter& chosen, uint64_t address, uint64_t size) {
    return size == 0 ||
           (set_u64(chosen, "tavro,initrd-start", address) && set_u64(chosen, "tavro,initrd-end", address + size));
}

// A node's offset holds while only its own properties change.
bool fill_chosen(void* tree, const TreeContents& contents) {
    NodeWriter chosen{tree, fdt_subnode_offset(tree, ROOT, "chosen"), fdt_setprop};
    if (chosen.node < 0) chosen.node = fdt_add_subnode(tree, ROOT, "chosen");
    return chosen.node >= 0 && set_command_line(chosen, contents.cmdline) &&
           set_initrd(chosen, contents.initrd_address, contents.initrd_size) &&
           set_u64(chosen, "tavro,uefi-system-table", address_of(firmware_systab)) &&
           set_memory_map(chosen, UINT64_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX);
}

}  // namespace

const void* tree_from_config_table(uint32_t* size) {
    const void* const tree = lookup_vendor_table(EFI_DTB_TABLE_GUID);
    if (tree == nullptr) return nullptr;
    if (fdt_check_header(tree) != 0) {
        log_message(LOG_ERROR "ERROR: Invalid header detected on UEFI supplied FDT, ignoring ...\n");
        return nullptr;
    }
    *size = tree_size(tree);
    return tree;
}

bool build_handover_tree(void* tree, const TreeContents& contents) {
    if (contents.source != nullptr ? copy_tree(tree, contents.source, contents.source_size) : create_empty_tree(tree)) {
        remove_reservations(tree);
        if (fill_chosen(tree, contents)) {
            fdt_pack(tree);
            return true;
        }
    }
    log_message(LOG_ERROR "ERROR: Unable to construct new device tree.\n");
    return false;
}

bool record_memory_map(void* tree, const MemoryMapRequest& map) {
    const NodeWriter chosen{tree, fdt_path_offset(tree, "/chosen"), fdt_setprop_inplace};
    return chosen.node >= 0 &&
           set_memory_map(chosen, address_of(*map.buffer), *map.used_bytes, *map.entry_bytes, *map.entry_version);
}

uint32_t tree_size(const void* tree) { return fdt_totalsize(tree); }
