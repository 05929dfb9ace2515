// Hand-made .xz streams and LZMA2 data, for what the xz command will not write. Made from the published formats.
#pragma once

#include <map>

#include "tests/support/bytes.h"

uint32_t reference_crc32(const Bytes& bytes);

// A stream of one Block in its parts, valid as constructed. The CRC32s are computed over whatever a test makes of them.
struct StreamParts {
    StreamParts(const Bytes& lzma2_data, const Bytes& plain);
    Bytes assemble() const;

    Bytes stream_flags = {0, 1};
    Bytes block_header = {0, 0x21, 1, 0};  // from its flags on; padded with zeros
    Bytes data;
    Bytes check;
    size_t uncompressed_size;
    uint8_t block_padding = 0, index_padding = 0;
    Bytes index_records;  // from their number on; if empty, the true one
    int backward_size_error = 0;
    Bytes footer_flags;  // if empty, the stream flags
};

// One LZMA2 chunk of symbols with lc = lp = pb = 0, from a fresh model. It encodes whatever it is told, valid or not.
class LzmaChunk {
public:
    LzmaChunk& literal(uint8_t byte);                               // not after a match
    LzmaChunk& match(uint32_t distance_less_one, uint32_t length);  // lengths up to 9
    LzmaChunk& short_rep();
    LzmaChunk& rep3();  // two bytes from the oldest distance, which becomes the newest

    // With its header. The size is that of what the symbols produce, plus `size_error`.
    Bytes finish(uint8_t control = 0xe0, int size_error = 0);

private:
    void bit(const std::string& model, uint32_t value);
    void tree(const std::string& model, uint32_t value, int bits, bool reverse = false);
    void normalise();
    void add_to_low(uint64_t amount);

    Bytes low_ = Bytes(5);  // a number of any length, most significant byte first
    uint32_t range_ = UINT32_MAX;
    std::map<std::string, uint32_t> probabilities_;
    int state_ = 0;
    uint32_t produced_ = 0;
};
