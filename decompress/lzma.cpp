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
constexpr uint32_t STATE_AGE = 3;  // how far a literal moves the state down

// Where the three trees of a length model begin
constexpr uint32_t LOW_LENGTHS = 2;
constexpr uint32_t MID_LENGTHS = LOW_LENGTHS + SHORT_LENGTHS;
constexpr uint32_t HIGH_LENGTHS = MID_LENGTHS + SHORT_LENGTHS;

// A slot gives a distance's top two bits and their place. The bits below come from a tree of the slot's own, or from
// FIRST_DIRECT_SLOT on uncoded but for the lowest ALIGN_BITS.
constexpr uint32_t FIRST_TREE_SLOT = 4;
constexpr uint32_t FIRST_DIRECT_SLOT = 14;
constexpr uint32_t ALIGN_BITS = 4;

// A literal coder is three trees: the plain one, and one for each value that a bit is expected to have.
constexpr uint32_t LITERAL_BITS = 8;
constexpr uint32_t LITERAL_TREE = 1U << LITERAL_BITS;

// From this length on, a match that lies a whole number of words back, as those in code do, is worth copying by words.
constexpr uint32_t WORD_COPY_LENGTH = HIGH_LENGTHS;

// After a match, the byte that would have continued it is a good guess until the first bit that differs. Decodes up to
// that bit, and returns how many are left.
HOT_INLINE uint32_t walk_matched_bits(BitReader& bits, Probability*& node, uint32_t match_byte) {
    const Probability* const guess = node + match_byte;
#pragma GCC unroll 8
    for (uint32_t level = LITERAL_BITS; level != 0; --level) {
        const uint32_t weight = 1U << (level - 1);
        const uint32_t expected_bit = (match_byte & weight) / weight;
        decode_tree_bit(bits, node, node + LITERAL_TREE * (1 + expected_bit), weight);
        // The bits still to come can take the walk less than `weight` further.
        const uintptr_t to_guess = reinterpret_cast<uintptr_t>(guess) - reinterpret_cast<uintptr_t>(node);
        if (to_guess >= weight * sizeof *node) return level - 1;
    }
    return 0;
}

// The last `count` bits of a literal.
HOT_INLINE void walk_plain_bits(BitReader& bits, Probability*& node, uint32_t count) {
    switch (count) {
        case 8: decode_tree_bit(bits, node, node, 128); [[fallthrough]];
        case 7: decode_tree_bit(bits, node, node, 64); [[fallthrough]];
        case 6: decode_tree_bit(bits, node, node, 32); [[fallthrough]];
        case 5: decode_tree_bit(bits, node, node, 16); [[fallthrough]];
        case 4: decode_tree_bit(bits, node, node, 8); [[fallthrough]];
        case 3: decode_tree_bit(bits, node, node, 4); [[fallthrough]];
        case 2: decode_tree_bit(bits, node, node, 2); [[fallthrough]];
        case 1: decode_tree_bit(bits, node, node, 1); [[fallthrough]];
        default: break;
    }
}

// Decodes the byte for window position `pos`, and moves the state on.
HOT_INLINE uint32_t decode_literal(BitReader& bits, Probability* coder, uint32_t& lzma_state, const Lzma2State& state,
                                   uint32_t pos) {
    Probability* node = coder;
    uint32_t plain_bits = LITERAL_BITS;
    if (lzma_state < LITERAL_STATES) {
        lzma_state = max(lzma_state, STATE_AGE) - STATE_AGE;
    } else {
        lzma_state -= lzma_state < STATE_REPEATED_MATCH ? STATE_AGE : 2 * STATE_AGE;
        plain_bits = walk_matched_bits(bits, node, state.window.base[pos - state.rep0 - 1]);
    }
    walk_plain_bits(bits, node, plain_bits);
    return static_cast<uint32_t>(node - coder);
}

HOT_INLINE uint32_t decode_match_length(BitReader& bits, LengthModel& model, uint32_t pos_state) {
    Probability* tree = model.LowCoder[pos_state];
    uint32_t shortest = LOW_LENGTHS;
    if (decode_bit(bits, model.Choice)) {
        if (decode_bit(bits, model.Choice2)) return HIGH_LENGTHS + decode_bit_tree(bits, model.HighCoder, LONG_LENGTHS);
        tree = model.MidCoder[pos_state];
        shortest = MID_LENGTHS;
    }
    return shortest + decode_bit_tree(bits, tree, SHORT_LENGTHS);
}

