#include <gmock/gmock.h>

#include "tests/support/firmware.h"
#include "uefi/services/files.h"
#include "uefi/services/pages.h"
#include "uefi/services/pci_dma.h"
#include "uefi/services/secure_boot.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

std::vector<std::string> calls_beginning(const Firmware& firmware, std::initializer_list<const char*> prefixes) {
    std::vector<std::string> calls;
    for (const std::string& call : firmware.calls) {
        for (const char* prefix : prefixes) {
            if (call.starts_with(prefix)) calls.push_back(call);
        }
    }
    return calls;
}

TEST(SecureBoot, IsOnUnlessAVariableSaysOtherwise) {
    const Variable on{{1}};
    const std::string enabled = "EFI stub: UEFI Secure Boot is enabled.\n";
    const std::tuple<std::map<std::u16string, Variable>, int, size_t, std::string> cases[] = {
        {{}, 2, 1, ""},
        {{{u"SecureBoot", {{0}}}}, 2, 2, ""},
        {{{u"SecureBoot", on}, {u"SetupMode", on}}, 2, 2, ""},
        {{{u"SecureBoot", on}}, 3, 3, enabled},
        {{{u"SecureBoot", {{2}}}, {u"SetupMode", {{2}}}, {u"MokSBStateRT", {{2}}}}, 3, 3, enabled},
        {{{u"SecureBoot", on}, {u"MokSBStateRT", {{1}, 7}}}, 3, 3, enabled},
        {{{u"SecureBoot", on}, {u"SetupMode", {{0}}}, {u"MokSBStateRT", on}}, 2, 3, ""},
        {{{u"SecureBoot", {{0, 0}}}}, 1, 1, "EFI stub: ERROR: Could not determine UEFI Secure Boot status.\n"},
    };
    for (const auto& [variables, state, reads, message] : cases) {
        Firmware firmware;
        firmware.variables = variables;
        EXPECT_EQ(query_secure_boot_state(), state);
        EXPECT_EQ(firmware.calls.size(), reads);
        EXPECT_EQ(firmware.console(), message);
    }
}

TEST(PciDma, DisconnectsDevicesBehindBridgesAndThenStopsTheBridges) {
    Firmware firmware;
    quiesce_pci_dma();
    EXPECT_THAT(firmware.calls, ElementsAre("LocateHandle pci"));

    const PciDevice& root_bridge = firmware.add_pci_device({"root bridge", 0, 0x0604, 0x0147});
    const PciDevice& root_nic = firmware.add_pci_device({"root nic", 0, 0x0200});
    firmware.add_pci_device({"idle bridge", 1, 0x0604, 3});
    firmware.add_pci_device({"vga", 2, 0x0300});
    firmware.add_pci_device({"other display", 2, 0x0380});
    quiesce_pci_dma();
    EXPECT_THAT(calls_beginning(firmware, {"Disconnect", "PciWrite"}),
                ElementsAre("Disconnect idle bridge", "Disconnect other display", "PciWrite root bridge"));
    EXPECT_EQ(root_bridge.command, 0x0143);
    EXPECT_EQ(root_nic.command, 7);
    EXPECT_EQ(firmware.console(), "");
}

struct Files : testing::Test {
    // Gives the pages back, having noted what they held.
    EFI_STATUS load(const std::u16string& options, uint32_t soft_limit = UINT32_MAX) {
        firmware.calls.clear();
        firmware.set_load_options(options);
        uint32_t address = 1, size = 0;
        const EFI_STATUS status =
            load_files_from_option(firmware.loaded_image, u"dtb=", 8, soft_limit, UINT32_MAX, &address, &size);
        EXPECT_EQ(address == 1, status != EFI_SUCCESS);
        EXPECT_EQ(address == 0, status == EFI_SUCCESS && size == 0);
        loaded = bytes_at(pointer_to(address), size);
        release_pages(size, address);
        return status;
    }

    Firmware firmware;
    Bytes loaded;
};

