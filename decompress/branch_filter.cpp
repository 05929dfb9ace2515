#include "decompress/branch_filter.h"

#include <string.h>

#include "decompress/lzma2.h"
#include "runtime/arithmetic.h"
#include "runtime/byte_order.h"

namespace {

constexpr uint32_t INSTRUCTION_BYTES = 4;
constexpr uint32_t PC_AHEAD = 8;            // a branch counts from its own address plus this
constexpr uint8_t UNCONDITIONAL_BL = 0xeb;  // the top byte; the three below it are the target, in words

// Byte by byte, since a Block's output may start at any address.
void make_relative(uint8_t* instruction, uint32_t position) {
    const uint32_t target = load_le16(instruction) | uint32_t{instruction[2]} << 16;
    const uint32_t offset = (target * INSTRUCTION_BYTES - (position + PC_AHEAD)) / INSTRUCTION_BYTES;
    instruction[0] = static_cast<uint8_t>(offset);
    instruction[1] = static_cast<uint8_t>(offset >> 8);
    instruction[2] = static_cast<uint8_t>(offset >> 16);
}

}  // namespace

void branch_filter_reset(BranchFilter& filter) {
    filter.filter_id = ARM_FILTER_ID;
    filter.position = filter.converted = filter.held = 0;
}

DecodeResult branch_filter_step(BranchFilter& filter, Lzma2State& lzma2_state, DecodeBuffers& buffers) {
    const uint32_t start = buffers.dst_pos;
    const DecodeResult result = lzma2_decode_chunks(lzma2_state, buffers);
    // Not earlier: until the Block ends, its unconverted output is the dictionary.
    if (result == DECODE_END)
        filter.position += arm_branch_convert(filter, buffers.dst + start, buffers.dst_pos - start);
    return result;
}

uint32_t arm_branch_convert(const BranchFilter& filter, uint8_t* bytes, uint32_t size) {
    const uint32_t covered = align_down(size, INSTRUCTION_BYTES);
    const uint32_t position = filter.position;
    for (uint32_t at = 0; at != covered; at += INSTRUCTION_BYTES) {
        if (bytes[at + 3] == UNCONDITIONAL_BL) [[unlikely]]
            make_relative(bytes + at, position + at);
    }
    return covered;
}

void emit_converted_bytes(BranchFilter& filter, DecodeBuffers& buffers) {
    const uint32_t count = min(filter.converted, output_room(buffers));
    memcpy(buffers.dst + buffers.dst_pos, filter.hold_buf, count);
    buffers.dst_pos += count;
    filter.converted -= count;
    filter.held -= count;
    memmove(filter.hold_buf, filter.hold_buf + count, filter.held);
}
