#include "uefi/handover/cpu_regs.h"

#include "uefi/console/log.h"
#include "uefi/firmware/firmware.h"
#include "uefi/firmware/processor.h"

namespace {

// The values of ID_MMFR0's VMSA field that include the long-descriptor format. The field is signed.
constexpr uint32_t FIRST_VMSA_WITH_LPAE = 5;
constexpr uint32_t LAST_VMSA_WITH_LPAE = 7;

CpuRegsRecord* cpu_regs_table = nullptr;

bool is_hyp_mode(uint32_t cpsr) { return (cpsr & MODE_MASK) == MODE_HYP; }

uint32_t read_control_register(uint32_t cpsr) { return is_hyp_mode(cpsr) ? read_hsctlr() : read_sctlr(); }

bool has_lpae() {
    const uint32_t vmsa = read_id_mmfr0() & ID_MMFR0_VMSA;
    return vmsa >= FIRST_VMSA_WITH_LPAE && vmsa <= LAST_VMSA_WITH_LPAE;
}

}  // namespace

EFI_STATUS save_cpu_regs_at_start() {
    const uint32_t cpsr = read_cpsr();
    const uint32_t control = read_control_register(cpsr);
    log_message(LOG_INFO "Entering in %s mode with MMU %sabled\n", is_hyp_mode(cpsr) ? "HYP" : "SVC",
                (control & SCTLR_M) != 0 ? "en" : "dis");

    if (EFI_STATUS status = allocate_pool(EfiLoaderData, sizeof(CpuRegsRecord), untyped(&cpu_regs_table))) {
        return log_failure(status, LOG_ERROR "ERROR: allocate_pool() failed\n");
    }
    cpu_regs_table->cpsr_at_entry = cpsr;
    cpu_regs_table->sctlr_at_entry = control;
    if (EFI_STATUS status = install_vendor_table(CPU_REGS_CONFIG_TABLE_GUID, cpu_regs_table)) {
        log_message(LOG_ERROR "ERROR: install_configuration_table() failed\n");
        free_pool(cpu_regs_table);
        return status;
    }

    if (has_lpae()) return EFI_SUCCESS;
    log_message(LOG_ERROR "ERROR: This LPAE kernel is not supported by your CPU\n");
    withdraw_vendor_table(CPU_REGS_CONFIG_TABLE_GUID, cpu_regs_table);
    return EFI_UNSUPPORTED;
}

void save_cpu_regs_after_exit() {
    cpu_regs_table->cpsr_at_exit = read_cpsr();
    cpu_regs_table->sctlr_at_exit = read_control_register(cpu_regs_table->cpsr_at_exit);
}
