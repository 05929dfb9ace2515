// Whole boots of the built image under the trace, for what leaves no mark in the emulator.
#include <gmock/gmock.h>

#include "tests/support/commands.h"
#include "tests/support/traced_core.h"

namespace {

constexpr uint32_t DESTINATION = 0x40008000, TREE = 0x4f000000;

// The trace of the ARMv7 handlers on a core with 64-byte lines
std::string cleaned(uint32_t start, uint32_t end) {
    // The start is rounded down to a line and the end is exclusive, so an empty range at 0 gives
    // no DCCIMVAC at all. The trailing space lets these pieces be chained, which is why the tests
    // add one to the joined trace.
    std::string lines;
    for (uint32_t line = start / 64 * 64; line < end; line += 64) lines += "DCCIMVAC=" + hex(line) + " ";
    return "SCTLR? " + lines + "DSB ICIALLU DSB CP15ISB ";
}
const std::string CLEANED_NOTHING = cleaned(0, 0);
// The section table lies 0x4000 below DESTINATION, hence 40004000 in TTBR0.
const std::string ENABLED =
    "SCTLR? DSB TLBIALL SCTLR? TTBCR? TTBR0=40004000 DACR=fffffffd TTBCR=0 CP15ISB SCTLR=c5507d SCTLR? CP15ISB ";
// Clearing bits 0 and 2 of the c5507d that enabling wrote leaves c55078.
const std::string DISABLED = "SCTLR? SCTLR=c55078 TLBIALL BPIALL DSB CP15ISB ";

std::string gate_prepared(const TracedCore& core) {
    // 1d3 selects SVC mode with aborts, IRQs and FIQs masked, so the ERET leaves Hyp mode and the
    // gate stays behind to be called later.
    return "HVBAR=" + hex(core.address_of("gate_vector_table")) +
           " HCR=0 HCPTR=0 HSTR=0 HSCTLR=0 HDCR? HDCR=0 SCTLR? SCTLR=c50078 VPIDR=414fc0f0 VMPIDR=0 SPSR_hyp=1d3 ERET ";
}

std::string vectors_set(uint32_t address) { return "HVC HVBAR=" + hex(address) + " ERET "; }

void expect_stack_to_spare(const TracedCore& core, const std::string& road) {
    // The stack grows down from stack_top, so the lowest stack pointer seen gives the deepest use.
    const uint32_t used = core.address_of("stack_top") - core.lowest_sp;
    std::printf("high-water mark of the 4096-byte stack, %s: %u bytes\n", road.c_str(), used);
    EXPECT_LT(used, 1024U);
}

TEST(BootLoaderRoad, WritesOnlyWhatItOwnsAndNeedsNothingNearAddressZero) {
    const Bytes kernel = test_kernel(20001);
    const Image image = pack(kernel);
    TracedCore core(image, 0x48000004);
    core.write(TREE, compile_tree("a { b { c { }; }; }; m { device_type = \"memory\"; reg = <0x40000000 0x1000>; };"));
    const uint32_t zero_filled = core.address_of("zero_filled_start");
    // Looks just before unpacking starts: the word before the area and its 0x418 bytes must be
    // zero, and the next four must still hold the 0xa5 fill, so the clearing stops at the right
    // place.
    core.at(core.address_of("run_unpack_stage"),
            [&] { EXPECT_EQ(core.read(zero_filled - 4, 0x420), Bytes(0x41c) + Bytes(4, 0xa5)); });
    ASSERT_TRUE(core.run("image_entry", {9, 0x1234, TREE}, DESTINATION));

    EXPECT_EQ(core.debug_output, "Uncompressing Tavro... done, booting the kernel.\n");
    EXPECT_EQ(joined(core.trace) + " ", ENABLED + cleaned(DESTINATION, DESTINATION + kernel.size()) + DISABLED);
    const uint32_t stack_top = core.address_of("stack_top");
    // Once the kernel is reached, the area still holds the bounds of the 64 KiB above the stack,
    // the output address and the 0x1234 passed in as second argument.
    EXPECT_EQ(core.read(zero_filled, 16), words({stack_top + 0x10000, stack_top, DESTINATION, 0x1234}));
    EXPECT_EQ(core.read(zero_filled + 0x410, 8), words({0, stack_top}));
    expect_stack_to_spare(core, "from a boot loader");

    // Two regions may be written: the section table with the kernel behind it, and the image's
    // data from GOT up to 32 KiB above the stack.
    for (const uint32_t byte : core.stored_bytes) {
        ASSERT_TRUE((byte >= DESTINATION - 0x4000 && byte < DESTINATION + kernel.size()) ||
                    (byte >= core.address_of("GOT") && byte < stack_top + 0x8000))
            << hex(byte);
    }
}

TEST(BootLoaderRoad, MovesTheGateFirstThenCopiesAndCleansTheCopy) {
    const Bytes kernel = test_kernel(0x3000);
    const Image image = pack(kernel);
    // Loaded 0x20 bytes above the destination, the image would be overwritten by its own output,
    // so it has to move itself first.
    const uint32_t load = DESTINATION + 0x20;
    TracedCore core(image, load);
    core.in_hyp = true;
    const uint32_t base = DESTINATION + 0x3900;
    // Only the part from startup_recheck on, rounded down to 32 bytes, is copied to base. This is
    // where the start of the image would lie in that copy, so adding a symbol's offset gives its
    // new address.
    const uint32_t copy = base - (core.address_of("startup_recheck") / 32 * 32 - load);
    bool moved_before_copy = false;
    // The gate is called again before the kernel starts, when the copy exists, so the flag is
    // or-ed and keeps what the first call found. Moving the vectors afterwards would risk a call
    // through overwritten ones.
    core.at(core.address_of("gate_set_hvbar"), [&] { moved_before_copy |= !core.stored_bytes.contains(base); });
    ASSERT_TRUE(core.run("image_entry", {0, 0, 0}, DESTINATION));

    EXPECT_TRUE(moved_before_copy);
    // The copy is cleaned before the kernel is, and the closing HVC has no ERET because the kernel
    // is entered in Hyp mode.
    EXPECT_EQ(joined(core.trace), gate_prepared(core) + ENABLED + vectors_set(copy + image["gate_vector_table"]) +
                                      cleaned(base, copy + image["stack_top"]) +
                                      cleaned(DESTINATION, DESTINATION + 0x3000) + DISABLED +
                                      vectors_set(copy + image["handoff_hyp_vectors"]) + "HVC");
}

// The flag that defers the caches lives in the destination's low bit, and must not count as a byte of the kernel.
TEST(BootLoaderRoad, ADeferredKernelMayEndExactlyAtTheFixUp) {
    const Bytes kernel = noise(16);
    const Image image = pack(kernel);
    // Places startup_fixup exactly at the end of the 16-byte kernel. If the flag in the low bit
    // counted, the end would seem one byte higher, the image would copy itself and a further
    // cleaned range would appear in the trace.
    TracedCore core(image, DESTINATION + kernel.size() - image["startup_fixup"]);
    ASSERT_TRUE(core.run("image_entry", {0, 0, 0}, DESTINATION));
    EXPECT_EQ(joined(core.trace) + " ", ENABLED + cleaned(DESTINATION, DESTINATION + 16) + DISABLED);
}

TEST(BootLoaderRoad, ADamagedPayloadHaltsWithTheDecompressorsMessage) {
    const Bytes stream = xz(test_kernel(), "--check=crc32");
    const auto flipped = [&](size_t at) {
        return slice(stream, 0, at) + Bytes{uint8_t(~stream[at])} + slice(stream, at + 1, stream.size() - at - 1);
    };
    // In order: a broken magic number, a flipped byte further in, a stream cut short, and an
    // intact stream with a check the decoder does not support.
    const std::pair<Bytes, std::string> cases[] = {
        {flipped(0), "Input is not in the XZ format (wrong magic bytes)"},
        {flipped(100), "XZ-compressed data is corrupt"},
        {slice(stream, 0, 200), "XZ-compressed data is corrupt"},
        {xz(test_kernel(), "--check=crc64"),
         "Input was encoded with settings that are not supported by this XZ decoder"},
    };
    for (const auto& [payload, message] : cases) {
        const Image image = link_around(payload, test_kernel().size());
        TracedCore core(image, 0x44000000);
        EXPECT_FALSE(core.run("image_entry", {0, 0, 0}, DESTINATION));
        EXPECT_EQ(core.debug_output, "Uncompressing Tavro...\n\n" + message + "\n\n -- System halted");
        // The program counter must have come to rest inside the halting routine, between its
        // symbol and the next.
        EXPECT_GT(core.reg(15), core.address_of("halt_with_message"));
        EXPECT_LT(core.reg(15), core.address_of("halt_division_by_zero"));
    }
}

TEST(BootLoaderRoad, ABrokenStackGuardInLibfdtHalts) {
    TracedCore core(built_image(), 0x44000000);
    core.write(TREE, compile_tree("model = \"x\";"));
    // The number of loads grows as the code runs, so the guard word changes at each entry to
    // fdt_next_tag. A caller that saved the earlier word then finds a different one when it
    // returns.
    core.at(core.address_of("fdt_next_tag"),
            [&] { core.write(core.address_of("stack_guard_value"), words({core.loads.size()})); });
    EXPECT_FALSE(core.run("image_entry", {0, 0, TREE}, DESTINATION));
    EXPECT_EQ(core.debug_output, "\n\nstack-protector: Kernel stack is corrupted\n\n\n -- System halted");
}

// Boots through the UEFI entry point. A test picks the mode and the value of one control register,
// whose bit 0 says whether the firmware left the MMU on, and compares the returned trace with the
// pieces prepared below.
struct UefiRoad : testing::Test {
    std::string boot(bool in_hyp, const std::string& control, uint32_t value) {
        core.in_hyp = in_hyp;
        core.system_registers[control] = value;
        core.set_reg(13, 0x7ff00000);
        // Samples the saved status register at the fix-up, for the test in which the gate has left
        // Hyp mode by then.
        core.at(core.address_of("startup_fixup"), [&] { saved_entry_cpsr = core.spsr(); });
        EXPECT_TRUE(core.run("startup_from_uefi", {DESTINATION, TREE, 0x1001}, DESTINATION));
        // The kernel must be entered with 0, the machine number 0xffffffff and the tree in r0 to
        // r2.
        EXPECT_EQ(words({core.reg(0), core.reg(1), core.reg(2)}), words({0, 0xffffffff, TREE}));
        EXPECT_EQ(core.in_hyp, in_hyp);
        expect_stack_to_spare(core, "from UEFI");
        return joined(core.trace) + " ";
    }

