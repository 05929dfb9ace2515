#include "decompress/lzma.h"

#include "decompress/range_coder.h"
#include "runtime/arithmetic.h"
#include "runtime/word_access.h"

namespace {

// The state remembers the kinds of the last few symbols. Below LITERAL_STATES the last one was a literal.
constexpr uint32_t LITERAL_STATES = 7;
constexpr uint32_t STATE_LITERAL_MATCH = 7;
constexpr uint32_t STATE_LITERAL_LONG_REP = 8;
constexpr uint32_t STATE_LITERAL_SHORT_REP = 9;
constexpr uint32_t STATE_REPEATED_MATCH = 10;
constexpr uint32_t STATE_REPEATED_REP = 11;

// Where the three trees of a length model begin
constexpr uint32_t LOW_LENGTHS = 2;
constexpr uint32_t MID_LENGTHS = 10;
constexpr uint32_t HIGH_LENGTHS = 18;

// A slot gives a distance's top two bits and their place. The bits below come from a tree of the slot's own, or from
// FIRST_DIRECT_SLOT on uncoded but for the lowest ALIGN_BITS.
constexpr uint32_t SLOT_BITS = 6;
constexpr uint32_t FIRST_TREE_SLOT = 4;
constexpr uint32_t FIRST_DIRECT_SLOT = 14;
constexpr uint32_t ALIGN_BITS = 4;

// A literal coder is three trees: the plain one, and one for each value that a bit is expected to have.
constexpr uint32_t EXPECTING_0 = 0x100;
constexpr uint32_t EXPECTING_1 = 0x200;

// After a match the byte that would have continued it is a good guess, until the first bit that differs.
template <uint32_t BITS>
HOT_INLINE Probability* walk_matched_literal(BitReader& bits, Probability* node, uint32_t match_byte) {
    if constexpr (BITS == 0) {
        return node;
    } else {
        constexpr uint32_t weight = 1U << (BITS - 1);
        bool as_expected;
        if ((match_byte & weight) != 0) {
            as_expected = decode_bit(bits, node[EXPECTING_1 + weight]);
            if (as_expected) node += weight;
        } else {
            as_expected = !decode_bit(bits, node[EXPECTING_0 + weight]);
            if (!as_expected) node += weight;
        }
        return as_expected ? walk_matched_literal<BITS - 1>(bits, node, match_byte)
                           : walk_bit_tree<BITS - 1>(bits, node);
    }
}

HOT_INLINE uint32_t decode_match_length(BitReader& bits, LengthModel& model, uint32_t pos_state) {
    if (!decode_bit(bits, model.Choice)) return LOW_LENGTHS + decode_bit_tree<3>(bits, model.LowCoder[pos_state]);
    if (!decode_bit(bits, model.Choice2)) return MID_LENGTHS + decode_bit_tree<3>(bits, model.MidCoder[pos_state]);
    return HIGH_LENGTHS + decode_bit_tree<8>(bits, model.HighCoder);
}

// The distance of a new match, less one.
HOT_INLINE uint32_t decode_distance(BitReader& bits, LzmaModel& probs, uint32_t len) {
    const uint32_t dist_state = min(len - LOW_LENGTHS, DIST_STATES - 1);
    const uint32_t slot = decode_bit_tree<SLOT_BITS>(bits, probs.PosSlotDecoder[dist_state]);
    if (slot < FIRST_TREE_SLOT) return slot;

    const uint32_t top_bits = 2 | (slot & 1);
    const uint32_t low_bit_count = slot / 2 - 1;
    if (slot < FIRST_DIRECT_SLOT) {
        const uint32_t base = top_bits << low_bit_count;
        // A tree has no entry 0, so the slots' trees pack without a gap.
        return base + decode_reverse_bit_tree(bits, probs.PosDecoders + (base - slot) - 1, 1U << low_bit_count);
    }
    const uint32_t base = decode_direct_bits(bits, top_bits, low_bit_count - ALIGN_BITS) << ALIGN_BITS;
    return base + decode_reverse_bit_tree(bits, probs.AlignDecoder, 1U << ALIGN_BITS);
}

// Moves one of the three older distances to the front.
HOT_INLINE void promote_older_rep(BitReader& bits, Lzma2State& state, uint32_t lzma_state) {
    uint32_t distance = state.rep1;
    if (decode_bit(bits, state.probs.IsRepG1[lzma_state])) {
        distance = state.rep2;
        if (decode_bit(bits, state.probs.IsRepG2[lzma_state])) {
            distance = state.rep3;
            state.rep3 = state.rep2;
        }
        state.rep2 = state.rep1;
    }
    state.rep1 = state.rep0;
    state.rep0 = distance;
}

// Decodes a match or a rep: leaves its distance in rep0, moves the state on, and returns its length.
HOT_INLINE uint32_t decode_copy(BitReader& bits, Lzma2State& state, uint32_t& lzma_state, uint32_t pos_state) {
    LzmaModel& probs = state.probs;
    const bool after_literal = lzma_state < LITERAL_STATES;

    if (!decode_bit(bits, probs.IsRep[lzma_state])) {
        lzma_state = after_literal ? STATE_LITERAL_MATCH : STATE_REPEATED_MATCH;
        state.rep3 = state.rep2;
        state.rep2 = state.rep1;
        state.rep1 = state.rep0;
        const uint32_t len = decode_match_length(bits, probs.LenDecoder, pos_state);
        state.rep0 = decode_distance(bits, probs, len);
        return len;
    }

    if (decode_bit(bits, probs.IsRepG0[lzma_state])) {
        promote_older_rep(bits, state, lzma_state);
    } else if (!decode_bit(bits, probs.IsRep0Long[lzma_state][pos_state])) {
        lzma_state = after_literal ? STATE_LITERAL_SHORT_REP : STATE_REPEATED_REP;
        return 1;
    }
    lzma_state = after_literal ? STATE_LITERAL_LONG_REP : STATE_REPEATED_REP;
    return decode_match_length(bits, probs.RepLenDecoder, pos_state);
}

// Copies `count` bytes, at least one, from `rep0` + 1 bytes back and returns the last. Front to back, so that a short
// distance repeats.
HOT_INLINE uint32_t window_copy_match(uint8_t* to, uint32_t count, uint32_t rep0) {
    const uint8_t* from = to - rep0 - 1;
    uint8_t byte;
    for (; count > 4; count -= 4) {
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) *to++ = *from++;
    }
    do {
        *to++ = byte = *from++;
    } while (--count != 0);
    return byte;
}

}  // namespace

