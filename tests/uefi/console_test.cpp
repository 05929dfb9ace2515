#include <gmock/gmock.h>

#include "tests/support/firmware.h"
#include "uefi/console/key_wait.h"
#include "uefi/console/log.h"
#include "uefi/console/output.h"

namespace {

using testing::ElementsAre;
using testing::SizeIs;

TEST(Console, SendsValidUtf8AsUtf16AndAnythingElseAsLatin1) {
    const std::pair<const char*, std::u16string> cases[] = {
        {"a\nb", u"a\r\nb"},
        {"é\u07ff\u0800\uffff😀\U0010ffff", u"é\u07ff\u0800\uffff😀\U0010ffff"},
        {"\xa9\xff\xf8\x88\x80\x80\x80", u"\xa9\xff\xf8\x88\x80\x80\x80"},
        {"\xc0\x80\xe0\x9f\xbf\xf0\x8f\xbf\xbf", u"\xc0\x80\xe0\x9f\xbf\xf0\x8f\xbf\xbf"},  // overlong
        {"\xed\xa0\x80\xf4\x90\x80\x80", u"\xed\xa0\x80\xf4\x90\x80\x80"},                  // no characters
        {"\xe2é\xe2\x82", u"\xe2é\xe2\x82"},                                                // cut short
    };
    for (const auto& [text, expected] : cases) {
        Firmware firmware;
        console_write_utf8(text);
        EXPECT_THAT(firmware.console_pieces, ElementsAre(expected));
    }
}

TEST(Console, SendsLongTextInPiecesThatSplitNoPair) {
    Firmware firmware;
    for (const std::string& text :
         {std::string(), std::string(300, 'x'), std::string(125, 'x') + "\ny", std::string(125, 'x') + "😀"}) {
        console_write_utf8(text.c_str());
    }
    EXPECT_THAT(firmware.console_pieces,
                ElementsAre(SizeIs(126), SizeIs(126), SizeIs(48), SizeIs(127), SizeIs(1), SizeIs(127)));
}

TEST(Log, ShowsWhatIsBelowTheThresholdOrHasNoLevel) {
    const std::tuple<int, const char*, std::string, int> cases[] = {
        {7, "\0016a%d", "EFI stub: a5", 2},
        {7, "\0017a", "", 0},
        {10, "\0017a", "EFI stub: a", 1},
        {4, "\0013a", "EFI stub: a", 1},
        {4, "\0014a", "", 0},
        {0, "a%d", "a5", 2},
        {0, "\001ca", "a", 1},
        {10, "\0018a", "\0018a", 3},
        {7, "\001", "\001", 1},
        {7, "%255d", std::string(254, ' ') + "5", 255},
        {7, "%-256d", "5" + std::string(254, ' ') + "[Message truncated]\n", -1},
    };
    for (const auto& [threshold, format, shown, result] : cases) {
        Firmware firmware;
        message_threshold = threshold;
        EXPECT_EQ(log_message(format, 5), result) << format;
        EXPECT_EQ(firmware.console(), shown);
    }
}

TEST(KeyWait, EndsWithAKeyATimeOutOrAFailureAndClosesItsTimer) {
    EFI_INPUT_KEY key;
    for (const std::string failing :
         {"CreateEvent", "SetTimer 42949672950", "WaitForEvent", "ReadKeyStroke", "nothing"}) {
        Firmware firmware;
        firmware.key_pressed = true;
        firmware.fail(failing, EFI_DEVICE_ERROR);
        EXPECT_EQ(read_key_timed(UINT32_MAX, &key), failing == "nothing" ? EFI_SUCCESS : EFI_DEVICE_ERROR) << failing;
    }
    Firmware firmware;
    EXPECT_EQ(read_key_timed(1, &key), EFI_TIMEOUT);
    firmware.system_table.ConIn = nullptr;
    EXPECT_EQ(read_key_timed(1, &key), EFI_UNSUPPORTED);
    EXPECT_THAT(firmware.calls, ElementsAre("CreateEvent", "SetTimer 10", "WaitForEvent", "CloseEvent"));
}

}  // namespace
