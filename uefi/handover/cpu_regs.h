// The processor's state on both sides of the exit from boot services, so that the kernel can tell a firmware that
// broke the rules.
#pragma once

#include "uefi/firmware/types.h"

// What the kernel finds under CPU_REGS_CONFIG_TABLE_GUID. In HYP mode the control register is HSCTLR.
struct CpuRegsRecord {
    uint32_t cpsr_at_entry;
    uint32_t sctlr_at_entry;
    uint32_t cpsr_at_exit;
    uint32_t sctlr_at_exit;
};
static_assert(sizeof(CpuRegsRecord) == 16 && offsetof(CpuRegsRecord, cpsr_at_exit) == 8);

// Installs the record, and refuses a processor without LPAE. A failure is logged and leaves nothing behind.
[[nodiscard]] EFI_STATUS save_cpu_regs_at_start();

// Completes the record without calling the firmware.
void save_cpu_regs_after_exit();