    // Must stay ahead of code and vectors, whose initialisers ask it for addresses.
    TracedCore core{built_image(), 0x5c000000};
    uint32_t saved_entry_cpsr = 0;
    const std::string code = cleaned(core.address_of("dispatch_by_midr"), core.address_of("uefi_stack_word"));
    // The odd size reaches one byte into a further line, so 65 lines are expected and not 64.
    const std::string tree = cleaned(TREE, TREE + 0x1001);
    const std::string kernel = cleaned(DESTINATION, DESTINATION + test_kernel().size());
    const uint32_t vectors = core.address_of("handoff_hyp_vectors");
};

TEST_F(UefiRoad, SvcWithTheMmuOnKeepsTheFirmwaresCaches) {
    // Bit 0 of c5507d is set, so nothing is enabled again, but the tree has to be cleaned from the
    // firmware's cache.
    EXPECT_EQ(boot(false, "SCTLR", 0xc5507d), code + "SCTLR? " + tree + kernel + DISABLED);
}

TEST_F(UefiRoad, SvcWithTheMmuOffDefersThem) {
    // With the MMU off, the flush before enabling covers no lines, and cleaning by address starts
    // only with the kernel.
    EXPECT_EQ(boot(false, "SCTLR", 0xc50078), code + "SCTLR? " + CLEANED_NOTHING + ENABLED + kernel + DISABLED);
}

TEST_F(UefiRoad, HypWithTheMmuOnStaysInHypMode) {
    // Nothing on this road enables the caches through SCTLR, so it starts at the value that
    // DISABLED expects to be written back.
    core.system_registers["SCTLR"] = 0xc55078;
    // Bit 30 of HSCTLR is cleared at the start, turning 7000183d into 3000183d, and bits 0 and 2
    // at the end, which leaves 30001838.
    EXPECT_EQ(boot(true, "HSCTLR", 0x7000183d), code + "HSCTLR? HSCTLR=3000183d HVBAR=" + hex(vectors) + " ISB " +
                                                    tree + kernel + DISABLED + "HVC HSCTLR? HSCTLR=30001838 ISB ");
}

TEST_F(UefiRoad, HypWithTheMmuOffGoesThroughTheGate) {
    EXPECT_EQ(boot(true, "HSCTLR", 0x3000183c), code + "HSCTLR? " + gate_prepared(core) + CLEANED_NOTHING + ENABLED +
                                                    kernel + DISABLED + vectors_set(vectors) + "HVC ");
    // The gate drops the core to SVC mode, so the 0x1a of Hyp mode has to be remembered for the
    // handoff.
    EXPECT_EQ(saved_entry_cpsr, 0x1aU);
}

}  // namespace
