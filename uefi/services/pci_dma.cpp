#include "uefi/services/pci_dma.h"

#include "uefi/console/log.h"
#include "uefi/firmware/firmware.h"

namespace {

// Registers of the PCI configuration space, and their values
constexpr uint32_t PCI_COMMAND = 0x04;
constexpr uint16_t COMMAND_BUS_MASTER = 0x0004;
constexpr uint32_t PCI_CLASS = 0x0a;
constexpr uint16_t CLASS_VGA_DISPLAY = 0x0300;
constexpr uint16_t CLASS_PCI_BRIDGE = 0x0604;

EFI_PCI_IO_PROTOCOL* pci_device(EFI_HANDLE handle) {
    EFI_PCI_IO_PROTOCOL* pci;
    return handle_protocol(handle, EFI_PCI_IO_PROTOCOL_GUID, untyped(&pci)) == EFI_SUCCESS ? pci : nullptr;
}

bool read_register(EFI_PCI_IO_PROTOCOL* pci, uint32_t offset, uint16_t* value) {
    return pci->Pci.Read(pci, EfiPciIoWidthUint16, offset, 1, value) == EFI_SUCCESS;
}

// A display keeps its driver, because the framebuffer may depend on it.
void disconnect_if_behind_bridge(EFI_HANDLE handle) {
    EFI_PCI_IO_PROTOCOL* const pci = pci_device(handle);
    UINTN segment, bus, device, function;
    if (pci == nullptr || pci->GetLocation(pci, &segment, &bus, &device, &function) != EFI_SUCCESS || bus == 0) return;

    uint16_t device_class;
    if (!read_register(pci, PCI_CLASS, &device_class) || device_class == CLASS_VGA_DISPLAY) return;
    boot_services().DisconnectController(handle, nullptr, nullptr);
}

void stop_bus_master_if_bridge(EFI_HANDLE handle) {
    EFI_PCI_IO_PROTOCOL* const pci = pci_device(handle);
    uint16_t device_class;
    if (pci == nullptr || !read_register(pci, PCI_CLASS, &device_class) || device_class != CLASS_PCI_BRIDGE) return;

    uint16_t command;
    if (!read_register(pci, PCI_COMMAND, &command) || (command & COMMAND_BUS_MASTER) == 0) return;
    command ^= COMMAND_BUS_MASTER;
    if (pci->Pci.Write(pci, EfiPciIoWidthUint16, PCI_COMMAND, 1, &command) != EFI_SUCCESS) {
        log_message(LOG_ERROR "ERROR: Failed to disable PCI busmastering\n");
    }
}

void report_failed_search() { log_message(LOG_ERROR "ERROR: Failed to locate PCI I/O handles'\n"); }

// Drivers first: one that loses its DMA while it is still running may hang the firmware.
void quiesce_devices(EFI_HANDLE* handles, UINTN bytes) {
    if (locate_handles(EFI_PCI_IO_PROTOCOL_GUID, &bytes, handles) != EFI_SUCCESS) return report_failed_search();
    const size_t count = bytes / sizeof(EFI_HANDLE);
    for (size_t i = 0; i < count; ++i) disconnect_if_behind_bridge(handles[i]);
    for (size_t i = 0; i < count; ++i) stop_bus_master_if_bridge(handles[i]);
}

}  // namespace

void quiesce_pci_dma() {
    UINTN bytes = 0;
    const EFI_STATUS status = locate_handles(EFI_PCI_IO_PROTOCOL_GUID, &bytes, nullptr);
    if (status == EFI_SUCCESS || status == EFI_NOT_FOUND) return;
    if (status != EFI_BUFFER_TOO_SMALL) return report_failed_search();

    EFI_HANDLE* handles;
    if (allocate_pool(EfiLoaderData, bytes, untyped(&handles)) != EFI_SUCCESS) {
        log_message(LOG_ERROR "ERROR: Failed to allocate memory for 'pci_handle'\n");
        return;
    }
    quiesce_devices(handles, bytes);
    free_pool(handles);
}
