#include "uefi/console/format.h"

#include <gmock/gmock.h>

#include <climits>

#include "tests/support/bytes.h"

namespace {

template <typename... Arguments>
std::string ours(const std::string& format, Arguments... arguments) {
    char buffer[100];
    return {buffer, static_cast<size_t>(format_to(buffer, sizeof buffer, format.c_str(), arguments...))};
}

template <typename... Arguments>
void expect_as_snprintf(const std::string& format, Arguments... arguments) {
    char buffer[100];
    const std::string expected(buffer, snprintf(buffer, sizeof buffer, format.c_str(), arguments...));
    EXPECT_EQ(ours(format, arguments...), expected) << format;
}

TEST(Format, AgreesWithSnprintf) {
    const uint64_t values[] = {0,
                               1,
                               8,
                               200,
                               0x12345,
                               9999,
                               10000,
                               INT_MAX,
                               0x80000000,
                               UINT32_MAX,
                               0x100000000,
                               INT64_MAX,
                               uint64_t{1} << 63,
                               10'000'000'000'000'000'000U,
                               UINT64_MAX,
                               -42ULL};
    for (int set = 0; set < 32; ++set) {
        std::string flags = "%";
        for (int bit = 0; bit < 5; ++bit) flags += std::string(set >> bit & 1, "-+ #0"[bit]);
        for (const char* size : {"", "1", "7", "30", ".", ".0", ".3", "9.5", "4.25"}) {
            for (const char conversion : std::string("diuoxX")) {
                for (const uint64_t value : values) {
                    for (const std::string length : {"hh", "h", "", "ll"}) {
                        const uint64_t used =
                            length == "ll" ? value
                                           : value & (UINT32_MAX >> (length.size() == 2 ? 24 : 16 * length.size()));
                        if (used == 0 && (set & 8) != 0 && tolower(conversion) == 'x') continue;  // ours writes 0x0
                        expect_as_snprintf(flags + size + length + conversion, value);
                    }
                }
            }
            expect_as_snprintf("[" + flags + size + "s]", "abcdef");
            expect_as_snprintf("[" + flags + size + "s]", nullptr);
            expect_as_snprintf("[" + flags + size + "c]", 'q');
        }
    }
    expect_as_snprintf("%*d|%0*.*d|%.*s|%c|100%%", -4, 7, 5, -1, 42, -3, "abc", 0);

    std::mt19937_64 random;
    for (int i = 0; i < 20000; ++i) expect_as_snprintf("%llu", random() >> i % 64);
}

TEST(Format, HasItsOwnWays) {
    EXPECT_EQ(ours("%#x %#X %#.0x|", 0, 0, 0), "0x0 0X0 |");
    EXPECT_EQ(ours("%p %#p %.2llp %010hp", 0x1234, 0x1234, 0xa, 0x12345), "00001234 0x00001234 0a 0000012345");
    EXPECT_EQ(ours("%ld %lx", 0xffffffff, 0xabcdef01), "-1 abcdef01");
    for (const char* unknown : {"a%fb", "a%zub", "a%-%b", "a%5", "a%", "a%lllxb"})
        EXPECT_EQ(ours(unknown), "a") << unknown;
}

TEST(Format, TurnsUtf16IntoUtf8) {
    EXPECT_EQ(ours("%ls", u"aé€😀\u07ff\u0800\uffff\U0010ffff"), "aé€😀\u07ff\u0800\uffff\U0010ffff");
    EXPECT_EQ(ours("%.5ls|%.8ls|%.9ls", u"é€😀", u"é€😀", u"é€😀"), "é€|é€|é€😀");
    EXPECT_EQ(ours("%5ls|%-4lc|%lc|%.5ls|%.6ls", u"é", u'€', 0, nullptr, nullptr), "   é|€ |||(null)");
    EXPECT_EQ(ours("%ls %lc %.3ls|", u"\xdc00\xd800x\xd800", 0xd800, u"\xd800"), "\ufffd\ufffdx\ufffd \ufffd |");
}

TEST(Format, ReadsNoFurtherThanThePrecision) {
    const std::vector<char16_t> units = {'a', 0xe9, 0xd83d, 0xde00};
    EXPECT_EQ(ours("%.7ls", units.data()), "aé😀");
    EXPECT_EQ(ours("%.0ls%.0s", units.data() + 4, units.data() + 4), "");
    EXPECT_EQ(ours("%.3s", bytes_of("abc").data()), "abc");
}

TEST(Format, CutsAtTheBufferAndStillCounts) {
    const std::string whole = "-5 a€b";
    for (uint32_t size = 0; size <= 10; ++size) {
        std::vector<char> buffer(size, '?');
        EXPECT_EQ(format_to(buffer.data(), size, "%d %ls", -5, u"a€b"), 8);
        if (size != 0) EXPECT_EQ(buffer.data(), whole.substr(0, size > 4 && size <= 7 ? 4 : size - 1));
    }

    char buffer[4];
    EXPECT_EQ(format_to(buffer, 4, "%*d%*s%.*d%dx", INT_MIN, 1, INT_MAX, "", INT_MAX, 2, 3), INT_MAX);
    EXPECT_STREQ(buffer, "1  ");
    EXPECT_GT(format_to(buffer, 4, "%+#99999999999999.99999999999x", 1), 0);
}

}  // namespace
