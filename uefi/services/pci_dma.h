#pragma once

// Stops bus-master DMA from behind every PCI bridge, so that no device can write to memory while the kernel starts.
// Does what it can, and never stops the boot.
void quiesce_pci_dma();
