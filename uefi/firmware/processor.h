// The processor's registers, as the firmware has set them up.
#pragma once

#include <stdint.h>

constexpr uint32_t MODE_MASK = 0x1f;
constexpr uint32_t MODE_HYP = 0x1a;
constexpr uint32_t SCTLR_M = 1;
constexpr uint32_t ID_MMFR0_VMSA = 0xf;

extern "C" {
uint32_t read_cpsr();
uint32_t read_sctlr();
uint32_t read_hsctlr();  // in HYP mode only
uint32_t read_id_mmfr0();
}
