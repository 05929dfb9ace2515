// The whole UEFI road against the stand-in.
#include <gmock/gmock.h>

#include "tests/support/commands.h"
#include "tests/support/firmware.h"
#include "uefi/handover/initrd.h"

namespace {

using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

std::string messages(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines) text += "EFI stub: " + line + "\n";
    return text;
}

const std::string ENTERING = "Entering in SVC mode with MMU enabled";
const std::string GAVE_UP = "ERROR: Failed to update FDT and exit boot services";

// Which blocks a boot leaves is the failure sweep's business.
struct Boot : Firmware {
    ~Boot() {
        if (exited) leftovers();
    }

    const void* tree() const { return pointer_to(handoff.value().tree); }

    std::vector<uint64_t> virtual_starts() const {
        std::vector<uint64_t> starts;
        for (const Region& region : map()) {
            if (region.is_runtime() || region.virtual_start != 0) starts.push_back(region.virtual_start);
        }
        return starts;
    }

    std::vector<Region> map() const {
        return final_memory_map(tree(),
                                [](uint32_t address, size_t size) { return bytes_at(pointer_to(address), size); });
    }

    void offer_tree(const Bytes& blob) { add_table(TREE_TABLE, place(blob)); }
};

TEST(Entry, BootsOnAFirmwareThatOffersNothing) {
    Boot firmware;
    firmware.loaded_image.LoadOptionsSize = 10;  // of options that are absent
    firmware.fail("OutputString", EFI_DEVICE_ERROR);
    ASSERT_EQ(firmware.boot(), EFI_SUCCESS);
    EXPECT_EQ(firmware.console(),
              messages({ENTERING, "Booting Tavro Kernel...", "Generating empty DTB", "Exiting boot services..."}));
    EXPECT_THAT(firmware.table_names(), ElementsAre("cpu", "memreserve"));
    EXPECT_EQ(firmware.table("memreserve"), Bytes(16));

    const void* const tree = firmware.tree();
    EXPECT_EQ(firmware.handoff->kernel_destination, 0x40008000U);
    EXPECT_EQ(firmware.handoff->tree_size, fdt_off_dt_strings(tree) + fdt_size_dt_strings(tree)) << "packed";
    EXPECT_EQ(fdt_check_full(tree, firmware.handoff->tree_size), 0);
    for (const char* cells : {"#address-cells", "#size-cells"})
        EXPECT_EQ(tree_property(tree, "/", cells), (Bytes{0, 0, 0, 2}));
    for (const char* absent : {"bootargs", "tavro,initrd-start", "tavro,initrd-end"})
        EXPECT_FALSE(tree_property(tree, "/chosen", absent));
    EXPECT_EQ(chosen_number(tree, "tavro,uefi-system-table", 8), address_of(&firmware.system_table));
    EXPECT_EQ(chosen_number(tree, "tavro,uefi-mmap-desc-ver", 4), 1U);
}

TEST(Entry, LeavesAForeignSystemTableAlone) {
    for (const int byte : {0, 7}) {
        Firmware firmware;
        firmware.system_table.Hdr.Signature ^= uint64_t{1} << 8 * byte;
        EXPECT_EQ(firmware.boot(), EFI_INVALID_PARAMETER);
        EXPECT_EQ(firmware_systab, &firmware.system_table);
        EXPECT_EQ(firmware.calls.size() + firmware.console().size(), 0U);
    }
}

TEST(Entry, RefusesAProcessorWithoutLpae) {
    for (uint32_t vmsa = 0; vmsa < 16; ++vmsa) {
        Boot firmware;
        hosted_processor.id_mmfr0 = 0x50 | vmsa;
        const bool accepted = vmsa >= 5 && vmsa <= 7;
        EXPECT_EQ(firmware.boot(), accepted ? EFI_SUCCESS : EFI_UNSUPPORTED) << vmsa;
        if (accepted) continue;
        EXPECT_EQ(firmware.console(), messages({ENTERING, "ERROR: This LPAE kernel is not supported by your CPU"}));
        EXPECT_THAT(firmware.table_names(), IsEmpty());
    }
}

