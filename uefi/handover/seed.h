// Random bytes for the kernel.
#pragma once

#include "uefi/firmware/types.h"

constexpr uint32_t SEED_FRESH_BYTES = 32;
constexpr uint32_t SEED_CARRY_MAX = 512;

// What the kernel finds under SEED_CONFIG_TABLE_GUID. That many bytes follow it: the fresh ones, then the carried ones.
struct SeedTable {
    uint32_t length;
};
static_assert(sizeof(SeedTable) == 4);

// Installs a fresh seed. An earlier boot stage's, of at most SEED_CARRY_MAX bytes, is carried over, wiped and freed;
// on any failure it stays as it is.
EFI_STATUS publish_random_seed();

// Bytes from the firmware's default algorithm.
[[nodiscard]] EFI_STATUS read_firmware_rng(uint32_t count, uint8_t* bytes);