TEST_F(Files, NamesFollowThePrefixWhereverItStands) {
    const std::u16string longest(255, 'n');
    const std::pair<std::u16string, std::vector<std::u16string>> cases[] = {
        {u"quiet dtb=", {}},
        {u"xdtb=a", {u"a"}},
        {u"dtb=/\\boot/a.dtb", {u"boot\\a.dtb"}},
        {{u"dtb=a\t\",b dtb=c\ndtb=d\0dtb=e", 27}, {u"a\t\",b", u"c", u"d", u"e"}},
        {u"dtb= dtb=//", {u"", u""}},
        {u"dtb=dtb=a", {u"dtb=a"}},
        {u"dtb=" + longest + u"dtb=a", {longest, u"a"}},
    };
    for (const auto& [options, names] : cases) {
        std::vector<std::string> expected;
        for (const std::u16string& name : names) {
            firmware.files[name] = {};
            expected.push_back("Open " + std::string(name.begin(), name.end()));
        }
        EXPECT_EQ(load(options), EFI_SUCCESS);
        EXPECT_EQ(calls_beginning(firmware, {"Open ", "Allocate"}), expected);
        EXPECT_EQ(firmware.count("OpenVolume"), !names.empty());
    }
}

TEST_F(Files, AbsentOptionsNameNoFile) {
    firmware.loaded_image.LoadOptionsSize = 100;
    uint32_t address = 1, size = 1;
    EXPECT_EQ(load_files_from_option(firmware.loaded_image, u"dtb=", 8, 0, 0, &address, nullptr),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(load_files_from_option(firmware.loaded_image, u"dtb=", 8, 0, 0, &address, &size), EFI_SUCCESS);
    EXPECT_EQ(address + size, 0U);
    EXPECT_THAT(firmware.calls, IsEmpty());
}

TEST_F(Files, LieBackToBackHoweverTheFirmwareDeliversThem) {
    firmware.files = {{u"a", {noise(4000, 1)}}, {u"b", {noise(96, 2)}}, {u"c", {noise(1, 3)}}};
    for (const auto& [longest_read, reads] : {std::pair{5000, 3}, {1000, 6}}) {
        firmware.longest_read = longest_read;
        EXPECT_EQ(load(u"dtb=a dtb=b dtb=c"), EFI_SUCCESS);
        EXPECT_EQ(loaded, noise(4000, 1) + noise(96, 2) + noise(1, 3));
        EXPECT_EQ(firmware.count("AllocatePages"), 2);
        EXPECT_EQ(firmware.count("Read"), reads);
    }
}

TEST_F(Files, GoAboveTheSoftLimitOnlyForWantOfRoom) {
    firmware.files = {{u"a", {Bytes(1)}}};
    EXPECT_EQ(load(u"dtb=a", 0x4fffffff), EFI_SUCCESS);
    EXPECT_EQ(load(u"dtb=a", 0x0fffffff), EFI_SUCCESS);
    EXPECT_THAT(firmware.allocation_limits, ElementsAre(0x4fffffff, 0x0fffffff, 0xffffffff));
    firmware.fail("AllocatePages", EFI_NOT_FOUND, 1);
    EXPECT_EQ(load(u"dtb=a", 0x4fffffff), EFI_NOT_FOUND);
}

TEST_F(Files, AFileThatCannotBeHadUndoesTheEarlierOnes) {
    firmware.files = {{u"a", {Bytes(10)}},
                      {u"shrunk", {Bytes(10), 9000}},
                      {u"wraps", {{}, 0xfffffff6}},
                      {u"huge", {Bytes(1), 0x100000001}}};
    const std::tuple<std::u16string, EFI_STATUS, std::string> cases[] = {
        {u"dir/absent", EFI_NOT_FOUND, "Failed to open file: dir\\absent"},
        {u"shrunk", EFI_LOAD_ERROR, "Failed to read file"},
        {u"wraps", EFI_OUT_OF_RESOURCES, "Failed to allocate memory for files"},
        {u"huge", EFI_OUT_OF_RESOURCES, "Failed to allocate memory for files"},
    };
    for (const auto& [name, status, message] : cases) {
        firmware.console_pieces.clear();
        EXPECT_EQ(load(u"dtb=a dtb=" + name + u" dtb=a"), status);
        EXPECT_EQ(firmware.console(), "EFI stub: ERROR: " + message + "\n");
    }
}

}  // namespace
