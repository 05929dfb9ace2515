#include "decompress/lzma2.h"

#include <string.h>

#include "decompress/lzma.h"
#include "runtime/arithmetic.h"

namespace {

// Control bytes. Each kind of LZMA chunk resets all that the kinds below it reset.
constexpr uint32_t CONTROL_END = 0x00;
constexpr uint32_t CONTROL_STORED_NEW_DICTIONARY = 0x01;
constexpr uint32_t CONTROL_STORED = 0x02;
constexpr uint32_t CONTROL_LZMA = 0x80;
constexpr uint32_t CONTROL_LZMA_NEW_STATE = 0xa0;
constexpr uint32_t CONTROL_LZMA_NEW_PROPERTIES = 0xc0;
constexpr uint32_t CONTROL_LZMA_NEW_DICTIONARY = 0xe0;
constexpr uint32_t CONTROL_SIZE_BITS = 0x1f;

// The properties byte is (pb * 5 + lp) * 9 + lc.
constexpr uint32_t LP_WEIGHT = 9;
constexpr uint32_t PB_WEIGHT = 5 * LP_WEIGHT;
constexpr uint32_t LARGEST_PROPERTIES = 224;
constexpr uint32_t LARGEST_LC_PLUS_LP = 4;

// How a step ends. All but the last end the call too, with that result.
enum class Progress : uint32_t { NEEDS_MORE = DECODE_MORE, BLOCK_END = DECODE_END, CORRUPT = DECODE_CORRUPT, GO_ON };

Progress go_to(Lzma2State& state, ChunkStep step) {
    state.chunk_step = step;
    return Progress::GO_ON;
}

// Chunk headers

void reset_dictionary(Lzma2State& state, const DecodeBuffers& buffers) {
    LzmaWindow& window = state.window;
    window.base = buffers.dst + buffers.dst_pos;
    window.capacity = output_room(buffers);
    window.flushed = window.write_pos = window.filled = window.stop = 0;
    state.dict_reset_due = false;
    state.props_due = true;
}

Progress read_control(Lzma2State& state, DecodeBuffers& buffers) {
    const uint32_t control = take_byte(buffers);
    if (control == CONTROL_END) return Progress::BLOCK_END;

    if (control == CONTROL_STORED_NEW_DICTIONARY || control >= CONTROL_LZMA_NEW_DICTIONARY) {
        reset_dictionary(state, buffers);
    }
    if (state.dict_reset_due) return Progress::CORRUPT;

    if (control < CONTROL_LZMA) {
        if (control > CONTROL_STORED) return Progress::CORRUPT;
        state.chunk_next_step = CHUNK_STORED_COPY;
        return go_to(state, CHUNK_CSIZE_HIGH);
    }

    if (control >= CONTROL_LZMA_NEW_PROPERTIES) {
        state.props_due = false;
        state.chunk_next_step = CHUNK_PROPERTIES;
    } else {
        if (state.props_due) return Progress::CORRUPT;
        if (control >= CONTROL_LZMA_NEW_STATE) lzma_model_reset(state);
        state.chunk_next_step = CHUNK_RC_INIT;
    }
    state.chunk_uncompressed = (control & CONTROL_SIZE_BITS) << 16;
    return go_to(state, CHUNK_USIZE_HIGH);
}

Progress prime_range_decoder(Lzma2State& state, DecodeBuffers& buffers) {
    if (state.chunk_compressed < RC_PRIMING_BYTES) return Progress::CORRUPT;
    for (RangeDecoder& decoder = state.range_decoder; decoder.priming_left != 0; --decoder.priming_left) {
        if (input_left(buffers) == 0) return Progress::NEEDS_MORE;
        decoder.code = decoder.code << 8 | take_byte(buffers);
    }
    state.chunk_compressed -= RC_PRIMING_BYTES;
    return go_to(state, CHUNK_LZMA_DATA);
}

Progress read_properties(Lzma2State& state, DecodeBuffers& buffers) {
    uint32_t lc = take_byte(buffers);
    if (lc > LARGEST_PROPERTIES) return Progress::CORRUPT;
    uint32_t pb = 0;
    uint32_t lp = 0;
    for (; lc >= PB_WEIGHT; lc -= PB_WEIGHT) ++pb;
    for (; lc >= LP_WEIGHT; lc -= LP_WEIGHT) ++lp;
    if (lc + lp > LARGEST_LC_PLUS_LP) return Progress::CORRUPT;

    state.pb_mask = (1U << pb) - 1;
    state.lp_mask = (1U << lp) - 1;
    state.lc = lc;
    lzma_model_reset(state);
    state.chunk_step = CHUNK_RC_INIT;
    return prime_range_decoder(state, buffers);
}

// Chunk data

// Counts what the window has gained into the output, where the bytes already are.
uint32_t flush_window(LzmaWindow& window, DecodeBuffers& buffers) {
    const uint32_t produced = window.write_pos - window.flushed;
    window.flushed = window.write_pos;
    buffers.dst_pos += produced;
    return produced;
}

Progress copy_stored_bytes(Lzma2State& state, DecodeBuffers& buffers) {
    LzmaWindow& window = state.window;
    const uint32_t count = min(output_room(buffers), input_left(buffers), state.chunk_compressed);
    memmove(window.base + window.write_pos, next_input(buffers), count);
    buffers.src_pos += count;
    window.filled = window.write_pos += count;
    flush_window(window, buffers);

    state.chunk_compressed -= count;
    return state.chunk_compressed != 0 ? Progress::NEEDS_MORE : go_to(state, CHUNK_CONTROL);
}

// Runs the symbol loop over `input`, of which it may consume `available` bytes; input_pos then says how many it did.
bool decode_span(Lzma2State& state, const uint8_t* input, uint32_t input_stop, uint32_t available) {
    RangeDecoder& decoder = state.range_decoder;
    decoder.input = input;
    decoder.input_pos = 0;
    decoder.input_stop = input_stop;
    if (!lzma_decode_symbols(state) || decoder.input_pos > available) return false;
    state.chunk_compressed -= decoder.input_pos;
    return true;
}

// Decodes from the caller's input for as long as the margin lasts, and moves what is then left of the chunk to
// hold_buf.
bool decode_in_place(Lzma2State& state, DecodeBuffers& buffers) {
    if (input_left(buffers) >= SYMBOL_LOOP_MARGIN) {
        const uint32_t input_stop = min(state.chunk_compressed, input_left(buffers) - SYMBOL_LOOP_MARGIN);
        if (!decode_span(state, next_input(buffers), input_stop, state.chunk_compressed)) return false;
        buffers.src_pos += state.range_decoder.input_pos;
    }
    if (input_left(buffers) < SYMBOL_LOOP_MARGIN) {
        state.hold_size = min(input_left(buffers), state.chunk_compressed);
        memcpy(state.hold_buf, next_input(buffers), state.hold_size);
        buffers.src_pos += state.hold_size;
    }
    return true;
}

// Decodes from hold_buf, topped up from the input. Behind the chunk's last byte, zeros stand in for the margin.
bool decode_held_bytes(Lzma2State& state, DecodeBuffers& buffers) {
    const uint32_t held = state.hold_size;
    const uint32_t total = min(LZMA_HOLD_SIZE - SYMBOL_LOOP_MARGIN, state.chunk_compressed, held + input_left(buffers));
    memcpy(state.hold_buf + held, next_input(buffers), total - held);

    const bool holds_chunk_end = total == state.chunk_compressed;
    if (holds_chunk_end) {
        memset(state.hold_buf + total, 0, LZMA_HOLD_SIZE - total);
    } else if (total < SYMBOL_LOOP_MARGIN) {
        state.hold_size = total;
        buffers.src_pos += total - held;
        return true;
    }
    if (!decode_span(state, state.hold_buf, holds_chunk_end ? total : total - SYMBOL_LOOP_MARGIN, total)) return false;

    const uint32_t consumed = state.range_decoder.input_pos;
    if (consumed < held) {
        state.hold_size = held - consumed;
        memmove(state.hold_buf, state.hold_buf + consumed, state.hold_size);
        return true;
    }
    state.hold_size = 0;
    buffers.src_pos += consumed - held;
    return decode_in_place(state, buffers);
}

Progress decode_lzma_pass(Lzma2State& state, DecodeBuffers& buffers) {
    LzmaWindow& window = state.window;
    window.stop = window.write_pos + min(window.capacity - window.write_pos, state.chunk_uncompressed);

    const bool from_hold_buf = state.hold_size != 0 || state.chunk_compressed == 0;
    if (!(from_hold_buf ? decode_held_bytes(state, buffers) : decode_in_place(state, buffers)))
        return Progress::CORRUPT;
    state.chunk_uncompressed -= flush_window(window, buffers);

    if (state.chunk_uncompressed == 0) {
        if (state.chunk_compressed != 0 || state.len != 0 || state.range_decoder.code != 0) return Progress::CORRUPT;
        range_decoder_reset(state.range_decoder);
        return go_to(state, CHUNK_CONTROL);
    }
    const bool starved = input_left(buffers) == 0 && state.hold_size < state.chunk_compressed;
    return starved || output_room(buffers) == 0 ? Progress::NEEDS_MORE : Progress::GO_ON;
}

Progress run_step(Lzma2State& state, DecodeBuffers& buffers) {
    // Only LZMA data can go on without input, from hold_buf.
    if (input_left(buffers) == 0 && state.chunk_step != CHUNK_LZMA_DATA) return Progress::NEEDS_MORE;

    // The sizes are big-endian, and stored less one.
    switch (state.chunk_step) {
        case CHUNK_CONTROL: return read_control(state, buffers);
        case CHUNK_USIZE_HIGH:
            state.chunk_uncompressed += uint32_t{take_byte(buffers)} << 8;
            return go_to(state, CHUNK_USIZE_LOW);
        case CHUNK_USIZE_LOW:
            state.chunk_uncompressed += take_byte(buffers) + 1U;
            return go_to(state, CHUNK_CSIZE_HIGH);
        case CHUNK_CSIZE_HIGH:
            state.chunk_compressed = uint32_t{take_byte(buffers)} << 8;
            return go_to(state, CHUNK_CSIZE_LOW);
        case CHUNK_CSIZE_LOW:
            state.chunk_compressed += take_byte(buffers) + 1U;
            return go_to(state, state.chunk_next_step);
        case CHUNK_PROPERTIES: return read_properties(state, buffers);
        case CHUNK_RC_INIT: return prime_range_decoder(state, buffers);
        case CHUNK_LZMA_DATA: return decode_lzma_pass(state, buffers);
        case CHUNK_STORED_COPY: return copy_stored_bytes(state, buffers);
    }
    return Progress::CORRUPT;
}

}  // namespace

void lzma2_start_block(Lzma2State& state, uint32_t dict_size) {
    state.window.dict_size = dict_size;
    state.chunk_step = CHUNK_CONTROL;
    state.dict_reset_due = true;
    state.hold_size = 0;
    state.len = 0;
}

DecodeResult lzma2_decode_chunks(Lzma2State& state, DecodeBuffers& buffers) {
    Progress progress = Progress::GO_ON;
    while (progress == Progress::GO_ON) progress = run_step(state, buffers);
    return static_cast<DecodeResult>(progress);
}
