// The range decoder's primitives. The boot spends most of its instructions here, so all of them are inlined into the
// symbol loop and work on its locals. Three have an ARM form, beside the portable one that says what they do.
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
#ifdef __arm__
    // Hiding this branch from the compiler keeps it from copying the code around each use. Nothing writes the input
    // while the symbol loop runs, so the load needs no memory operand.
    uint32_t byte;
    asm("cmp   %[range], %[below]\n\t"
        "bhs   1f\n\t"
        "ldrb  %[byte], [%[next]], #1\n\t"
        "mov   %[range], %[range], lsl #8\n\t"
        "orr   %[code], %[byte], %[code], lsl #8\n"
        "1:"
        : [range] "+r"(bits.range), [code] "+r"(bits.code), [next] "+r"(bits.next), [byte] "=&r"(byte)
        : [below] "I"(NORMALISE_BELOW)
        : "cc");
#else
    if (bits.range < NORMALISE_BELOW) {
        bits.range <<= 8;
        bits.code = bits.code << 8 | *bits.next++;
    }
#endif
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

// For a bit of a number, which has the given weight in it. A walk through a tree stands at tree + the bits so far, and
// the next bit's probability lies `weight` - 1 further on. That gives each prefix an entry of its own, makes the walk's
// position the result, and costs one conditional addition a bit.
//
// `context` is `node`, or the same place in another tree.
HOT_INLINE void decode_tree_bit(BitReader& bits, Probability*& node, Probability* context, uint32_t weight) {
#ifdef __arm__
    // Without a branch. For a 0 bit, taking ZERO_BIAS + 1 from p (SBC, with the carry clear) turns the update for a 1
    // bit into that for a 0 bit, in the 16 bits that are stored. Volatile stands in for a memory operand: while the
    // symbol loop runs, only this statement touches the trees.
    constexpr uint32_t ZERO_BIAS = 0x10800;
    normalise_range(bits);
    const uint32_t range = bits.range;
    uint32_t p;
    asm volatile(
        "ldrh  %[p], [%[context], %[offset]]\n\t"
        "mov   %[bound], %[range], lsr %[prob_bits]\n\t"
        "mul   %[bound], %[p], %[bound]\n\t"
        "cmp   %[code], %[bound]\n\t"
        "subhs %[code], %[code], %[bound]\n\t"
        "subhs %[bound], %[range], %[bound]\n\t"
        "sbclo %[p], %[p], %[bias]\n\t"
        "sub   %[p], %[p], %[p], lsr %[adapt]\n\t"
        "strh  %[p], [%[context], %[offset]]\n\t"
        "addhs %[node], %[node], %[step]"
        : [code] "+&r"(bits.code), [node] "+r"(node), [bound] "=&r"(bits.range), [p] "=&r"(p)
        : [range] "r"(range), [context] "r"(context), [offset] "rI"((weight - 1) * sizeof *node),
          [step] "rI"(weight * sizeof *node), [prob_bits] "I"(PROB_BITS), [adapt] "I"(ADAPT_SHIFT),
          [bias] "I"(ZERO_BIAS)
        : "cc");
#else
    if (decode_bit(bits, context[weight - 1])) node += weight;
#endif
}

// A number below `limit`, a power of two, whose bits come most significant first.
HOT_INLINE uint32_t decode_bit_tree(BitReader& bits, Probability* tree, uint32_t limit) {
    Probability* node = tree;
    for (uint32_t weight = limit / 2; weight != 0; weight /= 2) decode_tree_bit(bits, node, node, weight);
    return static_cast<uint32_t>(node - tree);
}

// The same, least significant first.
HOT_INLINE uint32_t decode_reverse_bit_tree(BitReader& bits, Probability* tree, uint32_t limit) {
    Probability* node = tree;
    for (uint32_t weight = 1; weight != limit; weight *= 2) decode_tree_bit(bits, node, node, weight);
    return static_cast<uint32_t>(node - tree);
}

// Appends `count` bits that are as likely 0 as 1 to `value`. The result has at most 31 bits, and at least one is new.
HOT_INLINE uint32_t decode_direct_bits(BitReader& bits, uint32_t value, uint32_t count) {
    // In place of a counter: this bit leaves the word as the last new one enters.
    value |= 1U << (32 - count);
    bool done;
    do {
        normalise_range(bits);
        bits.range >>= 1;
#ifdef __arm__
        asm("cmp   %[code], %[range]\n\t"
            "subhs %[code], %[code], %[range]\n\t"
            "adcs  %[value], %[value], %[value]"
            : [code] "+&r"(bits.code), [value] "+r"(value), "=@cccs"(done)
            : [range] "r"(bits.range));
#else
        const bool bit = bits.code >= bits.range;
        if (bit) bits.code -= bits.range;
        done = value >> 31 != 0;
        value = value * 2 + (bit ? 1 : 0);
#endif
    } while (!done);
    return value;
}
