// The routines as built into the image, against the host's.
#include <gmock/gmock.h>

#include <cstring>

#include "tests/support/traced_core.h"

namespace {

// The two addresses are misaligned by different amounts, 1 and 2, so a routine that assumed
// aligned words, or equal alignment of its arguments, would go wrong.
constexpr uint32_t A = 0x50000001, B = 0x50001002;

// C fixes only the sign of a comparison's result, so the magnitudes from the image and the host
// may differ.
int sign(int32_t value) { return (value > 0) - (value < 0); }

TEST(Runtime, StringRoutinesMeanWhatTheHostsDo) {
    TracedCore core(built_image(), 0x40000000);
    const std::string texts[] = {"", "a", "ab", "abc", "abcabd", "abd", "a\xe9", "bd"};
    for (const std::string& first : texts) {
        for (const std::string& second : texts) {
            SCOPED_TRACE(first + "," + second);
            // The longest text has six characters, so eight trailing zeros wipe what an earlier,
            // longer text left in the core. They also keep the fixed length of 3 given to memchr
            // inside the host's buffer.
            const std::string padded[] = {first + std::string(8, '\0'), second + std::string(8, '\0')};
            const char* const a = padded[0].c_str();
            const char* const b = padded[1].c_str();
            core.write(A, bytes_of(padded[0]));
            core.write(B, bytes_of(padded[1]));
            // Turns a host pointer into the matching address in the core, and a null result into
            // 0.
            const auto address = [a](const void* found) {
                return found ? A + (static_cast<const char*>(found) - a) : 0;
            };
            const uint32_t n = second.size();
            // Where char is signed, 0xe9 becomes -23 and reaches the core as 0xffffffe9, so the
            // routines must search for its low byte alone. An empty second text searches for the
            // terminator.
            const int last = second.empty() ? 0 : second.back();

            EXPECT_EQ(core.call("strlen", {A}), strlen(a));
            EXPECT_EQ(core.call("strnlen", {A, n}), strnlen(a, n));
            EXPECT_EQ(sign(core.call("strcmp", {A, B})), sign(strcmp(a, b)));
            EXPECT_EQ(sign(core.call("strncmp", {A, B, 2})), sign(strncmp(a, b, 2)));
            EXPECT_EQ(sign(core.call("memcmp", {A, B, n})), sign(memcmp(a, b, n)));
            EXPECT_EQ(core.call("strstr", {A, B}), address(strstr(a, b)));
            EXPECT_EQ(core.call("strrchr", {A, static_cast<uint32_t>(last)}), address(strrchr(a, last)));
            EXPECT_EQ(core.call("memchr", {A, static_cast<uint32_t>(last), 3}), address(memchr(a, last, 3)));
        }
    }
}

TEST(Runtime, MemoryRoutinesTouchExactlyTheirRange) {
    TracedCore core(built_image(), 0x40000000);
    for (const uint32_t count : {0, 1, 4, 7, 19}) {
        // The source stays at 21 while the destination runs from 0 to 39, so the longer moves
        // overlap from below, from above and exactly.
        for (uint32_t to = 0; to < 41; to += 3) {
            Bytes expected = noise(128);
            core.write(A, expected);
            memmove(&expected[to], &expected[21], count);
            EXPECT_EQ(core.call("memmove", {A + to, A + 21, count}), A + to);
            // The source ends by 20 and the destination starts at 64 or later, so these never
            // overlap, as memcpy requires.
            memcpy(&expected[64 + to], &expected[1], count);
            EXPECT_EQ(core.call("memcpy", {A + 64 + to, A + 1, count}), A + 64 + to);
            EXPECT_EQ(core.read(A, 128), expected);
            memset(&expected[to], 0x80, count);
            // Only the low byte of 0x180 may be stored, which is the 0x80 the host was given.
            EXPECT_EQ(core.call("memset", {A + to, 0x180, count}), A + to);
            EXPECT_EQ(core.read(A, 128), expected);
        }
    }
}

TEST(Runtime, DividesAndHaltsOnZero) {
    TracedCore core(built_image(), 0x40000000);
    const uint32_t values[] = {1, 2, 7, 48, 1280, 0x7fffffff, 0x80000000, 0x80000001, 0xffffffff};
    for (const uint32_t dividend : values) {
        for (const uint32_t divisor : values) {
            // Subtracting one brings in the dividends 0, 0x7ffffffe and 0xfffffffe as well.
            EXPECT_EQ(core.call("__aeabi_uidiv", {dividend - 1, divisor}), (dividend - 1) / divisor);
            EXPECT_EQ(core.call("__aeabi_uidivmod", {dividend, divisor}), dividend / divisor);
            EXPECT_EQ(core.reg(1), dividend % divisor);
        }
    }
    EXPECT_FALSE(core.run("__aeabi_uidiv", {1, 0}, TracedCore::RETURN_ADDRESS));
    EXPECT_EQ(core.debug_output, "\n\nAttempting division by 0!\n\n -- System halted");
}

}  // namespace
