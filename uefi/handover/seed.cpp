#include "uefi/handover/seed.h"

#include <string.h>

#include "runtime/byte_order.h"
#include "uefi/console/log.h"
#include "uefi/firmware/firmware.h"

namespace {

uint8_t* seed_bytes(void* table) { return static_cast<uint8_t*>(table) + sizeof(SeedTable); }

// An earlier stage's table may lie at any alignment.
uint32_t bytes_to_carry(const void* previous) {
    const uint32_t length = previous != nullptr ? load_le32(static_cast<const uint8_t*>(previous)) : 0;
    return length <= SEED_CARRY_MAX ? length : 0;
}

EFI_STATUS fill_and_install(EFI_RNG_PROTOCOL* rng, SeedTable* table, void* previous, uint32_t carried) {
    EFI_STATUS status = rng->GetRNG(rng, &EFI_RNG_ALGORITHM_RAW, SEED_FRESH_BYTES, seed_bytes(table));
    if (status == EFI_UNSUPPORTED) status = rng->GetRNG(rng, nullptr, SEED_FRESH_BYTES, seed_bytes(table));
    if (status != EFI_SUCCESS) return status;

    table->length = SEED_FRESH_BYTES + carried;
    if (carried != 0) memcpy(seed_bytes(table) + SEED_FRESH_BYTES, seed_bytes(previous), carried);
    return install_vendor_table(SEED_CONFIG_TABLE_GUID, table);
}

EFI_STATUS warn(EFI_STATUS status, const char* message, const void* previous) {
    log_message(message);
    if (previous != nullptr) log_message(LOG_WARNING "WARNING: Retaining bootloader-supplied seed only");
    return status;
}

}  // namespace

// No seed byte may stay behind in freed memory.
EFI_STATUS publish_random_seed() {
    EFI_RNG_PROTOCOL* rng;
    if (EFI_STATUS status = locate_protocol(EFI_RNG_PROTOCOL_GUID, untyped(&rng))) return status;

    void* const previous = lookup_vendor_table(SEED_CONFIG_TABLE_GUID);
    const uint32_t carried = bytes_to_carry(previous);
    const UINTN table_bytes = sizeof(SeedTable) + SEED_FRESH_BYTES + carried;
    SeedTable* table;
    if (EFI_STATUS status = allocate_pool(EfiACPIReclaimMemory, table_bytes, untyped(&table))) {
        return warn(status, LOG_WARNING "WARNING: Failed to allocate memory for RNG seed.\n", previous);
    }
    if (EFI_STATUS status = fill_and_install(rng, table, previous, carried)) {
        memset(table, 0, table_bytes);
        free_pool(table);
        return warn(status, LOG_WARNING "WARNING: Failed to obtain seed from EFI_RNG_PROTOCOL\n", previous);
    }

    if (carried != 0) {
        memset(seed_bytes(previous), 0, carried);
        free_pool(previous);
    }
    return EFI_SUCCESS;
}

EFI_STATUS read_firmware_rng(uint32_t count, uint8_t* bytes) {
    EFI_RNG_PROTOCOL* rng;
    if (EFI_STATUS status = locate_protocol(EFI_RNG_PROTOCOL_GUID, untyped(&rng))) return status;
    return rng->GetRNG(rng, nullptr, count, bytes);
}
