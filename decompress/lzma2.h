// The LZMA2 layer: chunk headers, resets and stored chunks, and the input margin that the symbol loop relies on.
#pragma once

#include <stdint.h>

#include "decompress/buffers.h"
#include "decompress/lzma2_state.h"

void lzma2_start_block(Lzma2State& state, uint32_t dict_size);

// Decodes chunks into the output. Gives DECODE_END behind the end marker, DECODE_MORE when the input or the output room
// is used up, or DECODE_CORRUPT.
[[nodiscard]] DecodeResult lzma2_decode_chunks(Lzma2State& state, DecodeBuffers& buffers);
