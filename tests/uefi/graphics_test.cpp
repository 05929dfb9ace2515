#include <gmock/gmock.h>

#include "tests/support/firmware.h"
#include "uefi/handover/framebuffer.h"
#include "uefi/options/graphics_request.h"

namespace {

constexpr int RGB = 0, BGR = 1, MASKS = 2, BLIT = 3;

ModeInfo mode(uint32_t width, uint32_t height, int format, EFI_PIXEL_BITMASK masks = {0xf800, 0x07e0, 0x001f, 0}) {
    return {0, width, height, static_cast<EFI_GRAPHICS_PIXEL_FORMAT>(format), masks, width + 8};
}

EFI_STATUS prepare(const char* request = "") {
    read_video_request(request);
    return prepare_framebuffer(install_framebuffer_record(), EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID,
                               10 * sizeof(EFI_HANDLE));
}

TEST(Framebuffer, TheRecordDescribesTheModeInForce) {
    const struct {
        ModeInfo info;
        uint64_t base;
        Bytes colours;
        uint32_t depth, line_bytes, flags;
    } cases[] = {
        {mode(800, 600, RGB), 0x80000000, {8, 0, 8, 8, 8, 16, 8, 24}, 32, 3232, 1},
        {mode(800, 600, BGR), 0x280001000, {8, 16, 8, 8, 8, 0, 8, 24}, 32, 3232, 3},
        {mode(20000, 600, -1), 0x80000000, {8, 16, 8, 8, 8, 0, 8, 24}, 32, 80032 % 65536, 1},
        {mode(800, 600, MASKS), 0x80000000, {5, 11, 6, 5, 5, 0, 0, 0}, 16, 1616, 1},
        {mode(801, 600, MASKS, {0x5, 0x18, 0x20, 0x80000000}), 0x80000000, {3, 0, 2, 3, 1, 5, 1, 31}, 7, 707, 1},
    };
    for (const auto& [info, base, colours, depth, line_bytes, flags] : cases) {
        Firmware firmware;
        firmware.add_display({.modes = {info}, .base = base});
        EXPECT_EQ(prepare(), EFI_SUCCESS);
        EXPECT_EQ(firmware.table("framebuffer"),
                  Bytes(15) + Bytes{0x70} + Bytes(2) + little_endian(info.HorizontalResolution, 2) +
                      little_endian(600, 2) + little_endian(depth, 2) + words({base, line_bytes * 600, 0}) +
                      little_endian(line_bytes, 2) + colours + words({0, 1, flags, base >> 32}) + Bytes(2));
        EXPECT_EQ(firmware.table_type("framebuffer"), 6U);
    }
}

TEST(Framebuffer, ComesFromTheConsolesDeviceOrElseTheFirstUsableOne) {
    const auto display = [](uint32_t width, int format, bool is_console) {
        return Display{{mode(width, 1, format)}, 0, is_console};
    };
    const std::pair<std::vector<Display>, uint32_t> cases[] = {
        {{display(1, RGB, false), display(2, RGB, true), display(3, RGB, true)}, 2},
        {{display(1, BLIT, true), display(2, RGB, false), display(3, RGB, false)}, 2},
        {{display(1, BLIT, true), display(2, 4, false)}, 0},
    };
    for (const auto& [displays, width] : cases) {
        Firmware firmware;
        for (const Display& each : displays) firmware.add_display(each);
        EXPECT_EQ(prepare(), width != 0 ? EFI_SUCCESS : EFI_NOT_FOUND);
        EXPECT_EQ(read_le(firmware.table("framebuffer"), 0x12, 2), width);
    }
}

const Display SEVERAL_MODES = {{mode(800, 600, RGB), mode(800, 600, BGR), mode(4000, 4000, BLIT), mode(1024, 768, BGR),
                                mode(1280, 1024, MASKS), mode(1024, 1280, RGB), mode(1280, 1024, RGB), mode(9, 9, 7)},
                               1};

TEST(GraphicsMode, FollowsTheRequestOrSaysWhyNot) {
    constexpr int STAYS = -1;
    const struct {
        const char* request;
        int set_to;
        std::string error, failing;
    } cases[] = {
        {"mode=1", STAYS, "", "QueryMode 1"},
        {"mode=4", 4},
        {"mode=8", STAYS, "Requested mode is invalid"},
        {"mode=2", STAYS, "Invalid PixelFormat"},
        {"mode=3", STAYS, "Couldn't get mode information", "QueryMode 3"},
        {"mode=3", 3, "Failed to set requested mode", "SetMode 3"},
        {"800x600", STAYS},
        {"800x600-rgb", 0},
        {"1280x1024", 4},
        {"1280x1024-16", 4},
        {"1280x1024-32", 6},
        {"1280x1024", 6, "", "QueryMode 4"},
        {"1280x1024-bgr", STAYS, "Couldn't find requested mode"},
        {"1024x600", STAYS, "Couldn't find requested mode"},
        {"4000x4000", STAYS, "Couldn't find requested mode"},
        {"auto", 5},
    };
    for (const auto& [request, set_to, error, failing] : cases) {
        SCOPED_TRACE(request);
        Firmware firmware;
        firmware.add_display(SEVERAL_MODES);
        firmware.fail(failing, EFI_DEVICE_ERROR);
        EXPECT_EQ(prepare(request), EFI_SUCCESS);
        EXPECT_EQ(firmware.console(), error.empty() ? "" : "EFI stub: ERROR: " + error + "\n");
        for (int number = 0; number < 8; ++number)
            EXPECT_EQ(firmware.count("SetMode " + std::to_string(number)), number == set_to);
        const int in_force = set_to != STAYS && error.empty() ? set_to : 1;
        EXPECT_EQ(read_le(firmware.table("framebuffer"), 0x14, 2), SEVERAL_MODES.modes[in_force].VerticalResolution);
    }
}

TEST(GraphicsMode, TheLargestAreaWinsEvenAtALowerDepth) {
    Firmware firmware;
    firmware.add_display({{mode(1024, 768, RGB), mode(1280, 1024, MASKS)}});
    EXPECT_EQ(prepare("auto"), EFI_SUCCESS);
    EXPECT_EQ(firmware.count("SetMode 1"), 1);
}

TEST(GraphicsMode, TheListWaitsTenSecondsOneWayOrAnother) {
    const std::string list =
        "Available graphics modes are 0-7\n  * = current mode\n  - = unusable mode\n"
        "Mode   0   : Resolution 800x600-rgb\nMode   1 * : Resolution 800x600-bgr\nMode   2  -: Resolution "
        "4000x4000-blt\n"
        "Mode   4   : Resolution 1280x1024-16\nMode   5   : Resolution 1024x1280-rgb\nMode   6   : Resolution "
        "1280x1024-rgb\n"
        "Mode   7  -: Resolution 9x9-xxx\n\nPress any key to continue (or wait 10 seconds)\n";
    for (const bool has_keyboard : {true, false}) {
        Firmware firmware;
        firmware.add_display(SEVERAL_MODES);
        firmware.fail("QueryMode 3", EFI_DEVICE_ERROR);
        if (!has_keyboard) firmware.system_table.ConIn = nullptr;
        EXPECT_EQ(prepare("list"), EFI_SUCCESS);
        EXPECT_EQ(firmware.console(),
                  list + (has_keyboard ? "" : "EFI stub: ERROR: Unable to read key, continuing in 10 seconds\n"));
        EXPECT_EQ(firmware.count("SetTimer 100000000"), has_keyboard);
        EXPECT_EQ(firmware.count("Stall 10000000"), !has_keyboard);
    }
}

}  // namespace
