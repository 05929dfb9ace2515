// The ARM branch filter of the .xz file format. The packer makes the targets of BL instructions absolute, so that calls
// to one function look alike; this makes them relative again.
#pragma once

#include <stdint.h>

#include "decompress/buffers.h"
#include "decompress/lzma2_state.h"

constexpr uint32_t ARM_FILTER_ID = 7;
constexpr uint32_t FILTER_HOLD_SIZE = 16;

struct BranchFilter {
    uint32_t filter_id;
    bool one_shot;
    uint32_t position;  // of the first byte not yet converted, within the Block's output
    // Bytes held back from the output, the converted ones first. A Block decoded in one shot holds none.
    uint32_t converted;
    uint32_t held;
    uint8_t hold_buf[FILTER_HOLD_SIZE];
};

// For each Block that names the filter.
void branch_filter_reset(BranchFilter& filter);

// As lzma2_decode_chunks, and converts the Block's output in place once all of it is there.
[[nodiscard]] DecodeResult branch_filter_step(BranchFilter& filter, Lzma2State& lzma2_state, DecodeBuffers& buffers);

// Converts the whole words of `bytes`, which lie at the filter's position, and returns how many bytes they cover.
uint32_t arm_branch_convert(const BranchFilter& filter, uint8_t* bytes, uint32_t size);

// Hands converted held bytes to the output, as far as there is room.
void emit_converted_bytes(BranchFilter& filter, DecodeBuffers& buffers);
