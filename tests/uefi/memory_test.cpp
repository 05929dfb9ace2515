#include <gmock/gmock.h>

#include "tests/support/firmware.h"
#include "uefi/handover/kernel_window.h"
#include "uefi/services/memory_map.h"
#include "uefi/services/pages.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr uint32_t MIB = 0x100000;

TEST(MemoryMap, IsFetchedWithEightDescriptorsToSpare) {
    const struct {
        uint32_t descriptors, descriptor_size, capacity;
        int reads;
    } cases[] = {{24, 40, 1280, 1}, {25, 40, 33 * 40, 2}, {100, 56, 108 * 56, 2}};
    for (const auto& map : cases) {
        Firmware firmware;
        firmware.regions.resize(map.descriptors);
        firmware.descriptor_size = map.descriptor_size;
        EFI_MEMORY_DESCRIPTOR* buffer;
        uint32_t used, entry, version, key, capacity;
        ASSERT_EQ(fetch_memory_map({&buffer, &used, &entry, &version, &key, &capacity}), EFI_SUCCESS);
        EXPECT_EQ(words({used, entry, version, capacity}),
                  words({map.descriptors * entry, map.descriptor_size, 1, map.capacity}));
        EXPECT_EQ(firmware.count("GetMemoryMap"), map.reads);
        free_pool(buffer);
    }
}

TEST(Pages, AreCountedWithoutWrappingAndEndAtOrBelowTheLimit) {
    Firmware firmware;
    uint32_t address = 1;
    for (const auto& [size, max, expected] : {std::tuple{1U, 0x4fffffffU, 0x4ffff000U},
                                              {4097, 0x58000800, 0x57ffe000},
                                              {4096, 0xffffffff, RAM_END - 4096}}) {
        EXPECT_EQ(alloc_pages_below(size, &address, max), EFI_SUCCESS);
        EXPECT_EQ(address, expected);
        release_pages(size, address);
    }
    EXPECT_THAT(firmware.allocation_limits, ElementsAre(0x4fffffff, 0x57ffffff, 0xffffffff));

    firmware.regions = {{Region::FREE, 0, 0x100000}};
    EXPECT_EQ(alloc_pages_below(0xfffff001, &address, 0xffffffff), EFI_SUCCESS);
    EXPECT_THAT(firmware.leftovers(), ElementsAre("pages 100000000"));
    release_pages(0xffffffff, 0);
    EXPECT_THAT(firmware.leftovers(), IsEmpty());
}

TEST(Pages, FirstFitTakesTheFirstRangeInMapOrderThatServes) {
    constexpr uint32_t FREE = Region::FREE, NONE = 1;
    const struct {
        std::vector<Region> map;
        uint32_t align, min, expected;
    } cases[] = {
        {{{Region::LOADER_CODE, 0x1000, 9}, {FREE, 0x20000, 1}, {FREE, 0x90000, 2}, {FREE, 0x40000, 2}}, 0, 0, 0x90000},
        {{{FREE, 0, 2}}, 2048, 0, 0},
        {{{FREE, 0x10000, 8}, {FREE, 0x20000, 8}}, 1, 0x20001, 0x21000},
        {{{FREE, 0x1ff000, 2}, {FREE, 0x3ff000, 3}}, 2 * MIB, 0, 0x400000},
        {{{FREE, 0x100000000, 9}, {FREE, 0xfffff000, 9}}, 0, 0, NONE},
        {{{FREE, 0xffffe000, 9}}, 0, 0, 0xffffe000},
    };
    for (const auto& [map, align, min, expected] : cases) {
        Firmware firmware;
        firmware.regions = map;
        uint32_t address = NONE;
        EXPECT_EQ(alloc_first_fit(4097, align, &address, min), expected == NONE ? EFI_NOT_FOUND : EFI_SUCCESS);
        EXPECT_EQ(address, expected);
        EXPECT_EQ(firmware.count("AllocatePages"), expected != NONE);
        if (address != NONE) release_pages(4097, address);
    }
}

TEST(Pages, AnImageMovesToItsPreferredAddressOrTheFirstThatFits) {
    Firmware firmware;
    const Bytes image = noise(5000);
    uint32_t address = address_of(firmware.place(image));
    EXPECT_EQ(move_image_to(nullptr, 1, 1, 0, 0, 0), EFI_INVALID_PARAMETER);
    EXPECT_EQ(move_image_to(&address, 0, 1, 0, 0, 0), EFI_INVALID_PARAMETER);
    EXPECT_EQ(move_image_to(&address, 2, 1, 0, 0, 0), EFI_INVALID_PARAMETER);
    EXPECT_THAT(firmware.calls, IsEmpty());

    for (const uint32_t expected : {0x50000000, 0x48200000}) {
        EXPECT_EQ(move_image_to(&address, 5000, 5000, 0x50000000, 2 * MIB, 0x48000001), EFI_SUCCESS);
        EXPECT_EQ(address, expected);
    }
    EXPECT_EQ(move_image_to(&address, 5000, 5000, 0x50000000, 0, RAM_END), EFI_NOT_FOUND);
    EXPECT_EQ(firmware.console(), "EFI stub: ERROR: Failed to allocate usable memory for kernel.\n");
    EXPECT_EQ(bytes_at(pointer_to(address), 5000), image);
    EXPECT_THAT(firmware.leftovers(), ElementsAre("pages 2000", "pages 2000"));
}

TEST(KernelWindow, KeepsThirtyTwoMegabytesJustAboveAnAlignedBase) {
    for (const uint32_t offset : {0U, 0x1000U, 0x3000U, 0x4000U, MIB, 2 * MIB - 0x1000}) {
        Firmware firmware;
        firmware.regions = {{Region::FREE, 0x60000000, 0x21ff}, {Region::FREE, RAM_START + offset, 0x2200}};
        uint32_t image_addr, reserve_addr, reserve_size;
        ASSERT_EQ(reserve_kernel_area(&image_addr, &reserve_addr, &reserve_size), EFI_SUCCESS);

        const bool moves_up = offset > 0x3000;
        const uint32_t base = RAM_START + (moves_up ? 2 * MIB : 0);
        EXPECT_EQ(words({image_addr, reserve_addr, reserve_size}), words({base + 0x8000, base + 0x3000, 32 * MIB}));
        EXPECT_EQ(firmware.console(), moves_up ? "EFI stub: Free memory starts at 0x" + hex(RAM_START + offset) +
                                                     ", setting kernel_base to 0x40200000\n"
                                               : "");
        release_pages(reserve_size, reserve_addr);
    }
}

TEST(KernelWindow, RefusesAKernelThatWouldOverrunIt) {
    constexpr uint32_t room = 32 * MIB - 0x5000;
    for (const auto& [unpacked, zero_fill] : {std::pair{room - 5, 5U}, {room + 1, 0}, {room - 5, 6}, {2, 0xffffffff}}) {
        Firmware firmware;
        set_kernel_size(unpacked, zero_fill);
        uint32_t image_addr = 0, reserve_addr = 0, reserve_size = 0;
        const bool fits = zero_fill == 5;
        EXPECT_EQ(reserve_kernel_area(&image_addr, &reserve_addr, &reserve_size),
                  fits ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES);
        EXPECT_EQ(firmware.console(),
                  fits ? "" : "EFI stub: ERROR: Unable to allocate memory for uncompressed kernel.\n");
        EXPECT_EQ(firmware.calls.empty(), !fits);
        release_pages(reserve_size, reserve_addr);
    }
}

}  // namespace
