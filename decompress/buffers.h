// What every layer of the decompressor takes and gives.
#pragma once

#include <stdint.h>

// Input and output, with the positions that each step advances. dst + dst_len may wrap: never form that pointer.
struct DecodeBuffers {
    const uint8_t* src;
    uint32_t src_pos;
    uint32_t src_len;
    uint8_t* dst;
    uint32_t dst_pos;
    uint32_t dst_len;
};

inline uint32_t input_left(const DecodeBuffers& buffers) { return buffers.src_len - buffers.src_pos; }
inline uint32_t output_room(const DecodeBuffers& buffers) { return buffers.dst_len - buffers.dst_pos; }
inline const uint8_t* next_input(const DecodeBuffers& buffers) { return buffers.src + buffers.src_pos; }

// The caller has made sure that there is one.
inline uint8_t take_byte(DecodeBuffers& buffers) { return buffers.src[buffers.src_pos++]; }

enum DecodeResult : uint32_t {
    DECODE_MORE = 0,         // no error so far, but the input or the output room has run out
    DECODE_END = 1,          // what was being decoded is complete
    DECODE_NO_MEMORY = 3,    // the arena is too small
    DECODE_BAD_MAGIC = 5,    // not an .xz stream
    DECODE_UNSUPPORTED = 6,  // a check, filter or flag that this decoder does not have
    DECODE_CORRUPT = 7,      // invalid data, a failed check, or input that ends early
    DECODE_STALLED = 8,      // input is left but the output room is used up
};
