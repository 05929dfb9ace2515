#pragma once

#include "uefi/firmware/types.h"

// What the kernel finds under MEMRESERVE_CONFIG_TABLE_GUID: the head of a list that it extends itself.
struct MemreserveBlock {
    uint32_t capacity;
    uint32_t used;
    uint64_t next;  // physical address of the next block, 0 for none
};
static_assert(sizeof(MemreserveBlock) == 16 && offsetof(MemreserveBlock, next) == 8);

// Installs an empty block. A failure is only logged.
void publish_memreserve_block();
