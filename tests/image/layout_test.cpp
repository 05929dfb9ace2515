/*
 * Checks the packed image byte by byte against offsets worked out from the kernel's and the
 * stream's size, and then the instructions and addresses in the linked code. The layout test packs
 * the same stream that it makes with xz, takes a few symbols from the image and derives the other
 * places from them. The remaining tests read the built ELF file through objdump, or link a tiny
 * one of their own for the address check.
 */
#include <gmock/gmock.h>

#include "tests/support/commands.h"
#include "tests/support/image.h"

namespace {

uint32_t round_up(uint32_t value, uint32_t unit) { return (value + unit - 1) / unit * unit; }

// The low half comes first in the file. It must stay below 0x10000, or it would run into the high
// one.
Bytes halves(uint32_t low, uint32_t high) { return words({low | high << 16}); }

TEST(Layout, FollowsTheKernelsSize) {
    for (const auto& [size, zero_fill] : {std::pair{1U, 0U}, {70001U, 0x38f50U}, {700002U, 0xffffffffU}}) {
        SCOPED_TRACE(size);
        const Bytes kernel = arm_code(size);
        const Bytes stream = xz(kernel, "--check=crc32 --arm --lzma2=dict=32MiB");
        const Image image = pack(kernel, zero_fill);
        const Bytes& file = image.file;

        const uint32_t payload = image["payload_start"];
        const uint32_t size_word = payload + stream.size();
        // The size word follows the stream directly, at whatever alignment that gives, and the
        // data start on the next 0x1000 boundary.
        const uint32_t data = round_up(size_word + 4, 0x1000);
        const uint32_t end = data + 0x200;
        const uint32_t stack_top = end + 0x418 + 0x1000;
        // Counted from data, stack_top is 0x200 + 0x418 + 0x1000 = 0x1618. Another 0x10000 makes
        // 0x11618, rounded up to 0x11800, whatever the kernel's size.
        const uint32_t data_in_memory = round_up(stack_top + 0x10000 - data, 0x200);
        // Read from the file itself, so the header comparison proves nothing about it; the checks
        // of its alignment and of the 28 bytes there do.
        const uint32_t table = read_le(file, 0x38);
        const uint32_t nop = 0xe1a00000;

        ASSERT_EQ(file.size(), end);
        EXPECT_EQ(slice(file, 0, 0x40), words({0xe2255a4d, 0xe2255a4d, nop, nop, nop, nop, nop, nop, 0xea0003f6,
                                               0x016f2818, 0, end, 0x04030201, 0x45454545, table, 0x40}));
        // The PE header starts at 0x40, where the last word before it points. The sections meet
        // without a gap: .text runs from 0x1000 to data, and .data holds the file's last 0x200
        // bytes but takes data_in_memory once loaded.
        EXPECT_EQ(slice(file, 0x40, 0x1000 - 0x40),
                  bytes_of({"PE\0\0", 4}) + halves(0x1c2, 2) + words({0, 0, 0}) + halves(0x90, 0x306) +
                      halves(0x10b, 0x1402) +
                      words({data - 0x1000,
                             data_in_memory,
                             0,
                             image["uefi_boot_entry"],
                             0x1000,
                             data,
                             0,
                             0x1000,
                             0x200,
                             0,
                             1,
                             0,
                             0,
                             data + data_in_memory,
                             0x1000,
                             0,
                             10,
                             0,
                             0,
                             0,
                             0,
                             0,
                             6}) +
                      Bytes(48) + bytes_of({".text\0\0\0", 8}) +
                      words({data - 0x1000, 0x1000, data - 0x1000, 0x1000, 0, 0, 0, 0x60000020}) +
                      bytes_of({".data\0\0\0", 8}) + words({data_in_memory, data, 0x200, data, 0, 0, 0, 0xc0000040}) +
                      words({0xe320f000, 0xe320f000}) + Bytes(0xec0));

        EXPECT_EQ(table % 4, 0U);
        EXPECT_EQ(slice(file, table, 28),
                  words({6}) + bytes_of("QVRT") + words({size_word, zero_fill, 0x8000, 0x10000, 0}));
        EXPECT_TRUE(slice(file, payload, data - payload) == stream + words({size}) + Bytes(data - size_word - 4));
        EXPECT_EQ(slice(file, data, 40), words({size_word + 4, end + 0x414, payload, end + 0x410, end + 0x10, end,
                                                image["halt_with_message"], end + 8, end + 12, end + 4}));

        const uint32_t layout = image["LinkLayout"];
        const uint32_t offsets = layout + 20;
        // Five addresses, then four differences with bases of their own: two count from offsets,
        // the third from startup_recheck, and the last from its own place, layout + 32.
        EXPECT_EQ(slice(file, layout, 36),
                  words({layout, end, end + 0x418, data, data + 40, stack_top - offsets, end - offsets,
                         end + 0x418 + 0x104000 - image["startup_recheck"], size_word - (offsets + 12)}));
    }
}

// The functions between two symbols that hold an instruction whose mnemonic matches.
std::string functions_using(const std::string& mnemonics, const std::string& from, const std::string& to) {
    // awk remembers the latest function heading and prints it when the third field, the mnemonic,
    // matches. The pattern is tied to the start only, so bx also finds bxeq, and v finds whatever
    // begins with it. The C locale fixes the order; xargs joins the names into one line, and no
    // names give a bare line end.
    return shell("arm-none-eabi-objdump -d '" + project_file("build/arm/test_image.elf") + "' --start-address=" +
                 std::to_string(built_image()[from]) + " --stop-address=" + std::to_string(built_image()[to]) +
                 " | awk '/^[0-9a-f]+ </ { name = $2 } $3 ~ /^(" + mnemonics + ")/ { print name }'" +
                 " | tr -d '<>:' | LC_ALL=C sort -u | xargs");
}

TEST(Layout, HoldsLaterInstructionsOnlyWhereEarlierCoresNeverGo) {
    const std::string later =
        "bx|blx|clz|ldrd|strd|pld|movw|movt|[su]xt|[su]bfx|bf[ic]|rev|[su]div|[di]sb|dmb|hvc|eret";
    // A function in this range that comes to need a later instruction has to be added here, in
    // sorted order. The range behind it is held to a shorter list, with no exceptions.
    EXPECT_EQ(
        functions_using(later + "|v", "startup_main", "uefi_boot_entry"),
        "enable_caches_v7 fdt_add_mem_rsv fdt_finish_reservemap fdt_node_check_compatible flush_caches_v7 "
        "gate_run_in_hyp gate_set_hvbar hyp_gate_dispatch hyp_mmu_off_then_jump leave_for_kernel prepare_hyp_gate "
        "startup_from_uefi startup_main\n");
    EXPECT_EQ(functions_using("[su]div|v|movw|ldrd|strd", "uefi_boot_entry", "extension_table"), "\n");
}

TEST(Layout, AnAbsoluteAddressFailsTheCheck) {
    const Scratch scratch;
    // Both words hold absolute addresses, but the one inside GOT is allowed. GOT takes 4 bytes
    // from address 0, so the complaint must name _start at offset 4. The script works on
    // relocations, which the linker keeps only with --emit-relocs.
    scratch.write("a.s", bytes_of("GOT: .word GOT\n.size GOT, 4\n.global _start\n_start: .word _start\n"));
    shell("cd " + scratch.path() +
          " && arm-none-eabi-as a.s -o a.o && arm-none-eabi-ld -Ttext=0 --emit-relocs a.o -o a.elf");
    const Outcome outcome = try_shell("'" + project_file("scripts/check-addresses.sh") + "' " + scratch.path("a.elf"));
    EXPECT_NE(outcome.status, 0);
    EXPECT_THAT(outcome.output, testing::EndsWith("absolute address of _start at offset 0x00000004\n"));
}

}  // namespace
