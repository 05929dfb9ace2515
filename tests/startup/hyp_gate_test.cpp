/*
 * Checks the small hypervisor gate of the image on an emulated core. The first test covers the
 * setup, which must do nothing outside Hyp mode. The second calls through the gate, both to set
 * HVBAR and to run code in Hyp mode, and the third reads the vector tables straight from the
 * image.
 */
#include <gmock/gmock.h>

#include "tests/support/traced_core.h"

namespace {

constexpr uint32_t LOAD = 0x48000020;

TEST(HypGate, PreparesTheHypRegistersAndKeepsTheEntryRegisters) {
    // The top four bits of ID_PFR1 decide whether the ICC and ICH registers are touched. If the
    // bits written to ICC_HSRE do not stick on reading back, ICH_HCR must be left alone.
    const struct {
        bool in_hyp;
        uint32_t id_pfr1;
        bool sre_sticks;
        std::string gic;
    } cases[] = {
        {false, 0x10000000, true, ""},
        {true, 0x0fffffff, true, ""},
        {true, 0x10000000, true, " ICC_HSRE? ICC_HSRE=f ISB ICC_HSRE? ICH_HCR=0"},
        {true, 0x80000000, false, " ICC_HSRE? ICC_HSRE=f ISB ICC_HSRE?"},
    };
    for (const auto& entry : cases) {
        TracedCore core(built_image(), LOAD);
        core.in_hyp = entry.in_hyp;
        core.system_registers = {{"MIDR", 0x414fc0f0}, {"MPIDR", 0x80000102}, {"ID_PFR1", entry.id_pfr1},
                                 {"HDCR", 0xffffffe6}, {"SCTLR", 0xffffffdf}, {"ICC_HSRE", 6}};
        if (!entry.sre_sticks) core.read_only = {"ICC_HSRE"};
        for (int number = 0; number <= 13; ++number) core.set_reg(number, 100 + number);
        core.call("prepare_hyp_gate");

        // The starting values show what is kept: HDCR goes from ffffffe6 to 6, and SCTLR gains bit
        // 5 and loses bits 7, 8, 19 and 20.
        const std::string always = "HVBAR=" + hex(core.address_of("gate_vector_table")) +
                                   " HCR=0 HCPTR=0 HSTR=0 HSCTLR=0 HDCR? HDCR=6 SCTLR? SCTLR=ffe7fe7f"
                                   " VPIDR=414fc0f0 VMPIDR=80000102";
        EXPECT_EQ(joined(core.trace), entry.in_hyp ? always + entry.gic : "");
        for (int number = 0; number <= 13; ++number) {
            // r4 may change on either path, r7 only when the setup really runs.
            if (number != 4 && !(number == 7 && entry.in_hyp)) EXPECT_EQ(core.reg(number), 100U + number);
        }
    }
}

TEST(HypGate, AnswersItsTwoFunctionsAndRefusesOthers) {
    TracedCore core(built_image(), LOAD);
    const uint32_t vectors = core.system_registers["HVBAR"] = core.address_of("gate_vector_table");

    // Replaces the function number on arrival at the vector with 7, which the gate does not know.
    core.at(vectors + 0x14, [&] { core.set_reg(0, 7); });
    EXPECT_EQ(core.call("gate_set_hvbar", {0x1000}), 0x0badca11U);
    EXPECT_EQ(joined(std::exchange(core.trace, {})), "HVC ERET");
    // An empty hook takes its place, so the calls below keep their own numbers.
    core.at(vectors + 0x14, [] {});

    // Control arrives at the target still in Hyp mode, hence no ERET in the trace for this call.
    EXPECT_TRUE(core.run("gate_run_in_hyp", {0x50000000}, 0x50000000));
    EXPECT_TRUE(std::exchange(core.in_hyp, false));
    EXPECT_EQ(core.call("gate_set_hvbar", {0x1000}), 0U);
    EXPECT_EQ(joined(core.trace), "HVC HVC HVBAR=1000 ERET");
}

TEST(HypGate, EveryOtherVectorLoopsOnItself) {
    const Image& image = built_image();
    for (uint32_t vector = 0; vector < 0x20; vector += 4) {
        // 0xeafffffe is an ARM branch to itself.
        const auto loops = [&](const char* table) { return read_le(image.file, image[table] + vector) == 0xeafffffe; };
        EXPECT_EQ(loops("gate_vector_table"), vector != 0x14);
        EXPECT_EQ(loops("handoff_hyp_vectors"), vector != 0x14 && vector != 0x08);
    }
}

}  // namespace
