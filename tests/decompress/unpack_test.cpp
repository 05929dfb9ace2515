/*
 * Checks the parts around the XZ decoder one by one, and unpack_payload, which runs a whole stream
 * through them. The arena is shared state, reached through GOT, so each use of it here starts with
 * fresh_arena(). The CRC32 test builds the lookup table before its first update. The branch filter
 * works on hand-written words, without a stream.
 */
#include "decompress/unpack.h"

#include <gmock/gmock.h>

#include "decompress/arena.h"
#include "decompress/branch_filter.h"
#include "decompress/crc32.h"
#include "decompress/stream.h"
#include "image/address_table.h"
#include "tests/support/commands.h"
#include "tests/support/hosted.h"
#include "tests/support/xz_builder.h"

namespace {

// A block's offset in the arena, or -1.
intptr_t take(int32_t size) {
    const void* const block = arena_alloc(size);
    return block != nullptr ? reinterpret_cast<uintptr_t>(block) - *GOT.arena_start : -1;
}

// Sizes 0, 5 and 1 succeed, so three blocks are out; the failures do not count, and the third
// release brings the start back to 0. The first release comes while another block is out, so the
// next block goes to 8, behind the 5 bytes.
TEST(Arena, HandsOutAlignedBlocksAndStartsOverWhenAllAreBack) {
    fresh_arena(16);
    EXPECT_EQ(take(-1), -1);
    EXPECT_EQ(take(0), 0);
    EXPECT_EQ(take(5), 0);
    arena_release(nullptr);
    EXPECT_EQ(take(1), 8);
    EXPECT_EQ(take(4), -1) << "a block may not reach the arena's end";
    EXPECT_EQ(take(1), -1) << "and the failure lasts";
    arena_release(nullptr);
    arena_release(nullptr);
    EXPECT_EQ(take(15), 0);
}

TEST(Crc32, IsTheSameAtEveryAlignmentAndInTwoPieces) {
    crc32_build_lookup();
    EXPECT_EQ(crc32_update(0, bytes_of("123456789").data(), 9), 0xcbf43926);
    const Bytes data = noise(70);
    // Moving the split gives the second piece every alignment and both pieces every length from 0
    // to 70.
    for (uint32_t split = 0; split <= data.size(); ++split) {
        EXPECT_EQ(crc32_update(crc32_update(0, data.data(), split), data.data() + split, data.size() - split),
                  reference_crc32(data));
    }
}

// Global because the callback that fills it is a lambda without captures.
std::vector<std::string> errors;

TEST(Unpack, ReportsOneMessageWithTheArenaEmpty) {
    const Bytes stream = xz(bytes_of("kernel"), "--check=crc32") + words({6});
    const std::string no_memory = "XZ decompressor ran out of memory";
    // The stream header takes 12 bytes, so 11 bytes of noise are cut short, while 12 can be judged
    // by their magic.
    const std::tuple<Bytes, size_t, std::vector<std::string>> cases[] = {
        {stream, 0x10000, {}},
        {stream, 100, {no_memory}},
        {stream, sizeof(StreamDecoder) + 4, {no_memory}},
        {stream, 0x4000, {no_memory}},
        {noise(11), 0x10000, {"XZ-compressed data is corrupt"}},
        {noise(12), 0x10000, {"Input is not in the XZ format (wrong magic bytes)"}},
    };
    for (const auto& [input, arena_size, expected] : cases) {
        fresh_arena(arena_size);
        errors.clear();
        Bytes output(6);
        const int result = unpack_payload(input.data(), input.size(), output.data(), [](const char* message) {
            errors.push_back(message);
            EXPECT_EQ(*GOT.arena_live_count, 0);
        });
        EXPECT_EQ(errors, expected);
        EXPECT_EQ(result, expected.empty() ? 0 : -1);
        if (expected.empty()) EXPECT_EQ(output, bytes_of("kernel"));
    }
}

// Field 0x48 means address 0x120; less position 0x100 and 8 that is 0x18, or 6 words. The third
// word lies at 0x108, so 0 - 0x110 gives -0x44 words, 0xffffbc in 24 bits. The conditional 0x0b
// and the incomplete last word stay as they are.
TEST(BranchFilter, ConvertsWholeUnconditionalBlsByTheirPosition) {
    Bytes code = words({0xeb000048, 0x0b000048, 0xeb000000}) + Bytes{0, 0, 0xeb};
    EXPECT_EQ(arm_branch_convert({.position = 0x100}, code.data(), code.size()), 12U);
    EXPECT_EQ(code, (words({0xeb000006, 0x0b000048, 0xebffffbc}) + Bytes{0, 0, 0xeb}));
}

// Three bytes fit, from dst_pos 1 up to 4. The other three move to the front of hold_buf, and only
// one of them counts as converted.
TEST(BranchFilter, EmitsHeldBytesAsFarAsThereIsRoom) {
    BranchFilter filter{.converted = 4, .held = 6, .hold_buf = {1, 2, 3, 4, 5, 6}};
    Bytes output(4);
    DecodeBuffers buffers{.dst = output.data(), .dst_pos = 1, .dst_len = 4};
    emit_converted_bytes(filter, buffers);
    EXPECT_EQ(output, (Bytes{0, 1, 2, 3}));
    EXPECT_EQ(bytes_at(filter.hold_buf, filter.held), (Bytes{4, 5, 6}));
    EXPECT_EQ(std::pair(filter.converted, buffers.dst_pos), std::pair(1U, 4U));
}

}  // namespace
