// The range decoder's primitives. The boot spends most of its instructions here, so all of them are inlined into the
// symbol loop and work on its locals.
#pragma once

#include <stdint.h>

#include "decompress/lzma2_state.h"

#define HOT_INLINE [[gnu::always_inline]] inline

constexpr uint32_t PROB_BITS = 11;
constexpr uint32_t PROB_ONE = 1U << PROB_BITS;
constexpr Probability PROB_INIT = PROB_ONE / 2;
constexpr uint32_t ADAPT_SHIFT = 5;
constexpr uint32_t NORMALISE_BELOW = 1U << 24;

// The part of a RangeDecoder that changes with every bit.
struct BitReader {
    uint32_t range;
    uint32_t code;
    const uint8_t* next;
};

HOT_INLINE void normalise_range(BitReader& bits) {
    if (bits.range < NORMALISE_BELOW) [[unlikely]] {
        bits.range <<= 8;
        bits.code = bits.code << 8 | *bits.next++;
    }
}

// For a bit that decides what is decoded next.
HOT_INLINE bool decode_bit(BitReader& bits, Probability& probability) {
    normalise_range(bits);
    const uint32_t p = probability;
    const uint32_t bound = (bits.range >> PROB_BITS) * p;
    if (bits.code < bound) {
        bits.range = bound;
        probability = static_cast<Probability>(p + ((PROB_ONE - p) >> ADAPT_SHIFT));
        return false;
    }
    bits.range -= bound;
    bits.code -= bound;
    probability = static_cast<Probability>(p - (p >> ADAPT_SHIFT));
    return true;
}

// For a bit of a number: decodes it with node[weight], and moves `node` on by `weight` if it is 1.
HOT_INLINE void decode_weighted_bit(BitReader& bits, Probability*& node, uint32_t weight) {
    Probability& probability = node[weight];
#ifdef __arm__
    // The same without a branch. For a 0 bit, taking ZERO_BIAS + 1 from p (SBC, with the carry clear) turns the update
    // of a 1 bit into that of a 0 bit, in the 16 bits that are stored.
    constexpr uint32_t ZERO_BIAS = 0x10800;
    normalise_range(bits);
    uint32_t p = probability;
    uint32_t bound = (bits.range >> PROB_BITS) * p;
    asm("cmp   %[code], %[bound]\n\t"
        "subhs %[code], %[code], %[bound]\n\t"
        "subhs %[bound], %[range], %[bound]\n\t"
        "addhs %[node], %[node], %[step]\n\t"
        "sbclo %[p], %[p], %[bias]"
        : [code] "+&r"(bits.code), [bound] "+&r"(bound), [node] "+&r"(node), [p] "+&r"(p)
        : [range] "r"(bits.range), [step] "rI"(weight * sizeof(Probability)), [bias] "I"(ZERO_BIAS)
        : "cc");
    bits.range = bound;
    probability = static_cast<Probability>(p - (p >> ADAPT_SHIFT));
#else
    if (decode_bit(bits, probability)) node += weight;
#endif
}

// A tree keeps each bit's probability at the index "the bits so far, with this one set", where each bit has the weight
// that it has in the result. So the walk's position is the result, and costs one conditional addition a bit.

// Walks the last BITS levels of a tree whose bits come most significant first.
template <uint32_t BITS>
HOT_INLINE Probability* walk_bit_tree(BitReader& bits, Probability* node) {
#pragma GCC unroll 8
    for (uint32_t level = BITS; level != 0; --level) decode_weighted_bit(bits, node, 1U << (level - 1));
    return node;
}

template <uint32_t BITS>
HOT_INLINE uint32_t decode_bit_tree(BitReader& bits, Probability* tree) {
    return static_cast<uint32_t>(walk_bit_tree<BITS>(bits, tree) - tree);
}

// A number below `limit`, a power of two, whose bits come least significant first.
HOT_INLINE uint32_t decode_reverse_bit_tree(BitReader& bits, Probability* tree, uint32_t limit) {
    Probability* node = tree;
    for (uint32_t weight = 1; weight != limit; weight *= 2) decode_weighted_bit(bits, node, weight);
    return static_cast<uint32_t>(node - tree);
}

// Appends `count` bits, at least one, that are as likely 0 as 1 to `value`.
HOT_INLINE uint32_t decode_direct_bits(BitReader& bits, uint32_t value, uint32_t count) {
    do {
        normalise_range(bits);
        bits.range >>= 1;
#ifdef __arm__
        asm("subs  %[code], %[code], %[range]\n\t"
            "addmi %[code], %[code], %[range]\n\t"
            "mov   %[value], %[value], lsl #1\n\t"
            "orrpl %[value], %[value], #1"
            : [code] "+&r"(bits.code), [value] "+&r"(value)
            : [range] "r"(bits.range)
            : "cc");
#else
        const bool bit = static_cast<int32_t>(bits.code - bits.range) >= 0;
        if (bit) bits.code -= bits.range;
        value = value * 2 + (bit ? 1 : 0);
#endif
    } while (--count != 0);
    return value;
}