void range_decoder_reset(RangeDecoder& decoder) {
    decoder.range = UINT32_MAX;
    decoder.code = 0;
    decoder.priming_left = RC_PRIMING_BYTES;
}

void lzma_model_reset(Lzma2State& state) {
    state.lzma_state = 0;
    state.rep0 = state.rep1 = state.rep2 = state.rep3 = 0;
    auto* const pairs = reinterpret_cast<Word*>(&state.probs);
    for (uint32_t i = 0; i < PROB_COUNT / 2; ++i) pairs[i] = PROB_INIT << 16 | PROB_INIT;
    range_decoder_reset(state.range_decoder);
}

bool lzma_decode_symbols(Lzma2State& state) {
    RangeDecoder& decoder = state.range_decoder;
    LzmaWindow& window = state.window;

    BitReader bits{decoder.range, decoder.code, decoder.input + decoder.input_pos};
    const uint8_t* const input_stop = decoder.input + decoder.input_stop;
    uint32_t lzma_state = state.lzma_state;
    uint32_t pos = window.write_pos;
    uint32_t previous = window.filled != 0 ? window.base[pos - 1] : 0;
    const uint32_t context_shift = 8 - state.lc;
    const uint32_t context_mask = (state.lp_mask << 8 | 0xff) >> context_shift;

    while (pos < window.stop && bits.next <= input_stop) {
        const uint32_t pos_state = pos & state.pb_mask;

        if (!decode_bit(bits, state.probs.IsMatch[lzma_state][pos_state])) {
            Probability* const coder = state.probs.LitProbs[(pos << 8 | previous) >> context_shift & context_mask];
            if (lzma_state < LITERAL_STATES) {
                previous = decode_bit_tree<8>(bits, coder);
                lzma_state = lzma_state < 4 ? 0 : lzma_state - 3;
            } else {
                previous = static_cast<uint32_t>(walk_matched_literal<8>(bits, coder, window.base[pos - state.rep0 - 1]) - coder);
                lzma_state -= lzma_state < STATE_REPEATED_MATCH ? 3 : 6;
            }
            window.base[pos++] = static_cast<uint8_t>(previous);
            continue;
        }

        uint32_t len = decode_copy(bits, state, lzma_state, pos_state);
        if (state.rep0 >= pos || state.rep0 >= window.dict_size) return false;
        if (len > window.stop - pos) [[unlikely]] {
            state.len = len - (window.stop - pos);
            len = window.stop - pos;
        }
        previous = window_copy_match(window.base + pos, len, state.rep0);
        pos += len;
    }

    normalise_range(bits);
    decoder.range = bits.range;
    decoder.code = bits.code;
    decoder.input_pos = static_cast<uint32_t>(bits.next - decoder.input);
    state.lzma_state = lzma_state;
    window.filled = window.write_pos = pos;
    return true;
}
