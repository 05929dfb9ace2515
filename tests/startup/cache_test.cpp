/*
 * Runs the image's cache entry points on an emulated core and compares the traced system register
 * accesses with the exact sequences expected. Core plants a MIDR, which decides the row of the
 * processor table that is entered, and its operate method sets the registers, calls the entry
 * point, checks what must survive and returns the trace. ROWS mirrors the table in the image, so
 * the first tests check the matching and the handlers chosen, and the later ones the handlers
 * themselves. The last test reads back the section table that enabling the caches leaves in
 * memory.
 */
#include <gmock/gmock.h>

#include "tests/support/traced_core.h"

namespace {

// DEFERRED is or-ed into the low bit of the destination, which travels in r4.
constexpr uint32_t LOAD = 0x80800000, DESTINATION = 0x80008000, DEFERRED = 1;

// One MIDR for each family of handlers
constexpr uint32_t PU_UNIFIED = 0x41807400, PU_SPLIT = 0x41059461, V4 = 0x41129200, V5 = 0x41069265;
constexpr uint32_t IMPL66 = 0x66015261, V6 = 0x4107b364, V7 = 0x410fc090;

using Registers = std::map<std::string, uint32_t>;

// A core whose MIDR is set before anything runs, so that the dispatch in the image finds the
// wanted row.
struct Core : TracedCore {
    explicit Core(uint32_t midr, const Registers& registers = {}, uint32_t load = LOAD)
        : TracedCore(built_image(), load) {
        // The given registers are stored after the MIDR, so an entry of that name in them would
        // win.
        system_registers["MIDR"] = midr;
        for (const auto& [name, value] : registers) system_registers[name] = value;
    }

