#include "tests/support/xz_builder.h"

#include <bit>
#include <utility>

namespace {

Bytes with_crc32(const Bytes& bytes) { return bytes + words({reference_crc32(bytes)}); }

Bytes padded(Bytes bytes, uint8_t padding) {
    while (bytes.size() % 4 != 0) bytes.push_back(padding);
    return bytes;
}

Bytes multibyte(uint64_t value) {
    Bytes bytes;
    for (; value >= 0x80; value >>= 7) bytes.push_back((value & 0x7f) | 0x80);
    bytes.push_back(value);
    return bytes;
}

}  // namespace

uint32_t reference_crc32(const Bytes& bytes) {
    uint32_t crc = UINT32_MAX;
    for (const uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = crc >> 1 ^ (crc % 2 * 0xedb88320);
    }
    return ~crc;
}

StreamParts::StreamParts(const Bytes& lzma2_data, const Bytes& plain)
    : data(lzma2_data), check(words({reference_crc32(plain)})), uncompressed_size(plain.size()) {}

Bytes StreamParts::assemble() const {
    Bytes header = padded(Bytes{0} + block_header, 0);
    header[0] = header.size() / 4;
    header = with_crc32(header);

    const Bytes true_records =
        Bytes{1} + multibyte(header.size() + data.size() + check.size()) + multibyte(uncompressed_size);
    const Bytes index =
        with_crc32(padded(Bytes{0} + (index_records.empty() ? true_records : index_records), index_padding));
    const Bytes footer =
        words({index.size() / 4 - 1 + backward_size_error}) + (footer_flags.empty() ? stream_flags : footer_flags);

    return Bytes{0xfd, '7', 'z', 'X', 'Z', 0} + with_crc32(stream_flags) + header + padded(data, block_padding) +
           check + index + words({reference_crc32(footer)}) + footer + bytes_of("YZ");
}

void LzmaChunk::add_to_low(uint64_t amount) {
    for (auto byte = low_.rbegin(); amount != 0; ++byte, amount >>= 8) *byte = (amount += *byte) & 0xff;
}

void LzmaChunk::normalise() {
    if (range_ >= 1 << 24) return;
    range_ <<= 8;
    low_.push_back(0);
}

void LzmaChunk::bit(const std::string& model, uint32_t value) {
    uint32_t& p = probabilities_.try_emplace(model, 1024).first->second;
    const uint32_t bound = (range_ >> 11) * p;
    if (value != 0) add_to_low(bound);
    range_ = value != 0 ? range_ - bound : bound;
    p = value != 0 ? p - p / 32 : p + (2048 - p) / 32;
    normalise();
}

void LzmaChunk::tree(const std::string& model, uint32_t value, int bits, bool reverse) {
    std::string node = model + ":";
    for (int i = 0; i < bits; ++i) {
        const uint32_t next = value >> (reverse ? i : bits - 1 - i) & 1;
        bit(node, next);
        node += std::to_string(next);
    }
}

LzmaChunk& LzmaChunk::literal(uint8_t byte) {
    bit("IsMatch" + std::to_string(state_), 0);
    tree("Literal", byte, 8);
    ++produced_;
    return *this;
}

LzmaChunk& LzmaChunk::match(uint32_t distance_less_one, uint32_t length) {
    bit("IsMatch" + std::to_string(state_), 1);
    bit("IsRep" + std::to_string(state_), 0);
    state_ = state_ < 7 ? 7 : 10;
    bit("Choice", 0);
    tree("Low", length - 2, 3);
    produced_ += length;

    const int low_bits = std::max(static_cast<int>(std::bit_width(distance_less_one)) - 2, 0);
    const uint32_t slot = 2 * low_bits + (distance_less_one >> low_bits);
    tree("Slot" + std::to_string(std::min(length, 5U)), slot, 6);
    if (slot < 14) {
        tree("Pos" + std::to_string(slot), distance_less_one, low_bits, true);
        return *this;
    }
    for (int i = low_bits - 1; i >= 4; --i) {
        range_ /= 2;
        if ((distance_less_one >> i & 1) != 0) add_to_low(range_);
        normalise();
    }
    tree("Align", distance_less_one, 4, true);
    return *this;
}

LzmaChunk& LzmaChunk::short_rep() {
    const std::string state = std::to_string(std::exchange(state_, state_ < 7 ? 9 : 11));
    bit("IsMatch" + state, 1);
    bit("IsRep" + state, 1);
    bit("IsRepG0" + state, 0);
    bit("IsRep0Long" + state, 0);
    ++produced_;
    return *this;
}

LzmaChunk& LzmaChunk::rep3() {
    const std::string state = std::to_string(std::exchange(state_, state_ < 7 ? 8 : 11));
    for (const char* model : {"IsMatch", "IsRep", "IsRepG0", "IsRepG1", "IsRepG2"}) bit(model + state, 1);
    bit("RepChoice", 0);
    tree("RepLow", 0, 3);
    produced_ += 2;
    return *this;
}

Bytes LzmaChunk::finish(uint8_t control, int size_error) {
    const auto big_endian = [](uint32_t value) { return Bytes{uint8_t(value >> 8), uint8_t(value)}; };
    const Bytes properties = control >= 0xc0 ? Bytes{0} : Bytes{};
    return Bytes{control} + big_endian(produced_ + size_error - 1) + big_endian(low_.size() - 1) + properties + low_;
}
