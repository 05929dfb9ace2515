// Streams that the xz command makes: on the host, which runs the portable primitives, and in the booted image, which
// runs the ARM ones.
#include <gmock/gmock.h>

#include "tests/support/emulator.h"
#include "tests/support/hosted.h"

namespace {

// The name becomes part of a test name, so it may hold only letters and digits. The ballast
// follows the test kernel; its default length is odd, so the last ARM word is incomplete.
struct Recipe {
    std::string name;
    std::string options;
    Bytes (*ballast)() = [] { return arm_code(150001); };
};

// Noise does not compress and calls for stored chunks, code for LZMA ones. The run of z is longer
// than the 2 MiB that one LZMA2 chunk can unpack to, so it needs more than one.
Bytes mixed() { return arm_code(70000) + noise(200000) + Bytes(2'500'000, 'z') + noise(70000, 2) + arm_code(70002); }

std::vector<Recipe> recipes() {
    std::vector<Recipe> all = {
        {"Lc4", "--check=crc32 --lzma2=lc=4,lp=0,pb=0"},
        {"Lp4Pb4", "--check=crc32 --arm --lzma2=lc=0,lp=4,pb=4"},
        {"Lc2Lp2", "--check=crc32 --lzma2=lc=2,lp=2,pb=1"},
        {"NoContext", "--check=none --lzma2=lc=0,lp=0,pb=0"},
        {"SmallestDictionary", "--check=crc32 --arm --lzma2=dict=4KiB"},
        {"LargestDictionary", "--check=crc32 --lzma2=dict=1536MiB,mf=hc3"},
        {"Blocks", "--check=crc32 --arm --lzma2 --block-size=40001"},
        {"BlocksWithSizes", "--check=crc32 --arm --lzma2 --block-size=30002 --threads=2"},
        {"BlocksWithoutCheck", "--check=none --block-size=1003 --threads=2"},
        {"Incompressible", "--check=crc32 --arm --lzma2", [] { return noise(200003); }},
        {"StoredAndCodedChunks", "--check=crc32 --arm --lzma2", mixed},
    };
    // Levels 0 to 9, each plain and extreme, with the other options varied by number: 13 is level
    // 6e, with a CRC32 as 13 % 3 is 1, and with the ARM filter as 13 % 4 is 1.
    for (int preset = 0; preset < 20; ++preset) {
        const std::string level = std::to_string(preset / 2) + (preset % 2 != 0 ? "e" : "");
        all.push_back({"Preset" + level, std::string(preset % 3 != 0 ? "--check=crc32" : "--check=none") +
                                             (preset % 4 < 2 ? " --arm" : "") + " --lzma2=preset=" + level});
    }
    return all;
}

void expect_unpacked_by_image(const Bytes& stream, const Bytes& kernel, const Bytes& already_there = {}) {
    constexpr uint32_t load = 0x04000004, destination = 0x8000;
    Emulator emulator(0);
    emulator.write(load, link_around(stream, kernel.size()).file);
    // Marks the memory behind the kernel, so that a write past its end shows in the comparison
    // after the hand-off.
    emulator.write(destination + kernel.size(), already_there + Bytes(64, 0xa5));
    const KernelReport report = run_loader(emulator, {.cpu = "sa1110", .entry = load});
    expect_handoff(emulator, report, kernel + already_there + Bytes(64, 0xa5), CPSR_SVC);
}

struct XzStream : testing::TestWithParam<Recipe> {};

TEST_P(XzStream, DecodesByteForByte) {
    // The test kernel has to come first, as the image jumps to the start of what it unpacked.
    const Bytes kernel = test_kernel() + GetParam().ballast();
    const Bytes stream = xz(kernel, GetParam().options);
    // There is room for the kernel and not a byte more, yet src_pos must get past the Index and
    // footer to the stream's end.
    const Decoded decoded = decode_stream(stream, kernel.size());
    EXPECT_EQ(decoded.result, DECODE_END);
    EXPECT_EQ(decoded.src_pos, stream.size());
    EXPECT_TRUE(decoded.output == kernel);
    expect_unpacked_by_image(stream, kernel);
}

INSTANTIATE_TEST_SUITE_P(Xz, XzStream, testing::ValuesIn(recipes()), [](auto& each) { return each.param.name; });

// With a size of 0 the image hands off to whatever lies at the destination. A test kernel is put
// there beforehand and must come through unchanged.
TEST(Xz, AStreamWithoutBlocksWritesNothing) {
    const Bytes stream = xz({}, "--check=crc32");
    EXPECT_EQ(decode_stream(stream, 0).result, DECODE_END);
    expect_unpacked_by_image(stream, {}, test_kernel());
}

TEST(Xz, OnlyTheFirstStreamIsRead) {
    const Bytes first = xz(bytes_of("first"), "--check=crc32");
    const Decoded decoded = decode_stream(first + xz(bytes_of("second"), "--check=crc32"), 100);
    EXPECT_EQ(decoded.output, bytes_of("first"));
    EXPECT_EQ(decoded.src_pos, first.size());
}

TEST(Xz, EveryCutAndEveryFlippedBitIsRefusedOrHarmless) {
    // The block size puts the test kernel into one Block and the 40 bytes of noise, which end up
    // stored, into another. So there is one LZMA chunk, and the 8 harmless bits are those of one
    // byte.
    const Bytes plain = test_kernel() + noise(40);
    const Bytes stream =
        xz(plain, "--check=crc32 --arm --lzma2 --threads=2 --block-size=" + std::to_string(test_kernel().size()));
    for (size_t size = 0; size < stream.size(); ++size) {
        const Decoded decoded = decode_stream(slice(stream, 0, size), plain.size());
        ASSERT_EQ(decoded.result, DECODE_CORRUPT) << size;
        ASSERT_EQ(decoded.src_pos + decoded.output.size(), 0U);
    }
    int harmless = 0;
    for (size_t bit = 0; bit < stream.size() * 8; ++bit) {
        Bytes damaged = stream;
        damaged[bit / 8] ^= 1 << bit % 8;
        const Decoded decoded = decode_stream(damaged, plain.size());
        // A damaged stream may give the right output or none, but not a wrong one.
        ASSERT_EQ(decoded.output, decoded.result == DECODE_END ? plain : Bytes{}) << bit;
        harmless += decoded.result == DECODE_END;
    }
    EXPECT_EQ(harmless, 8) << "only the first priming byte of the one LZMA chunk goes unchecked";
    // Too little room has a result of its own, so that a sound stream is not called corrupt.
    for (size_t room = 0; room < plain.size(); ++room)
        ASSERT_EQ(decode_stream(stream, room).result, DECODE_STALLED) << room;
}

}  // namespace
