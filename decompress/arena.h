// The DecompressionArena, the decompressor's only memory: a bump allocator over the region that the unpack driver
// lends it. Its four words are reached through the address table.
#pragma once

#include <stdint.h>

// Blocks are aligned to this and no more, so the records that live in the arena are packed to it.
constexpr uint32_t ARENA_ALIGN = 4;

// The next `size` bytes, not cleared, or null. After a block has not fitted, none fits until all are released.
[[nodiscard]] void* arena_alloc(int32_t size);

// Memory is reused only once every block has been released.
void arena_release(void* block);
