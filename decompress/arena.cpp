#include "decompress/arena.h"

#include "image/address_table.h"
#include "runtime/arithmetic.h"

void* arena_alloc(int32_t size) {
    if (size < 0) return nullptr;

    uintptr_t& cursor = *GOT.arena_cursor;
    const uintptr_t block = align_up(cursor != 0 ? cursor : *GOT.arena_start, ARENA_ALIGN);
    cursor = block + static_cast<uintptr_t>(size);
    if (cursor >= *GOT.arena_end) return nullptr;

    ++*GOT.arena_live_count;
    return reinterpret_cast<void*>(block);
}

void arena_release(void* /*block*/) {
    if (--*GOT.arena_live_count == 0) *GOT.arena_cursor = *GOT.arena_start;
}
