// The built file in the emulator, entered by a boot loader.
#include <gmock/gmock.h>

#include "tests/support/emulator.h"
#include "tests/support/traced_core.h"

namespace {

constexpr uint32_t TREE = 0x1f000000;

// An image between 128 and 256 MiB guesses a RAM base outside this tree's memory, so the tree decides.
constexpr uint32_t DESTINATION = 0x0a008000;
constexpr uint32_t FAR_ABOVE = 0x0e000000;
const Bytes& tree() {
    static const Bytes blob = compile_tree("m { device_type = \"memory\"; reg = <0x09f00000 0x10000000>; };");
    return blob;
}

void expect_boot(Emulator& emulator, const Image& image, const Bytes& kernel, const Orders& orders,
                 uint32_t destination = DESTINATION) {
    emulator.write(orders.entry, image.file + Bytes(0x11418, 0xa5));
    const KernelReport report = run_loader(emulator, orders);
    const bool hyp = orders.cpsr == CPSR_HYP;
    expect_handoff(emulator, report, kernel, hyp ? CPSR_HYP : CPSR_SVC);
    EXPECT_EQ(hex(report.pc), hex(destination));
    EXPECT_EQ(report.r1, orders.r1);
    EXPECT_EQ(report.r2, orders.r2);
    const uint32_t masks = CPSR_IRQ_FIQ_MASKED | (hyp ? CPSR_ABORTS_MASKED : 0);
    EXPECT_EQ(report.cpsr & masks, masks);
}

void expect_boot_with_tree(const Image& image, const Bytes& kernel, Orders orders) {
    Emulator emulator(0);
    emulator.write(orders.r2 = TREE, tree());
    expect_boot(emulator, image, kernel, orders);
    EXPECT_EQ(emulator.read(TREE, tree().size()), tree());
}

TEST(BootLoader, BootsOnEveryCoreWithAndWithoutRelocation) {
    const Bytes kernel = test_kernel(100001);
    const Image image = pack(kernel);
    for (const char* cpu :
         {"sa1100", "sa1110", "ti925t", "pxa255", "pxa270", "arm926", "arm1026", "arm946", "arm1136", "arm1176",
          "arm11mpcore", "cortex-a7", "cortex-a8", "cortex-a9", "cortex-a15", "cortex-r5", "max"}) {
        SCOPED_TRACE(cpu);
        for (const uint32_t entry : {FAR_ABOVE, DESTINATION + 4})
            expect_boot_with_tree(image, kernel, {.cpu = cpu, .entry = entry});
    }
}

TEST(BootLoader, LeavesHypModeAndUserMode) {
    for (const uint32_t mode : {CPSR_HYP, CPSR_USER}) {
        expect_boot_with_tree(built_image(), test_kernel(), {.cpsr = mode, .entry = FAR_ABOVE});
    }
    expect_boot_with_tree(built_image(), test_kernel(), {.cpu = "sa1100", .cpsr = CPSR_USER, .entry = FAR_ABOVE});
}

// On the oldest core, since libfdt's refusals are where it would return with an instruction that the core lacks.
TEST(BootLoader, GuessesTheRamBaseWhenThereIsNoUsableTree) {
    Bytes bad_version = tree();
    bad_version.at(23) = 1;
    const auto with_structure_off_by = [](uint8_t bytes) {
        Bytes damaged = tree();
        damaged.at(11) += bytes;
        return damaged;
    };
    const std::pair<uint32_t, Bytes> cases[] = {{0, {}},
                                                {TREE, words({5, 0x54410001, 1, 0x1000, 0})},
                                                {TREE + 4, tree()},
                                                {TREE + 2, tree()},
                                                {TREE + 1, tree()},
                                                {TREE, with_structure_off_by(1)},
                                                {TREE, with_structure_off_by(2)},
                                                {TREE, bad_version}};
    for (const auto& [r2, contents] : cases) {
        Emulator emulator(0);
        emulator.write(r2, contents);
        expect_boot(emulator, built_image(), test_kernel(), {.cpu = "sa1100", .entry = FAR_ABOVE, .r2 = r2},
                    0x08008000);
    }
}

TEST(BootLoader, RunsAtAddressZero) {
    const Image& image = built_image();
    Emulator in_place(0);
    in_place.write(TREE, tree());
    expect_boot(in_place, image, test_kernel(), {.entry = 0, .r2 = TREE});
    EXPECT_EQ(in_place.read(image["GOT"], 40), slice(image.file, image["GOT"], 40));

    Emulator relocated(0);
    expect_boot(relocated, image, test_kernel(), {.cpsr = CPSR_HYP, .entry = 0}, 0x8000);
}

struct Placement {
    std::string name;
    uint32_t (*destination_in_image)(const Image&);  // the destination less the load address
    int (*kernel_size)(uint32_t to_fixup);           // from the distance between the destination and startup_fixup
    bool deferred, relocates;
};

uint32_t lower_bound(const Image& image) { return image["cache_decision"] + 8; }
uint32_t upper_bound(const Image& image) { return image["zero_filled_end"] + 0x103ff8; }
uint32_t clear_of_arena(const Image& image) { return image["stack_top"] + 0x14000; }
int any_size(uint32_t) { return 9001; }

const Placement PLACEMENTS[] = {
    {"KernelFarBelow", [](auto&) { return -0x100000U; }, any_size, false, false},
    {"KernelEndsAtFixup", [](auto&) { return 0x100U; }, [](uint32_t size) { return int(size); }, false, false},
    {"KernelEndsPastFixup", [](auto&) { return 0x100U; }, [](uint32_t size) { return int(size + 1); }, false, true},
    // Puts the copy as close above startup_fixup as it can come.
    {"TightestRelocation", [](auto& image) { return image["startup_fixup"] - 0x7fc; },
     [](uint32_t size) { return int(size + 3); }, false, true},
    {"AtLowerBound", lower_bound, any_size, false, true},
    {"InsideLowerBound", [](auto& image) { return lower_bound(image) + 4; }, any_size, true, true},
    {"KernelInPayload", [](auto& image) { return image["payload_start"] / 32 * 32 + 64; }, any_size, true, true},
    {"TooCloseToArena", [](auto& image) { return clear_of_arena(image) - 4; }, any_size, true, true},
    {"ClearOfArena", clear_of_arena, any_size, true, false},
    {"InsideUpperBound", [](auto& image) { return upper_bound(image) - 4; }, any_size, true, false},
    {"AtUpperBound", upper_bound, any_size, false, false},
    {"KernelFarAbove", [](auto&) { return 0x1000004U; }, any_size, false, false},
};

struct Placed : testing::TestWithParam<Placement> {};

TEST_P(Placed, DefersAndRelocatesByTheRules) {
    const Placement& placement = GetParam();
    const Bytes kernel = test_kernel(
        placement.kernel_size(built_image()["startup_fixup"] - placement.destination_in_image(built_image())));
    const Image image = pack(kernel);
    const uint32_t load = DESTINATION - placement.destination_in_image(image);

    const auto expect_boot_from = [&](uint32_t entry, uint32_t mode) {
        Emulator emulator(0);
        emulator.write(TREE, tree());
        expect_boot(emulator, image, kernel, {.cpsr = mode, .entry = entry, .r2 = TREE});
        // The address table is fixed up in the image that unpacks, so it shows where that one ran.
        const uint32_t base = (DESTINATION + kernel.size() + 0x900) / 256 * 256;
        const uint32_t runs_at =
            placement.relocates ? base - (entry + image["startup_recheck"]) / 32 * 32 + entry : entry;
        EXPECT_EQ(emulator.word(runs_at + image["GOT"]), runs_at + image["payload_end"]);
    };
    expect_boot_from(load, CPSR_SVC);
    // HYP mode needs a load address that is a multiple of 32: round towards the kernel.
    if (placement.relocates) expect_boot_from((load + (placement.deferred ? 31 : 0)) / 32 * 32, CPSR_HYP);

    TracedCore core(image, load);
    core.write(TREE, tree());
    core.run("image_entry", {0, 0, TREE}, core.address_of("startup_recheck"));
    EXPECT_EQ(core.reg(4), DESTINATION | placement.deferred);
    EXPECT_EQ(core.trace.empty(), placement.deferred);
}

INSTANTIATE_TEST_SUITE_P(BootLoader, Placed, testing::ValuesIn(PLACEMENTS), [](auto& each) { return each.param.name; });

// Below the cacheable window ARMv7 executes only the sections that are mapped for the code, and enable_caches returns
// to addresses below those that build the table.
TEST(BootLoader, BootsWithASectionBoundaryInItsStartUpCode) {
    constexpr uint32_t caches_at_once = 0x09000000, caches_deferred = 0x09f00000;
    for (const uint32_t boundary : {caches_at_once, caches_deferred}) {
        const uint32_t entry = boundary - built_image()["build_section_table"] / 32 * 32;
        for (const uint32_t mode : {CPSR_SVC, CPSR_HYP})
            expect_boot_with_tree(built_image(), test_kernel(), {.cpsr = mode, .entry = entry});
    }
}

TEST(BootLoader, RelocatesAboveAKernelOf21Megabytes) {
    const Bytes kernel = test_kernel(21'578'468);
    const Image image = link_around(xz(kernel, "--check=crc32 --arm --lzma2=preset=1,dict=32MiB"), kernel.size());
    expect_boot_with_tree(image, kernel, {.entry = DESTINATION + 0x7f8000});
}

// The declared size alone decides where the copy goes: across the end of the cacheable window, then beyond it.
TEST(BootLoader, RelocatesOutOfTheCacheableWindow) {
    const Bytes stream = xz(test_kernel(), "--check=crc32");
    for (const uint32_t size : {0x0fff7000, 0x10000000})
        expect_boot_with_tree(link_around(stream, size), test_kernel(), {.entry = FAR_ABOVE});
}

// No firmware here leaves the MMU off, so the loader plays the stub.
TEST(UefiReentry, BootsWithTheMmuOff) {
    for (const uint32_t mode : {CPSR_SVC, CPSR_HYP}) {
        Emulator emulator(0);
        emulator.write(FAR_ABOVE, built_image().file);
        const uint32_t entry = FAR_ABOVE + built_image()["startup_from_uefi"];
        const KernelReport report =
            run_loader(emulator, {.cpsr = mode, .entry = entry, .r0 = DESTINATION, .r1 = TREE, .r2 = 0x100});
        expect_handoff(emulator, report, test_kernel(), mode);
        EXPECT_EQ(words({report.pc, report.r1, report.r2}), words({DESTINATION, 0xffffffff, TREE}));
        EXPECT_EQ(report.cpsr & CPSR_IRQ_FIQ_MASKED, mode == CPSR_HYP ? CPSR_IRQ_FIQ_MASKED : 0);
    }
}

}  // namespace