TEST(Entry, RecordsTheProcessorInTheModeOfEachMoment) {
    Boot firmware;
    firmware.set_load_options(u"quiet");
    hosted_processor = {.cpsr = 0x1da, .sctlr = 0x111, .hsctlr = 0x222};
    firmware.on_call = [](const std::string&) { hosted_processor.cpsr = 0x1df; };
    ASSERT_EQ(firmware.boot(), EFI_SUCCESS);
    EXPECT_EQ(firmware.console(), messages({"Entering in HYP mode with MMU disabled"}));
    EXPECT_EQ(firmware.table("cpu"), words({0x1da, 0x222, 0x1df, 0x111}));
}

TEST(Entry, CopiesTheFirmwaresTreeAndChangesOnlyWhatItHasNewsOf) {
    const Bytes given = compile_tree(
        R"(model = "m"; chosen { bootargs = "old"; tavro,initrd-end = <5>; tavro,uefi-mmap-size = "x"; };)",
        "/memreserve/ 1 2; /memreserve/ 3 4; /memreserve/ 5 6;");
    for (const bool has_news : {false, true}) {
        Boot firmware;
        firmware.offer_tree(given);
        firmware.offer_tree(compile_tree("model = \"second entry\";"));
        if (has_news) firmware.set_load_options(u"né");
        if (has_news) firmware.initrd = noise(5000);
        ASSERT_EQ(firmware.boot(), EFI_SUCCESS);

        const void* const tree = firmware.tree();
        EXPECT_EQ(fdt_num_mem_rsv(tree), 0);
        EXPECT_EQ(tree_property(tree, "/", "model"), (Bytes{'m', 0}));
        EXPECT_EQ(tree_property(tree, "/", "#size-cells"), std::nullopt);
        EXPECT_EQ(tree_property(tree, "/chosen", "bootargs"), bytes_of({has_news ? "né" : "old", 4}));
        EXPECT_EQ(chosen_number(tree, "tavro,initrd-end", has_news ? 8 : 4), has_news ? 0x5fffe000 + 5000 : 5);
        EXPECT_EQ(firmware.map().size(), firmware.regions.size());
        EXPECT_EQ(bytes_at(lookup_vendor_table(EFI_DTB_TABLE_GUID), given.size()), given);
    }
}

TEST(Entry, IgnoresAFirmwareTreeWithABadHeader) {
    Boot firmware;
    firmware.offer_tree(Bytes(64));
    ASSERT_EQ(firmware.boot(), EFI_SUCCESS);
    EXPECT_THAT(firmware.console(),
                HasSubstr(messages(
                    {"ERROR: Invalid header detected on UEFI supplied FDT, ignoring ...", "Generating empty DTB"})));
}

// A tree whose contents take about `size` bytes.
Bytes tree_of_size(int size) {
    Bytes tree(size + 0x1000);
    fdt_create_empty_tree(tree.data(), tree.size());
    fdt_setprop(tree.data(), 0, "x", Bytes(size - 88).data(), size - 88);
    fdt_pack(tree.data());
    return tree;
}

TEST(Entry, GivesUpOnATreeFileThatItCannotUse) {
    const Bytes good = compile_tree("");
    Bytes endless_reservations = good;
    endless_reservations.at(55) = 1;  // in the size of the entry that ends them
    const std::pair<Bytes, std::string> cases[] = {
        {noise(100), messages({"ERROR: Device Tree header not valid!"})},
        {slice(good, 0, good.size() - 1), messages({"ERROR: Truncated device tree! foo!"})},
        {endless_reservations, ""},
        {tree_of_size(0x200100), ""},  // too large to copy
        {tree_of_size(0x1ffffc), ""},  // no room for /chosen
        {tree_of_size(0x1fff80), ""},  // no room for its properties
    };
    for (const auto& [file, complaint] : cases) {
        Firmware firmware;
        firmware.set_load_options(u"dtb=t");
        firmware.files[u"t"] = {file};
        EXPECT_EQ(firmware.boot(), EFI_LOAD_ERROR);
        EXPECT_THAT(firmware.console(), EndsWith("services...\n" + complaint +
                                                 messages({"ERROR: Unable to construct new device tree.", GAVE_UP})));
    }
}