// The distance of a new match, less one.
HOT_INLINE uint32_t decode_distance(BitReader& bits, LzmaModel& probs, uint32_t len) {
    const uint32_t dist_state = min(len - LOW_LENGTHS, DIST_STATES - 1);
    const uint32_t slot = decode_bit_tree(bits, probs.PosSlotDecoder[dist_state], DIST_SLOTS);
    if (slot < FIRST_TREE_SLOT) return slot;

    const uint32_t top_bits = 2 | (slot & 1);
    const uint32_t low_bit_count = slot / 2 - 1;
    if (slot < FIRST_DIRECT_SLOT) {
        const uint32_t base = top_bits << low_bit_count;
        // A tree has one entry fewer than values, so the slots' trees pack without a gap.
        return base + decode_reverse_bit_tree(bits, probs.PosDecoders + (base - slot), 1U << low_bit_count);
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

    const bool is_rep = decode_bit(bits, probs.IsRep[lzma_state]);
    if (!is_rep) {
        lzma_state = after_literal ? STATE_LITERAL_MATCH : STATE_REPEATED_MATCH;
    } else {
        if (decode_bit(bits, probs.IsRepG0[lzma_state])) {
            promote_older_rep(bits, state, lzma_state);
        } else if (!decode_bit(bits, probs.IsRep0Long[lzma_state][pos_state])) {
            lzma_state = after_literal ? STATE_LITERAL_SHORT_REP : STATE_REPEATED_REP;
            return 1;
        }
        lzma_state = after_literal ? STATE_LITERAL_LONG_REP : STATE_REPEATED_REP;
    }

    const uint32_t len = decode_match_length(bits, is_rep ? probs.RepLenDecoder : probs.LenDecoder, pos_state);
    if (!is_rep) {
        state.rep3 = state.rep2;
        state.rep2 = state.rep1;
        state.rep1 = state.rep0;
        state.rep0 = decode_distance(bits, probs, len);
    }
    return len;
}

// Copies `count` bytes, at least one, from `rep0` + 1 bytes back and returns the last. Front to back, so that a short
// distance repeats.
HOT_INLINE uint32_t window_copy_match(uint8_t* to, uint32_t count, uint32_t rep0) {
    const uint8_t* from = to - rep0 - 1;
    if (count >= WORD_COPY_LENGTH && (rep0 + 1) % sizeof(Word) == 0) [[unlikely]] {
        for (; !is_word_aligned(to); --count) *to++ = *from++;
        do {
            *reinterpret_cast<Word*>(to) = *reinterpret_cast<const Word*>(from);
            to += sizeof(Word);
            from += sizeof(Word);
            count -= sizeof(Word);
        } while (count > sizeof(Word));
    }

    uint32_t byte;
#ifdef __arm__
    // Two bytes a turn. The compiler spends more on setting up such a loop than a typical match takes.
    asm volatile(
        "1:\n\t"
        "ldrb   %[byte], [%[from]], #1\n\t"
        "strb   %[byte], [%[to]], #1\n\t"
        "subs   %[count], %[count], #2\n\t"
        "ldrhsb %[byte], [%[from]], #1\n\t"
        "strhsb %[byte], [%[to]], #1\n\t"
        "bhi    1b"
        : [byte] "=&r"(byte), [to] "+r"(to), [from] "+r"(from), [count] "+r"(count)
        :
        : "cc", "memory");
#else
    do {
        byte = *to++ = *from++;
    } while (--count != 0);
#endif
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
    // A literal's coder goes by the low lp bits of its position and the high lc bits of the byte before it.
    const uint32_t context_shift = LITERAL_BITS - state.lc;
    const uint32_t context_mask = (state.lp_mask << LITERAL_BITS | 0xff) >> context_shift;

    while (pos < window.stop && bits.next <= input_stop) {
        const uint32_t pos_state = pos & state.pb_mask;

        if (!decode_bit(bits, state.probs.IsMatch[lzma_state][pos_state])) {
            const uint32_t context = (pos << LITERAL_BITS | previous) >> context_shift & context_mask;
            previous = decode_literal(bits, state.probs.LitProbs[context], lzma_state, state, pos);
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