    // Calls an entry point, holds it to its register contract, and gives the trace.
    std::string operate(const std::string& entry, uint32_t destination = DESTINATION, uint32_t start = 0,
                        uint32_t end = 0) {
        // r4 is an input, the destination with its flag, and must come back unchanged like the
        // others. The remaining values are arbitrary marks, one for each register.
        std::map<int, uint32_t> kept = {{4, destination}, {5, 0x55}, {7, 0x77}, {8, 0x88}, {13, 0xdddd}};
        // enable_caches is the one entry point here that may change r6.
        if (entry != "enable_caches") kept[6] = 0x66;
        for (const auto& [number, value] : kept) set_reg(number, value);
        set_spsr(0x1a);
        // A core can be operated many times, so the trace starts afresh to hold this call alone.
        trace.clear();
        call(entry, {start, end});
        for (const auto& [number, value] : kept) EXPECT_EQ(reg(number), value) << entry << " changed r" << number;
        EXPECT_EQ(spsr(), 0x1aU);
        return joined(trace);
    }
};

// A row matches when the MIDR and its value agree in the bits set in the mask. The handlers are
// the suffixes of the symbols that run, joined by spaces, and an operation without a handler
// leaves no word: "v4 v4" means that flush does nothing.
struct Row {
    uint32_t value, mask;
    std::string handlers;  // that run for enable, disable and flush, in that order
};
const std::string BY_READS = "v4 v4 by_reads", TEST_CLEAN = "v4 v4 test_clean";
// The order matters, because a MIDR can match several rows: 0x41069265 fits both 0x41069260 and
// the later 0x00060000, and must take the former. The last row has an empty mask and so matches
// everything.
const std::vector<Row> ROWS = {
    {0x41000000, 0xff00f000, ""},
    {0x41007000, 0xfff8fe00, ""},
    {0x41807200, 0xffffff00, "v4 v4"},
    {0x41007400, 0xff00ff00, "pu_unified pu_unified pu_unified"},
    {0x41009400, 0xff00ff00, "pu_split pu_split pu_split"},
    {0x41069260, 0xff0ffff0, TEST_CLEAN},
    {0x00007000, 0x0000f000, ""},
    {0x4401a100, 0xffffffe0, BY_READS},
    {0x6901b110, 0xfffffff0, BY_READS},
    {0x56056900, 0xffffff00, BY_READS},
    {0x56158000, 0xfffff000, TEST_CLEAN},
    {0x56050000, 0xff0f0000, TEST_CLEAN},
    {0x66015261, 0xff01fff1, "impl66 v4 impl66"},
    {0x00020000, 0x000f0000, BY_READS},
    {0x00050000, 0x000f0000, BY_READS},
    {0x00060000, 0x000f0000, TEST_CLEAN},
    {0x0007b000, 0x000ff000, "v6 v4 v4 v6"},  // its enable runs on into that of ARMv4
    {0x000f0000, 0x000f0000, "v7 v7 v7"},
    {0x00000000, 0x00000000, ""},
};

TEST(ProcessorTable, TheFirstMatchingRowWins) {
    Core core(0);
    // One past the last index stands for no row entered yet.
    size_t entered = ROWS.size();
    for (size_t row = 0; row < ROWS.size(); ++row) {
        // A row takes 20 bytes: value, mask, then one instruction each for enable, disable and
        // flush at 8, 12 and 16. This test only disables, so it hooks offset 12.
        core.at(core.address_of("PROCESSOR_TABLE") + 20 * row + 12, [&entered, row] { entered = row; });
    }
    for (const Row& near : ROWS) {
        std::vector<uint32_t> midrs = {near.value};
        // Flipping one bit at a time gives near misses: a bit under the mask must send the search
        // past this row, another bit need not. With the value itself that makes 33 MIDRs for each
        // row.
        for (int bit = 0; bit < 32; ++bit) midrs.push_back(near.value ^ (1U << bit));
        for (const uint32_t midr : midrs) {
            core.system_registers["MIDR"] = midr;
            // The search needs no bound, since the mask of the last row is zero.
            size_t first = 0;
            while (((midr ^ ROWS[first].value) & ROWS[first].mask) != 0) ++first;
            core.operate("disable_caches");
            EXPECT_EQ(entered, first) << hex(midr);
        }
    }
}

TEST(ProcessorTable, EachRowPicksItsHandlers) {
    for (size_t index = 0; index < ROWS.size(); ++index) {
        const Row& row = ROWS[index];
        Core core(row.value);
        std::vector<std::string> ran;
        std::string operation;
        // Hooks the handlers by their symbols. "enable_caches_v4" has "_caches_" at 6, so the name
        // from 14 on, "v4", is recorded. A handler that belongs to another operation keeps its
        // full name, which makes the comparison fail visibly.
        for (const auto& [symbol, offset] : built_image().symbols) {
            const size_t at = symbol.find("_caches_");
            if (at == std::string::npos) continue;
            core.at(LOAD + offset, [&, at, name = symbol] {
                ran.push_back(name.starts_with(operation) ? name.substr(at + 8) : name);
            });
        }
        // Counts the visits to this row's own three instructions, which also proves the row when
        // it has no handler to record.
        int entries = 0;
        for (const uint32_t entry : {8, 12, 16})
            core.at(core.address_of("PROCESSOR_TABLE") + 20 * index + entry, [&] { ++entries; });

        for (const char* entry : {"enable_caches", "disable_caches", "flush_caches"}) {
            // The assignment happens before the call, so the hooks already see the new operation
            // through their reference.
            const std::string trace = core.operate(operation = entry, DESTINATION, 0x1000, 0x1040);
            if (row.handlers.empty()) EXPECT_EQ(trace, "");
        }
        EXPECT_EQ(joined(ran), row.handlers) << hex(row.value);
        EXPECT_EQ(entries, 3) << hex(row.value) << " is not in row " << index;
        // A row without handlers must not even build the section table.
        if (row.handlers.empty()) EXPECT_THAT(core.stored_bytes, testing::IsEmpty());
    }
}

// The registers c2 and c3 of a protection unit are traced as TTBR0 and DACR.
TEST(CacheHandlers, EnableInOrder) {
    const std::string v4 = "DSB TLBIALL SCTLR? TTBR0=80004000 DACR=ffffffff SCTLR=";
    const std::string v7 = "DSB TLBIALL SCTLR? TTBCR? TTBR0=80004000 DACR=fffffffd ";
    // In the trace, a question mark is a read and an equals sign a write. The V4 case or-s 0x503d
    // into 0x102 and gets 0x513f. The V6 case first sets bit 22 and clears bit 1, giving 0x400100,
    // and then ends at 0x40513d. In the last case ID_MMFR0 ends in 0, so no table is installed and
    // bit 0 of SCTLR stays clear.
    const std::tuple<uint32_t, Registers, std::string> cases[] = {
        {PU_SPLIT,
         {{"SCTLR", 0x100}},
         "region7.d=3f region7.i=3f TTBR0=80 c2.i=80 DACR=80 c5.i=c000 c5.d=c000 DSB ICIALLU INV_D SCTLR? SCTLR=112d "
         "ICIALLU INV_D"},
        {PU_UNIFIED, {{"SCTLR", 0x100}}, "region7.d=3f TTBR0=80 DACR=80 c5.d=c000 INV_ALL SCTLR? SCTLR=10d INV_ALL"},
        {V4, {{"SCTLR", 0x102}}, v4 + "513f SCTLR? TLBIALL"},
        {V6, {{"SCTLR", 0x102}}, "SCTLR? SCTLR=400100 " + v4 + "40513d SCTLR? TLBIALL"},
        {IMPL66, {{"SCTLR", 0x100}}, "INV_ID " + v4 + "110d SCTLR? TLBIALL"},
        {V7,
         {{"SCTLR", 0x10000002}, {"TTBCR", 0xffffffff}},
         "SCTLR? SCTLR=10000022 ISB " + v7 + "TTBCR=7fffffe8 CP15ISB SCTLR=40503d SCTLR? CP15ISB"},
        {V7, {{"SCTLR", 0x20}}, "SCTLR? " + v7 + "TTBCR=0 CP15ISB SCTLR=40503d SCTLR? CP15ISB"},
        {V7, {{"SCTLR", 0x20}, {"ID_MMFR0", 0x30}}, "SCTLR? DSB SCTLR? CP15ISB SCTLR=40503c SCTLR? CP15ISB"},
    };
    for (const auto& [midr, registers, expected] : cases) {
        Core core(midr, registers);
        EXPECT_EQ(core.operate("enable_caches"), expected);
        // The table has 4096 entries of four bytes, 0x4000 in all, and is written only if TTBR0 is
        // pointed at it, 0x4000 below the destination.
        EXPECT_EQ(core.stored_bytes.size(), expected.find("TTBR0=80004000") != std::string::npos ? 0x4000U : 0U);
    }
}

// No emulator shows a wait, so this reads the instructions.
TEST(CacheHandlers, TheReturnFromTurningTheMmuOnDependsOnTheReadBack) {
    // Shifting r0 right by 32 gives 0, so the last instruction returns to lr unchanged, yet it
    // cannot finish before r0 has been read back from the control register.
    EXPECT_EQ(slice(built_image().file, built_image()["mmu_switch_on"], 12),
              words({0xee010f10,     // mcr p15, 0, r0, c1, c0, 0
                     0xee110f10,     // mrc p15, 0, r0, c1, c0, 0
                     0xe04ef020}));  // sub pc, lr, r0, lsr #32
}

TEST(CacheHandlers, DisableInOrderWhetherDeferredOrNot) {
    // Starting from all ones shows which bits are cleared: fffffff2 lacks bits 0, 2 and 3,
    // fffffffa only bits 0 and 2.
    const std::pair<uint32_t, std::string> cases[] = {
        {PU_SPLIT, "SCTLR? SCTLR=fffffff2 DSB INV_D ICIALLU"},
        {PU_UNIFIED, "SCTLR? SCTLR=fffffff2 INV_ALL"},
        {V4, "SCTLR? SCTLR=fffffff2 INV_ID TLBIALL"},
        {V7, "SCTLR? SCTLR=fffffffa TLBIALL BPIALL DSB CP15ISB"},
    };
    for (const auto& [midr, expected] : cases) {
        for (const uint32_t deferred : {0U, DEFERRED}) {
            EXPECT_EQ(Core(midr, {{"SCTLR", 0xffffffff}}).operate("disable_caches", DESTINATION | deferred), expected);
        }
    }
}

TEST(CacheHandlers, FlushInOrderAndSpareTheDataCacheWhileDeferred) {
    std::string by_index;
    // The walk goes down through 8 segments of 64 entries, 512 writes in all, the first being 63
    // << 26 | 7 << 5, or fc0000e0.
    for (int segment = 7; segment >= 0; --segment) {
        for (int entry = 63; entry >= 0; --entry)
            by_index += "DCCISW=" + hex(uint32_t(entry) << 26 | segment << 5) + " ";
    }
    const std::string v7 = "DSB ICIALLU DSB CP15ISB";
    // The last column is the trace with the deferred flag set: the data cache operations vanish,
    // while V6 and V7 still invalidate the instruction cache. The two V7 cases differ in bits 16
    // to 19 of ID_MMFR1: nonzero cleans the whole data cache, zero cleans by address, here the
    // single line at 0x1000.
    const std::tuple<uint32_t, Registers, std::string, std::string> cases[] = {
        {PU_SPLIT, {}, by_index + "ICIALLU DSB", ""},
        {PU_UNIFIED, {}, "INV_ALL", ""},
        {V5, {}, "TEST_CLEAN TEST_CLEAN TEST_CLEAN ICIALLU DSB", ""},
        {V4, {}, "ICIALLU INV_D DSB", ""},
        {IMPL66, {}, "CLEAN_D ICIALLU DSB", ""},
        {V6, {}, "CLEAN_D ICIALLU CLEAN_U DSB", "ICIALLU DSB"},
        {V7, {{"ID_MMFR1", 0x10000}}, "SCTLR? CLEAN_D " + v7, "SCTLR? " + v7},
        {V7,
         {{"ID_MMFR1", 0xfff0ffff}, {"SCTLR", 1}},
         "SCTLR? SCTLR=21 ISB DCCIMVAC=1000 " + v7,
         "SCTLR? SCTLR=21 ISB " + v7},
    };
    for (const auto& [midr, registers, expected, when_deferred] : cases) {
        Core core(midr, registers);
        // Two dirty rounds make the V5 loop run three times, the last finding the cache clean.
        core.dirty_rounds = 2;
        EXPECT_EQ(core.operate("flush_caches", DESTINATION, 0x1000, 0x1001), expected);
        EXPECT_EQ(Core(midr, registers).operate("flush_caches", DESTINATION | DEFERRED, 0x1000, 0x1001), when_deferred);
    }
}

TEST(CacheHandlers, V7CleansExactlyTheLinesOfTheRange) {
    // Bits 16 to 19 of CTR give the data line as 4 << n bytes, so 4 means 64 and 3 means 32. The
    // first two cases hold a different value in the low four bits, to catch use of the wrong
    // field. The start is rounded down and the end is exclusive: 0x80008001 to 0x80008041 touches
    // the lines at 0x80008000 and 0x80008040. The other cases are an empty range, one across
    // 0x80000000 and one whose end wraps to 0.
    const struct {
        uint32_t ctr, start, end, first, count, line;
    } cases[] = {
        {0x8444c003, 0x80008001, 0x80008041, 0x80008000, 2, 64},
        {0x8443c004, 0x80008000, 0x80008040, 0x80008000, 2, 32},
        {0x8444c004, 0x80008000, 0x80008000, 0, 0, 64},
        {0x8444c004, 0x7ffff000, 0x80001000, 0x7ffff000, 128, 64},
        {0x8444c004, 0xffffff80, 0, 0xffffff80, 2, 64},
    };
    for (const auto& range : cases) {
        std::string lines;
        for (uint32_t i = 0; i < range.count; ++i) lines += "DCCIMVAC=" + hex(range.first + i * range.line) + " ";
        EXPECT_EQ(Core(V7, {{"CTR", range.ctr}}).operate("flush_caches", DESTINATION, range.start, range.end),
                  "SCTLR? " + lines + "DSB ICIALLU DSB CP15ISB");
    }
}

TEST(CacheHandlers, EvictionReadsTwiceTheCache) {
    // A CTR equal to the MIDR means the core has no such register, and then 2048 reads of 32 bytes
    // cover 64 KiB. In the last case the size field holds 3 for 4 KiB, bit 14 makes it 6 KiB, and
    // twice that is 768 lines of 16 bytes.
    const std::tuple<uint32_t, uint32_t, uint32_t> cases[] = {
        {V4, 2048, 32}, {5 << 18 | 2 << 12, 1024, 32}, {0xb << 18 | 1 << 14 | 1 << 12, 768, 16}};
    for (const auto& [ctr, count, step] : cases) {
        Core core(V4, {{"CTR", ctr}});
        // Forgets what the dispatch loaded on its way, so that only the handler's own reads
        // remain.
        core.at(core.address_of("flush_caches_by_reads"), [&] { core.loads.clear(); });
        core.operate("flush_caches");
        // The reads begin at the handler's own address, rounded down to 64 bytes.
        std::vector<uint32_t> expected;
        while (expected.size() < count)
            expected.push_back(core.address_of("flush_caches_by_reads") / 64 * 64 + expected.size() * step);
        EXPECT_EQ(core.loads, expected);
    }
}

TEST(SectionTable, IsFlatAndCacheableInTheWindowAndWhereTheCodeRuns) {
    // The window is 256 sections of 1 MiB, cut off at the top of the address space rather than
    // wrapped: from 0xf80 only 128 are left. The table must lie on a 16 KiB boundary, so the
    // destination 0x0020bffc, less 0x4000, is rounded down to 0x00204000.
    const struct {
        uint32_t midr, cacheable, destination, table, first_inside, last_inside;
    } cases[] = {
        {V7, 0xc0e, 0x80008000, 0x80004000, 0x800, 0x8ff}, {V4, 0xc1e, 0x40048000, 0x40044000, 0x401, 0x500},
        {V6, 0xc1e, 0x0020bffc, 0x00204000, 0x002, 0x101}, {IMPL66, 0xc1e, 0x4003c000, 0x40038000, 0x400, 0x4ff},
        {V7, 0xc0e, 0xf0008000, 0xf0004000, 0xf00, 0xfff}, {V7, 0xc0e, 0xf8008000, 0xf8004000, 0xf80, 0xfff},
    };
    // The first instruction to run with the MMU on is the last of its section.
    const uint32_t load = 0x203ffffc - built_image()["startup_recheck"];
    for (const auto& map : cases) {
        Core core(map.midr, {}, load);
        core.operate("enable_caches", map.destination);
        const Bytes table = core.read(map.table, 0x4000);
        for (uint32_t i = 0; i < 4096; ++i) {
            // Sections 0x203 and 0x204 lie outside the first windows but hold the running code,
            // which crosses from one into the other right after the MMU goes on.
            const bool inside = (i >= map.first_inside && i <= map.last_inside) || i == 0x203 || i == 0x204;
            ASSERT_EQ(hex(read_le(table, 4 * i)), hex(i << 20 | (inside ? map.cacheable : 0xc12)))
                << hex(map.destination);
        }
    }
}

}  // namespace