TEST(Entry, OpensNoFileUnlessSecureBootIsKnownToBeOff) {
    for (const Bytes& secure_boot : {Bytes{1}, Bytes{0, 0}}) {
        for (const bool named : {true, false}) {
            Boot firmware;
            firmware.variables[u"SecureBoot"] = {secure_boot};
            firmware.set_load_options(named ? u"a xdtb=t" : u"a\ndtb=t");
            ASSERT_EQ(firmware.boot(), EFI_SUCCESS);
            EXPECT_EQ(firmware.count("HandleProtocol volume"), 0);
            EXPECT_EQ(
                firmware.console().find(messages({"ERROR: Ignoring DTB from command line."})) != std::string::npos,
                named);
        }
    }
}

TEST(Initrd, MustEndWithinReachOfTheKernel) {
    for (const auto& [ram, limit] :
         {std::pair{0x40600000U, 0x603fffffU}, {0xdfc00000, 0xffbfffff}, {0xe0000000, 0xffffffff}}) {
        Firmware firmware;
        firmware.regions = {{Region::FREE, ram, 0x2200}};
        firmware.initrd = Bytes(0x400000);  // more than is left
        firmware.fail("GetMemoryMap", EFI_DEVICE_ERROR, 2);
        firmware.boot();
        EXPECT_THAT(firmware.allocation_limits, ElementsAre(limit));
    }
}

TEST(Initrd, NotFoundMeansNoneOnlyUntilOneHasBeenFound) {
    const std::pair<std::string, EFI_STATUS> cases[] = {{"LocateDevicePath initrd", EFI_SUCCESS},
                                                        {"HandleProtocol initrd", EFI_SUCCESS},
                                                        {"AllocatePages", EFI_NOT_FOUND}};
    for (const auto& [failing, status] : cases) {
        Firmware firmware;
        firmware.initrd = noise(10);
        firmware.fail(failing, EFI_NOT_FOUND);
        uint32_t address = 1, size = 1, allocated = 1;
        EXPECT_EQ(request_initrd(&address, &size, &allocated, UINT32_MAX), status);
        EXPECT_EQ(address + size + allocated, status == EFI_SUCCESS ? 0 : 3);
    }

    Firmware firmware;
    firmware.initrd = Bytes{};
    uint32_t result;
    EXPECT_EQ(request_initrd(&result, nullptr, &result, UINT32_MAX), EFI_INVALID_PARAMETER);
    EXPECT_EQ(request_initrd(&result, &result, &result, UINT32_MAX), EFI_LOAD_ERROR);
    EXPECT_THAT(firmware.calls, Not(testing::Contains("AllocatePages")));
}

TEST(Initrd, MayTurnOutSmallerButNotLargerAndIsFreedAsAllocated) {
    constexpr uint32_t asked = 0x2001;
    for (const uint32_t claimed : {0U, 0x1000U, asked + 1, 0x5000U}) {
        for (const bool fails_later : {false, true}) {
            SCOPED_TRACE(hex(claimed));
            Boot firmware;
            firmware.initrd = noise(asked);
            firmware.initrd_claimed_size = claimed;
            if (fails_later) firmware.fail("GetMemoryMap", EFI_DEVICE_ERROR, 2);
            ASSERT_EQ(firmware.boot(), fails_later ? EFI_DEVICE_ERROR : EFI_SUCCESS);
            EXPECT_EQ(firmware.console().find("ERROR: Failed to load initrd!") != std::string::npos, claimed > asked);

            if (fails_later) {
                EXPECT_THAT(firmware.leftovers(), IsEmpty());
            } else if (claimed == 0 || claimed > asked) {
                EXPECT_FALSE(tree_property(firmware.tree(), "/chosen", "tavro,initrd-end"));
            } else {
                EXPECT_EQ(chosen_number(firmware.tree(), "tavro,initrd-end", 8), 0x5fffd000 + claimed);
            }
        }
    }
}

