// Hand-made streams, each one step from a valid one.
#include <gmock/gmock.h>

#include "decompress/lzma2.h"
#include "tests/support/commands.h"
#include "tests/support/hosted.h"
#include "tests/support/xz_builder.h"

namespace {

const Bytes END = {0};

// An LZMA2 chunk that carries its data as is. The header holds the size less one, high byte first:
// 9000 bytes give 8999, so 0x23, 0x27. Data must be 1 to 65536 bytes long; an empty one would wrap
// to 0xffff and announce 65536.
Bytes stored(uint8_t control, const Bytes& data) {
    return Bytes{control, uint8_t((data.size() - 1) >> 8), uint8_t(data.size() - 1)} + data;
}

// Its Block data takes 7 bytes, and both the Block and the Index need padding.
StreamParts abc() { return {stored(1, bytes_of("abc")) + END, bytes_of("abc")}; }

// The xz command judges the builder here, so that a refusal elsewhere can be laid to the damage.
// Distances count from 0: match(1, 5) goes two back and turns ab into abababa, short_rep() adds
// one b from the same distance, and rep3() takes the fourth remembered distance, still one back,
// for the last two.
TEST(HandMadeStreams, AreValidUnlessDamaged) {
    const Scratch scratch;
    const Bytes data = LzmaChunk().literal('a').literal('b').match(1, 5).short_rep().rep3().finish() + END;
    const std::string text = "ababababbb";
    EXPECT_EQ(shell("xz -dc " + scratch.write("a.xz", StreamParts(data, bytes_of(text)).assemble())), text);
}

// A header here is what lies between the size byte and the CRC32. The third case has 1019 bytes,
// which with those two make 1024, the largest header. 0x83, 0x80, 0x80, 0x80, 0x10 is 3 + 2^32 and
// would pass for the true 3 if cut to 32 bits; 0x87, 0 is the true 7 with a needless second byte.
// A ten-byte integer is corrupt, while a nine-byte one is read and leaves the verdict to filter
// 0x22 behind it.
TEST(Stream, JudgesBlockHeaders) {
    const std::pair<Bytes, DecodeResult> cases[] = {
        {{0x00, 0x21, 1, 39}, DECODE_END},
        {{0xc1, 7, 3, 0x07, 0, 0x21, 1, 0}, DECODE_END},
        {Bytes{0x00, 0x21, 1, 0} + Bytes(1015), DECODE_END},
        // Flags
        {{0x02, 0x21, 1, 0}, DECODE_UNSUPPORTED},
        {{0x04, 0x21, 1, 0}, DECODE_UNSUPPORTED},
        {{0x20, 0x21, 1, 0}, DECODE_UNSUPPORTED},
        // Sizes that are wrong, or not Multibyte Integers
        {{0x40, 6, 0x21, 1, 0}, DECODE_CORRUPT},
        {{0x40, 8, 0x21, 1, 0}, DECODE_CORRUPT},
        {{0x80, 2, 0x21, 1, 0}, DECODE_CORRUPT},
        {{0x80, 4, 0x21, 1, 0}, DECODE_CORRUPT},
        {{0x80, 0x83, 0x80, 0x80, 0x80, 0x10, 0x21, 1, 0}, DECODE_CORRUPT},
        {{0x40, 0x87, 0, 0x21, 1, 0}, DECODE_CORRUPT},
        {{0x80, 0x83, 0x80}, DECODE_CORRUPT},
        {Bytes{0x80} + Bytes(9, 0x83) + Bytes{1, 0x22, 1, 0}, DECODE_CORRUPT},
        {Bytes{0x80} + Bytes(8, 0x83) + Bytes{1, 0x22, 1, 0}, DECODE_UNSUPPORTED},
        // The branch filter: cut short, another one, a start offset
        {{0x81, 3, 0x07}, DECODE_UNSUPPORTED},
        {{0x01, 0x08, 0, 0x21, 1, 0}, DECODE_UNSUPPORTED},
        {{0x01, 0x07, 4, 0x21, 1, 0}, DECODE_UNSUPPORTED},
        // LZMA2: cut short twice, another filter, other properties, too large a dictionary; padding
        {{0x80, 3, 0x22}, DECODE_CORRUPT},
        {{0x00, 0x21, 1}, DECODE_CORRUPT},
        {{0x00, 0x22, 1, 0}, DECODE_UNSUPPORTED},
        {{0x00, 0x21, 2, 0}, DECODE_UNSUPPORTED},
        {{0x00, 0x21, 1, 40}, DECODE_UNSUPPORTED},
        {{0x00, 0x21, 1, 0, 0, 0, 1}, DECODE_UNSUPPORTED},
    };
    for (const auto& [header, expected] : cases) {
        StreamParts parts = abc();
        parts.block_header = header;
        EXPECT_EQ(decode_stream(parts.assemble(), 3).result, expected) << testing::PrintToString(header);
    }
}

TEST(Stream, JudgesTheRestOfTheContainer) {
    const std::tuple<const char*, void (*)(StreamParts&), DecodeResult> cases[] = {
        {"no check",
         [](auto& s) {
             s.stream_flags = {0, 0}, s.check = {};
         },
         DECODE_END},
        {"the true index",
         [](auto& s) {
             // 12 bytes of header, 7 of data and 4 of CRC32 make 23; padding does not count.
             // Records written by hand thus do no damage by themselves.
             s.index_records = {1, 23, 3};
         },
         DECODE_END},
        {"reserved flag",
         [](auto& s) {
             s.stream_flags = {1, 1};
         },
         DECODE_UNSUPPORTED},
        {"reserved check",
         [](auto& s) {
             s.stream_flags = {0, 2};
         },
         DECODE_UNSUPPORTED},
        {"high flag",
         [](auto& s) {
             s.stream_flags = {0, 0x11};
         },
         DECODE_UNSUPPORTED},
        {"block padding", [](auto& s) { s.block_padding = 1; }, DECODE_CORRUPT},
        {"check", [](auto& s) { s.check[3] ^= 0x80; }, DECODE_CORRUPT},
        {"no records", [](auto& s) { s.index_records = {0}; }, DECODE_CORRUPT},
        {"two records",
         [](auto& s) {
             // The empty second record leaves both sums as they were, so only the count is wrong.
             s.index_records = {2, 23, 3, 0, 0};
         },
         DECODE_CORRUPT},
        {"unpadded size",
         [](auto& s) {
             // 23 and 24 both fill up to 24 bytes, so a total of padded sizes would not show the
             // difference.
             s.index_records = {1, 24, 3};
         },
         DECODE_CORRUPT},
        {"uncompressed size",
         [](auto& s) {
             s.index_records = {1, 23, 4};
         },
         DECODE_CORRUPT},
        {"long integer",
         [](auto& s) {
             s.index_records = {1, 23, 0x83, 0};
         },
         DECODE_CORRUPT},
        {"index padding",
         [](auto& s) {
             // The record's sizes, 12 + 204 + 4 = 220 and 200, take two bytes each. That brings
             // the Index to 6 bytes before its CRC32, which leaves padding to damage.
             s = {stored(1, Bytes(200)) + END, Bytes(200)}, s.index_padding = 1;
         },
         DECODE_CORRUPT},
        {"backward size", [](auto& s) { s.backward_size_error = 1; }, DECODE_CORRUPT},
        {"footer check",
         [](auto& s) {
             s.footer_flags = {0, 0};
         },
         DECODE_CORRUPT},
        {"footer flag",
         [](auto& s) {
             // The same bytes are unsupported in the header, but corrupt here, where they differ
             // from the header's.
             s.footer_flags = {1, 1};
         },
         DECODE_CORRUPT},
    };
    for (const auto& [name, damage, expected] : cases) {
        StreamParts parts = abc();
        damage(parts);
        EXPECT_EQ(decode_stream(parts.assemble(), 200).result, expected) << name;
    }

    // The magic counts before the CRC32, and that before the flags.
    for (const auto& [at, expected] : {std::pair{5, DECODE_BAD_MAGIC}, {7, DECODE_CORRUPT}}) {
        Bytes stream = abc().assemble();
        // Byte 5 ends the magic. Byte 7 is the check type, under the CRC32 of the flags, which is
        // not mended.
        stream[at] = 4;
        EXPECT_EQ(decode_stream(stream, 3).result, expected);
    }
}

// The Blocks abc and de have unpadded sizes 12 + 7 = 19 and 12 + 6 = 18. Swapping their records
// keeps the count and both sums, 37 and 5, so comparing totals is not enough.
TEST(Stream, NoticesIndexRecordsThatOnlyAddUp) {
    Bytes stream = xz(bytes_of("abcde"), "--check=none --block-size=3");
    const size_t index = stream.size() - 24;
    ASSERT_EQ(slice(stream, index, 6), (Bytes{0, 2, 19, 3, 18, 2}));
    overwrite(stream, index + 2, {18, 2, 19, 3});
    // With the old CRC32 the refusal would come from there and say nothing about the records.
    overwrite(stream, index + 8, words({reference_crc32(slice(stream, index, 8))}));
    EXPECT_EQ(decode_stream(stream, 5).result, DECODE_CORRUPT);
}

TEST(Stream, TheDictionaryByteBoundsTheDistance) {
    for (const auto& [dictionary_byte, size] : {std::pair{0, 4096}, {1, 6144}, {2, 8192}}) {
        for (const int distance : {size, size + 1}) {
            // The stored bytes reach further back than the longest distance, 8193, so only the
            // dictionary size can refuse one. Control 0xc0 keeps this window, where 0xe0 would
            // empty it.
            StreamParts parts(stored(1, Bytes(9000)) + LzmaChunk().match(distance - 1, 2).finish(0xc0) + END,
                              Bytes(9002));
            parts.block_header.back() = dictionary_byte;
            EXPECT_EQ(decode_stream(parts.assemble(), 9002).result, distance == size ? DECODE_END : DECODE_CORRUPT);
        }
    }
}

std::pair<DecodeResult, std::string> decode_chunks(Bytes data, uint32_t room = 64) {
    const auto state = std::make_unique<Lzma2State>();
    // make_unique has zeroed the state, which would hide a field that lzma2_start_block leaves
    // unset.
    memset(state.get(), 0xa5, sizeof *state);
    lzma2_start_block(*state, 0xc0000000);
    Bytes output(room);
    // Without spare capacity a read past the input leaves the allocation, where a memory checker
    // can see it.
    data.shrink_to_fit();
    DecodeBuffers buffers{data.data(), 0, static_cast<uint32_t>(data.size()), output.data(), 0, room};
    const DecodeResult result = lzma2_decode_chunks(*state, buffers);
    // DECODE_MORE means that input or room ran out. With room left it must be the input, used to
    // its last byte.
    if (result == DECODE_MORE && buffers.dst_pos != room) {
        EXPECT_EQ(buffers.src_pos, data.size());
        // No symbol may begin in the last 20 bytes, which the longest one could take. The last one here took 2 at most.
        if (state->chunk_step == CHUNK_LZMA_DATA && buffers.dst_pos != 0) EXPECT_GE(state->hold_size, 18U);
    }
    return {result, result == DECODE_CORRUPT ? "" : std::string(output.begin(), output.begin() + buffers.dst_pos)};
}

// A negative index counts from the end, -1 being the last byte. The sum wraps within its byte and
// carries nothing into a neighbour.
Bytes with(Bytes bytes, int at, int change) {
    bytes.at(at < 0 ? bytes.size() + at : at) += change;
    return bytes;
}

TEST(Lzma2, JudgesChunks) {
    const auto x = [](uint8_t control) { return LzmaChunk().literal('x').finish(control); };
    const Bytes abc = stored(1, bytes_of("abc"));
    const Bytes many = LzmaChunk().literal('p').literal('q').literal('r').match(2, 9).match(0, 4).finish();
    constexpr int COMPRESSED_SIZE = 4, PROPERTIES = 5, FIRST_PRIMING_BYTE = 6;
    // Null asks for a refusal, since an empty string is a valid output.
    const char* const CORRUPT = nullptr;
    // The builder's properties are 0, so the number added is the new value, (pb * 5 + lp) * 9 +
    // lc: 216 is pb 4, lp 4; 225 is pb 5; 13 is lp 1, lc 4. Control 1 resets the dictionary and
    // makes properties due again, so 0xa0 may not follow it. Each rep3() moves the distance it
    // used to the front; three of them after a short_rep() go through all four.
    const std::tuple<const char*, Bytes, const char*> cases[] = {
        {"nothing", {}, ""},
        {"stored only", abc + stored(2, bytes_of("de")), "abcde"},
        {"every reset", x(0xe0) + x(0xc0) + x(0xa0) + abc + x(0xc0), "xxxabcx"},
        {"matches", many, "pqrpqrpqrpqrrrrr"},
        {"first priming byte", with(x(0xe0), FIRST_PRIMING_BYTE, 0x5a), "x"},
        // Control bytes
        {"control 3", abc + stored(3, {1}), CORRUPT},
        {"control 7f", abc + stored(0x7f, {1}), CORRUPT},
        {"stored first", stored(2, {1}), CORRUPT},
        {"no dictionary reset", x(0xc0), CORRUPT},
        {"no properties", abc + x(0x80), CORRUPT},
        {"no properties since the reset", x(0xe0) + abc + x(0xa0), CORRUPT},
        // Properties
        {"lp 4, pb 4", with(x(0xe0), PROPERTIES, 216), "x"},
        {"pb 5", with(x(0xe0), PROPERTIES, 225), CORRUPT},
        {"lc 4, lp 1", with(x(0xe0), PROPERTIES, 13), CORRUPT},
        // Sizes and the end of a chunk
        {"no room for priming", {0xe0, 0, 0, 0, 3, 0, 0, 0, 0, 0}, CORRUPT},
        {"input overrun", with(many, COMPRESSED_SIZE, -1), CORRUPT},
        {"input left over", with(many, COMPRESSED_SIZE, 1) + Bytes{0}, CORRUPT},
        {"output owed", LzmaChunk().literal('x').finish(0xe0, 9), CORRUPT},
        {"match cut", LzmaChunk().literal('x').match(0, 5).finish(0xe0, -1), CORRUPT},
        {"code not 0", with(x(0xe0), -1, 1), CORRUPT},
        // Distances
        {"to the window's start", abc + LzmaChunk().match(2, 2).short_rep().finish(0xc0), "abcabc"},
        {"before it", abc + LzmaChunk().match(3, 2).finish(0xc0), CORRUPT},
        {"before a reset", abc + LzmaChunk().literal('x').match(1, 2).finish(0xe0), CORRUPT},
        {"all four begin as 1", abc + LzmaChunk().short_rep().rep3().rep3().rep3().finish(0xc0), "abcccccccc"},
        {"rep in an empty window", LzmaChunk().short_rep().finish(), CORRUPT},
        {"end marker", abc + LzmaChunk().match(0xffffffff, 2).finish(0xc0), CORRUPT},
    };
    for (const auto& [name, data, output] : cases) {
        // Near the end of the input the symbol loop runs from the holding buffer, elsewhere in place.
        for (const size_t behind : {0, 12, 19, 20, 40}) {
            EXPECT_EQ(decode_chunks(data + END + Bytes(behind, 0xff)),
                      std::pair(output ? DECODE_END : DECODE_CORRUPT, std::string(output ? output : "")))
                << name << ", " << behind;
        }
    }
}

TEST(Lzma2, AsksForMoreWithTheRightOutputSoFar) {
    LzmaChunk chunk;
    const std::string text = "The quick brown fox jumps over the lazy dog, twice";
    for (const char letter : text) chunk.literal(letter);
    const Bytes data = chunk.finish();

    // The cuts run from no byte at all to the whole chunk without END. Output handed out early
    // must already be right, so it has to be a prefix of the text.
    for (size_t size = 0; size <= data.size(); ++size) {
        const auto [result, output] = decode_chunks(slice(data, 0, size));
        EXPECT_EQ(result, DECODE_MORE);
        EXPECT_THAT(text, testing::StartsWith(output));
    }
    EXPECT_EQ(decode_chunks(data).second, text);
    // Here END is at hand, and it is the room that runs out.
    EXPECT_EQ(decode_chunks(data + END, 7), std::pair(DECODE_MORE, text.substr(0, 7)));
}

}  // namespace
