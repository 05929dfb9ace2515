// The LZMA layer: literals and matches, from range-coded bits to bytes in the window.
#pragma once

#include "decompress/lzma2_state.h"

// Readies the range decoder for a chunk's priming bytes.
void range_decoder_reset(RangeDecoder& decoder);

// Forgets all that the model has learnt, and resets the range decoder. The properties stay.
void lzma_model_reset(Lzma2State& state);

// Decodes symbols until the window's stop is reached or input_stop is passed; false if a distance is invalid.
// Input is read unchecked: the caller guarantees SYMBOL_LOOP_MARGIN readable bytes from input_stop on.
[[nodiscard]] bool lzma_decode_symbols(Lzma2State& state);