TEST(RuntimeMap, FollowsTheOptionsAndTheFirmwaresProperties) {
    // The third region just fills a large page; the fourth is as long, but its offset pushes it into the next.
    const std::vector<uint64_t> physical = {0x3ff81000, 0x3f000000, 0x3ffa0000, 0x3ffc1000, 0x3fe00000, 0x100000000};
    const std::vector<uint64_t> placed = {0x20001000, 0x20200000, 0x20500000, 0x20511000, 0x20530000, 0x20800000};
    const struct {
        std::u16string options;
        uint32_t protection, supported;
        bool refused;
        std::vector<uint64_t> expected;
        bool installed;
    } cases[] = {
        {u"", ~1U, 0x80, false, placed, true},
        {u"", 1, 0x80, false, physical, true},
        {u"efi=novamap", 0, 0x80, false, physical, false},
        {u"", 0, ~0x80U, false, physical, false},
        {u"", 0, 0x80, true, std::vector<uint64_t>(6), false},
    };
    for (const uint32_t descriptor_size : {40, 64}) {
        for (const auto& each : cases) {
            Boot firmware;
            firmware.descriptor_size = descriptor_size;
            for (const auto& [i, pages] : {std::pair{1, 768U}, {2, 16}, {3, 16}, {4, 256}, {5, 512}}) {
                firmware.regions.push_back({Region::RUNTIME_CODE, physical[i], pages, Region::RUNTIME | 8});
            }
            firmware.set_load_options(each.options);
            firmware.add_table(PROPERTIES_TABLE, firmware.place(words({0, 16, each.protection, 0})));
            firmware.add_table(RUNTIME_PROPERTIES_TABLE, firmware.place(words({0, each.supported})));
            if (each.refused) firmware.fail("SetVirtualAddressMap", EFI_UNSUPPORTED);
            ASSERT_EQ(firmware.boot(), EFI_SUCCESS);

            EXPECT_EQ(firmware.virtual_starts(), each.expected);
            std::vector<Region> runtime = firmware.map();
            std::erase_if(runtime, [](const Region& region) { return !region.is_runtime(); });
            EXPECT_EQ(firmware.virtual_map, each.installed ? std::optional(runtime) : std::nullopt);
        }
    }
}

// Adds `count` runtime regions as the calls of that name with those numbers begin.
void grow_map_at(Firmware& firmware, const std::string& name, const std::set<int>& numbers, int count) {
    firmware.on_call = [&firmware, name, numbers, count](const std::string& call) {
        if (call != name || !numbers.contains(firmware.count(name))) return;
        for (int i = 0; i < count; ++i) {
            firmware.regions.push_back({Region::RUNTIME_CODE, firmware.regions.size() * 0x10000, 1, Region::RUNTIME});
        }
    };
}

TEST(Exit, AStaleKeyGetsOneMoreTryWithTheNewMap) {
    Boot firmware;
    grow_map_at(firmware, "ExitBootServices", {1}, 8);
    ASSERT_EQ(firmware.boot(), EFI_SUCCESS);
    EXPECT_THAT(
        std::vector(firmware.calls.end() - 5, firmware.calls.end()),
        ElementsAre("GetMemoryMap", "ExitBootServices", "GetMemoryMap", "ExitBootServices", "SetVirtualAddressMap"));
    EXPECT_EQ(firmware.virtual_starts().size(), 9U);
    EXPECT_EQ(firmware.virtual_map->size(), 9U);
}

TEST(Exit, FailsIfTheKeyGoesStaleAgainOrTheMapOutgrowsItsBuffer) {
    for (const auto& [growth, attempts] : {std::pair{1, 2}, {30, 1}}) {
        Firmware firmware;
        firmware.add_table(TREE_TABLE, firmware.place(compile_tree("")));  // not the stub's to free
        grow_map_at(firmware, "ExitBootServices", {1, 2}, growth);
        EXPECT_EQ(firmware.boot(), EFI_LOAD_ERROR);
        EXPECT_EQ(firmware.count("ExitBootServices"), attempts);
        EXPECT_THAT(firmware.console(), EndsWith(messages({"ERROR: Exit boot services failed.", GAVE_UP})));
        EXPECT_THAT(firmware.leftovers(), ElementsAre("memory map"));
    }
}

TEST(Exit, FailsIfTheRuntimeDescriptorsOutgrowTheirRoom) {
    for (const int runtime_regions : {32, 33}) {  // the first map's buffer holds 32 descriptors of 40 bytes
        Boot firmware;
        firmware.descriptor_size = 40;
        grow_map_at(firmware, "AllocatePages", {2}, runtime_regions - 1);
        EXPECT_EQ(firmware.boot(), runtime_regions == 32 ? EFI_SUCCESS : EFI_LOAD_ERROR);
        EXPECT_EQ(firmware.count("ExitBootServices"), runtime_regions == 32);
    }
}

}  // namespace
