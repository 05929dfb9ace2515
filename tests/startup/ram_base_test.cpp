/*
 * Compiles small device trees and checks the RAM base chosen from their memory nodes. The
 * candidate address is kept if a range contains it or if nothing usable is found. Otherwise the
 * lowest usable base is taken, rounded up to 2 MiB.
 */
#include "startup/ram_base.h"

#include <gmock/gmock.h>

#include "tests/support/commands.h"

namespace {

// The node name is a parameter because two nodes side by side need different names.
std::string memory(const std::string& properties, const std::string& name = "m") {
    return name + " { device_type = \"memory\"; " + properties + " };";
}

std::string cells(int address, int size) {
    return "#address-cells = <" + std::to_string(address) + ">; #size-cells = <" + std::to_string(size) + ">;";
}

TEST(RamBase, FollowsTheMemoryNodes) {
    constexpr uint32_t CANDIDATE = 0x60000000;
    // A second node for cases where the first must be ignored: a result of 0x40000000 shows that
    // the search went on to it.
    const std::string elsewhere = memory("reg = <0x40000000 0x1000>;", "z");
    // Range ends are exclusive: 0x40000000 with size 0x20000001 still contains the candidate, with
    // 0x20000000 it stops just short. Of the bases 0x80000000, 0x40100000 and 0x90000000 the
    // second is lowest and rounds up to 0x40200000. With two address cells, an entry whose high
    // cell is nonzero is skipped, as is one of size zero.
    const std::tuple<std::string, uint32_t> cases[] = {
        {"", CANDIDATE},
        {memory("reg = <0x40000000 0x20000001>;"), CANDIDATE},
        {memory("reg = <0x40000000 0x20000000>;"), 0x40000000},
        {memory("reg = <0x60000000 1 0x200000 1>;"), CANDIDATE},
        {memory("reg = <0x60000001 0x1000>;"), 0x60200000},
        {memory("reg = <0x80000000 1 0x40100000 1 0x90000000 1>;"), 0x40200000},
        {memory("reg = <0 0x1000>;"), 0},
        {memory("reg = <0x1000000 1>;") + memory("reg = <0x50000000 0x20000000>;", "n"), CANDIDATE},
        // Bases that cannot be rounded up, and ranges that reach the top or wrap
        {memory("reg = <0xffe00000 1>;"), 0xffe00000},
        {memory("reg = <0xffe00001 1>;"), CANDIDATE},
        {memory("reg = <0x40000000 0xc0000000>;"), CANDIDATE},
        {cells(1, 2) + memory("reg = <0x40000000 1 0>;"), CANDIDATE},
        {cells(2, 2) + memory("reg = <0 0x40000000 0xffffffff 0xffffffff>;"), CANDIDATE},
        {cells(2, 2) + memory("reg = <0 0x80000000 0xffffffff 0xffffffff>;"), 0x80000000},
        // Entries that do not count
        {cells(2, 1) + memory("reg = <1 0x60000000 1  1 0x200000 1  0 0x400000 0  0 0x80000000 1>;"), 0x80000000},
        {memory("reg = <0x40000000 1 0x200000>;"), 0x40000000},
        {memory("reg = [40 00 00 00 00 00 01];"), CANDIDATE},
        // Nodes and properties that do, or do not
        {memory("reg = <0x60000000 1>; tavro,usable-memory = <0x80000000 1>;"), 0x80000000},
        {memory("reg = <0x60000000 1>; tavro,usable-memory;") + elsewhere, 0x40000000},
        {memory("") + elsewhere, 0x40000000},
        {"a { b { " + elsewhere + " }; };", 0x40000000},
        {"memory { reg = <0x200000 1>; }; c { device_type = \"memory2\"; reg = <0x200000 1>; };", CANDIDATE},
        // Cell counts
        {"#address-cells = [00 00 02]; #size-cells;" + elsewhere, 0x40000000},
        {cells(1, 3) + memory("reg = <0x40000000 0 0 1>;"), CANDIDATE},
        {cells(3, 1) + memory("reg = <0 0 0x40000000 1>;"), CANDIDATE},
        {cells(0, 1) + elsewhere, CANDIDATE},
        {cells(1, 0) + elsewhere, CANDIDATE},
    };
    // The tree source is printed on failure, since the cases have no names.
    for (const auto& [root, expected] : cases) {
        EXPECT_EQ(choose_ram_base(CANDIDATE, compile_tree(root).data()), expected) << root;
    }
}

}  // namespace
