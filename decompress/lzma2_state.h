// The state that the LZMA2 chunk decoder and the LZMA symbol loop share. Nothing clears it: the rules for chunks force
// the resets that set each field before it is read.
#pragma once

#include <stdint.h>

// The chance, in units of 1/2048, that the next bit is 0.
using Probability = uint16_t;

constexpr uint32_t LZMA_STATES = 12;
constexpr uint32_t POS_STATES = 16;      // pb is at most 4
constexpr uint32_t LITERAL_CODERS = 16;  // and so is lc + lp
constexpr uint32_t DIST_STATES = 4;
constexpr uint32_t DIST_SLOTS = 64;
constexpr uint32_t SHORT_LENGTHS = 8;
constexpr uint32_t LONG_LENGTHS = 256;
constexpr uint32_t PROB_COUNT = 14134;

constexpr uint32_t RC_PRIMING_BYTES = 5;

// One symbol reads at most 20 input bytes, and the closing normalisation one more.
constexpr uint32_t SYMBOL_LOOP_MARGIN = 21;
constexpr uint32_t LZMA_HOLD_SIZE = 3 * SYMBOL_LOOP_MARGIN;

// The arrays have the names that the LZMA SDK's description of the format gives them.
struct LengthModel {
    Probability Choice;
    Probability Choice2;
    Probability LowCoder[POS_STATES][SHORT_LENGTHS];
    Probability MidCoder[POS_STATES][SHORT_LENGTHS];
    Probability HighCoder[LONG_LENGTHS];
};

struct LzmaModel {
    Probability IsMatch[LZMA_STATES][POS_STATES];
    Probability IsRep[LZMA_STATES];
    Probability IsRepG0[LZMA_STATES];
    Probability IsRepG1[LZMA_STATES];
    Probability IsRepG2[LZMA_STATES];
    Probability IsRep0Long[LZMA_STATES][POS_STATES];
    Probability PosSlotDecoder[DIST_STATES][DIST_SLOTS];
    Probability PosDecoders[114];
    Probability AlignDecoder[16];
    LengthModel LenDecoder;
    LengthModel RepLenDecoder;
    Probability LitProbs[LITERAL_CODERS][0x300];
};
static_assert(sizeof(LzmaModel) == PROB_COUNT * sizeof(Probability));

enum ChunkStep : uint32_t {
    CHUNK_CONTROL,
    CHUNK_USIZE_HIGH,
    CHUNK_USIZE_LOW,
    CHUNK_CSIZE_HIGH,
    CHUNK_CSIZE_LOW,
    CHUNK_PROPERTIES,
    CHUNK_RC_INIT,
    CHUNK_LZMA_DATA,
    CHUNK_STORED_COPY,
};

#pragma pack(push, 4)  // ARENA_ALIGN

struct RangeDecoder {
    uint32_t range;
    uint32_t code;
    uint32_t priming_left;
    const uint8_t* input;  // the caller's input, or hold_buf
    uint32_t input_pos;
    uint32_t input_stop;  // the last position at which a symbol may begin
};

// The dictionary, which is the output itself from the last dictionary reset on. It never wraps.
struct LzmaWindow {
    uint8_t* base;
    uint32_t flushed;  // counted into dst_pos up to here
    uint32_t write_pos;
    uint32_t filled;  // holds data up to here
    uint32_t stop;    // where the current pass ends
    uint32_t capacity;
    uint32_t dict_size;  // no match may reach back further
};

struct Lzma2State {
    RangeDecoder range_decoder;
    LzmaWindow window;

    ChunkStep chunk_step;
    ChunkStep chunk_next_step;    // the one behind the compressed size
    uint32_t chunk_uncompressed;  // bytes still to produce
    uint32_t chunk_compressed;    // bytes still to consume, the held ones included
    bool dict_reset_due;
    bool props_due;

    uint32_t rep0;  // the last four distances, each less one
    uint32_t rep1;
    uint32_t rep2;
    uint32_t rep3;
    uint32_t lzma_state;
    uint32_t len;  // what is left of a match that was cut at the window's stop
    uint32_t lc;
    uint32_t lp_mask;
    uint32_t pb_mask;
    LzmaModel probs;

    uint32_t hold_size;
    uint8_t hold_buf[LZMA_HOLD_SIZE];
};

#pragma pack(pop)
