#include <gmock/gmock.h>

#include "tests/support/firmware.h"
#include "uefi/console/log.h"
#include "uefi/options/boot_options.h"
#include "uefi/options/char_class.h"
#include "uefi/options/command_line.h"
#include "uefi/options/graphics_request.h"
#include "uefi/options/numbers.h"
#include "uefi/options/words.h"

namespace {

TEST(CommandLine, IsTheLoadOptionsAsUtf8CutToFit) {
    const auto xs = [](size_t count) { return std::u16string(count, 'x'); };
    const struct {
        std::u16string options;
        std::string cmdline;
        bool too_long = false;
        uint32_t unwritten = 0;
    } cases[] = {
        {u"", ""},
        {u"a b\nc", "a b"},
        {{u"a\0b", 3}, "a"},
        {u"\"é€\" 😀", "\"é€\" 😀"},
        {u"\xdc00\xd800x\xd800", "\ufffd\ufffdx"},
        {u"a\xd800\n", "a", false, 3},
        {xs(1023), std::string(1023, 'x')},
        {xs(1024), "", true},
        {xs(1023) + u" ", std::string(1023, 'x'), true},
        {u"a b\t" + xs(1018) + u"é", "a b", true},
        {u"a \"b c\"\u00a0\u0120" + xs(1020), "a", true},
    };
    for (const auto& [options, expected, too_long, unwritten] : cases) {
        Firmware firmware;
        firmware.set_load_options(options);
        ++firmware.loaded_image.LoadOptionsSize;  // an odd last byte is no unit
        uint32_t length = 0;
        EXPECT_EQ(load_options_to_cmdline(firmware.loaded_image, &length), expected);
        EXPECT_EQ(length, expected.size() + unwritten + 1);
        EXPECT_THAT(firmware.leftovers(), testing::ElementsAre("pool " + hex(length)));
        const std::string complaint =
            "EFI stub: ERROR: Command line is too long: truncated to " + std::to_string(expected.size()) + " bytes\n";
        EXPECT_EQ(firmware.console(), too_long ? complaint : "");
    }
}

TEST(Words, AreCutAtBlanksOutsideQuotes) {
    const std::pair<std::string, std::string> cases[] = {
        {"a b=1\t\r\xa0"
         "c= d=e=f ",
         "<a><b:1><c:><d:e=f>"},
        {"=x =x=y", "<=x><=x:y>"},
        {R"("a b" "c=d e" f="g h" "i="j")", "<a b><c:d e><f:g h><i:j>"},
        {R"(a"b c" d=e"f g" h="i"j)", R"(<a"b c"><d:e"f g"><h:i"j>)"},
        {R"(a="" "b c)", "<a:><b c>"},
        {"\"", "<>"},
    };
    for (auto [text, expected] : cases) {
        std::string found;
        for (char* next = text.data(); *next != '\0';) {
            const char *param, *value;
            next = cut_param_value(next, &param, &value);
            found += "<" + (param + (value != nullptr ? ":" + std::string(value) : "")) + ">";
        }
        EXPECT_EQ(found, expected);
    }
}

TEST(BootOptions, LaterWordsOverrideEarlierOnes) {
    const std::pair<std::string, std::string> cases[] = {
        {" \t", "7"},
        {" quiet=0 nokaslr=0 noinitrd=no", "4 noinitrd"},
        {"\"quiet\" efi=debug", "10"},
        {"efi=novamap,debug quiet", "4 novamap"},
        {"Quiet quieter xnoinitrd efi=Debug,debugx,xnovamap efi=\"novamap debug\"", "7"},
        {"--=1 noinitrd -- quiet", "7 noinitrd"},
        {"efi=nochunk,,novamap,disable_early_pci_dma efi", "7 novamap nochunk pci"},
        {"efi=nochunk,novamap,disable_early_pci_dma efi=", "7 pci"},
        {"efi=no_disable_early_pci_dma,disable_early_pci_dma", "7"},
        {"video video=vga:auto video=efifb", "7"},
        {"video=efifb:auto", "7 video"},
        {std::string(1018, ' ') + "quieter", "4"},
    };
    for (const auto& [cmdline, expected] : cases) {
        Firmware firmware;
        EXPECT_EQ(read_boot_options(cmdline.c_str()), EFI_SUCCESS);
        EXPECT_EQ(read_boot_options(nullptr), EFI_SUCCESS);
        EXPECT_EQ(std::to_string(message_threshold) + (opt_noinitrd ? " noinitrd" : "") +
                      (opt_novamap ? " novamap" : "") + (opt_nochunk ? " nochunk" : "") +
                      (opt_disable_early_pci_dma ? " pci" : "") +
                      (graphics_request.kind != GFX_REQ_NONE ? " video" : ""),
                  expected)
            << cmdline;
        EXPECT_TRUE(opt_nokaslr && spare_efi_flag_is_clear());
    }
}

TEST(GraphicsRequest, TakesTheLastWellFormedItem) {
    const std::pair<const char*, std::vector<int64_t>> cases[] = {
        {"1024x768", {2, 1024, 768, -1, 0}},
        {"1x1-8,0x10-bgr", {2, 0, 10, 1, 0}},
        {"list,800x600-rgb,bogus", {2, 800, 600, 0, 0}},
        {"1x1-rgb,800x600-300", {2, 800, 600, -1, 44}},
        {"1024x768-24,auto", {3, 1024, 768, -1, 24}},
        {"auto,,list,", {4, 0, 0, 0, 0}},
        {"mode=0x10", {1, 16, 0, 0, 0}},
        {"mode=010,mode=08", {1, 8, 0, 0, 0}},
        {"mode=3,mode=", {1, 0, 0, 0, 0}},
        {",800x600-RGB,800x600-,800x600-rgbx,800x,800,x100,auto2,lis,mode=1x", {0, 0, 0, 0, 0}},
    };
    for (const auto& [text, expected] : cases) {
        graphics_request = {};
        read_video_request(text);
        const auto [kind, mode_or_width, height, pixel_format, depth] = std::exchange(graphics_request, {});
        EXPECT_EQ((std::vector<int64_t>{kind, mode_or_width, height, pixel_format, depth}), expected) << text;
    }
}

TEST(CharClasses, AgreeWithTheCLocaleAndCoverLatin1) {
    for (int byte = 0; byte < 128; ++byte) {
        const int expected = !!isupper(byte) | !!islower(byte) << 1 | !!isdigit(byte) << 2 | !!iscntrl(byte) << 3 |
                             !!ispunct(byte) << 4 | !!isspace(byte) << 5 | (isxdigit(byte) && isalpha(byte)) << 6 |
                             (byte == ' ') << 7;
        EXPECT_EQ(char_class_table.classes[byte], expected) << byte;
    }
    EXPECT_EQ(bytes_at(char_class_table.classes + 128, 128), Bytes(32) + Bytes{0xa0} + Bytes(31, 0x10) + Bytes(23, 1) +
                                                                 Bytes{0x10} + Bytes(7, 1) + Bytes(24, 2) +
                                                                 Bytes{0x10} + Bytes(8, 2));
}

TEST(Numbers, ParseUpToTheFirstByteThatIsNoDigit) {
    const std::tuple<const char*, uint32_t, uint64_t, std::string> cases[] = {
        {"0X1f", 0, 31, ""}, {"0178", 0, 15, "8"}, {"0xg", 0, 0, "xg"},
        {"19a", 0, 19, "a"}, {"0x", 16, 0, ""},    {"Ffg", 16, 255, "g"},
        {" 1", 10, 0, " 1"}, {"-1", 10, 0, "-1"},  {"18446744073709551617", 10, 1, ""},
    };
    const char* end;
    for (const auto& [text, base, value, rest] : cases) {
        EXPECT_EQ(parse_unsigned(text, &end, base), value) << text;
        EXPECT_EQ(end, rest);
    }
    EXPECT_EQ(parse_signed("-0x100000005", nullptr, 0), -5);

    for (const auto& [text, value] :
         {std::pair{"3k!", 3ULL << 10}, {"0x10M!", 1ULL << 24}, {"2E!", 2ULL << 60}, {"7!", 7}}) {
        EXPECT_EQ(parse_size_suffix(text, &end), value);
        EXPECT_STREQ(end, "!");
    }
}

TEST(Numbers, ListsExpandRangesWithinTheirSlots) {
    const std::tuple<const char*, int, std::vector<int32_t>, std::string> cases[] = {
        {"1,3-5,8", 7, {5, 1, 3, 4, 5, 8, 99}, ""},
        {"1,3-5,8", 0, {5}, ""},
        {"-2--1,7 9", 5, {3, -2, -1, 7, 99}, " 9"},
        {"1,2,3", 3, {2, 1, 2}, "3"},
        {"1-10", 3, {9, 1, 2}, "10"},
        {"4,5-3", 4, {1, 4, 5, 99}, "-3"},
        {"4,-x", 4, {1, 4, 0, 99}, "x"},
        {"", 2, {0, 99}, ""},
        {"-2147483648-2147483647", 2, {-1, INT32_MIN}, "2147483647"},
    };
    for (const auto& [text, count, expected, rest] : cases) {
        std::vector<int32_t> values(expected.size(), 99);
        EXPECT_EQ(take_int_list(text, count, values.data()), rest);
        EXPECT_EQ(values, expected) << text;
    }
}

}  // namespace
