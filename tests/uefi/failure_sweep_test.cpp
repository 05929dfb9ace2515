// A boot with every service on offer, once as it should go and once for each firmware call with that call failing.
#include <gmock/gmock.h>

#include <sstream>

#include "tests/support/commands.h"
#include "tests/support/firmware.h"

namespace {

constexpr EFI_STATUS INJECTED = EFI_DEVICE_ERROR;

struct Consequence {
    EFI_STATUS status = EFI_SUCCESS;  // of the entry
    std::vector<std::string> complaints = {};
    std::string missing = "";  // a table or a block that a boot which goes on must do without
    std::string leaked = "";
};

struct Step {
    std::string call;
    Consequence if_it_fails = {};
    std::string installs = "";
};

Consequence without(const std::string& missing, const std::vector<std::string>& complaints = {}) {
    return {EFI_SUCCESS, complaints, missing};
}
Consequence only_logged(const std::string& error) { return without("", {"ERROR: " + error}); }

Consequence fatal(EFI_STATUS status, std::vector<std::string> errors, const std::string& leaked = "") {
    for (std::string& error : errors) error = "ERROR: " + error;
    return {status, errors, "", leaked};
}

std::vector<Step> script() {
    const std::string INITRD = "pages 3000", DTB_FILES = "pages 2000";
    const auto no_window = [](EFI_STATUS status) {
        return fatal(status, {"Unable to allocate memory for uncompressed kernel.", "Failed to relocate kernel"});
    };
    const auto no_file = [](const std::string& why) { return fatal(INJECTED, {why, "Failed to load device tree!"}); };
    const auto no_exit = [](EFI_STATUS status, const std::string& why, const std::string& leaked = "") {
        return fatal(status, {why, "Failed to update FDT and exit boot services"}, leaked);
    };
    const Consequence no_graphics = without("framebuffer");
    const Consequence no_log = without("event log");
    const Consequence no_initrd = without(INITRD, {"ERROR: Failed to load initrd!"});
    const Consequence no_seed = without("seed", {"WARNING: Failed to obtain seed from EFI_RNG_PROTOCOL"});
    const Consequence no_first_map = no_exit(INJECTED, "Unable to retrieve UEFI memory map.");
    const Consequence no_final_map = no_exit(EFI_LOAD_ERROR, "Exit boot services failed.");
    const Consequence no_pci = only_logged("Failed to locate PCI I/O handles'");
    return {
        // The processor and the options
        {"AllocatePool", fatal(INJECTED, {"allocate_pool() failed"})},
        {"InstallTable", fatal(INJECTED, {"install_configuration_table() failed"}), "cpu"},
        {"HandleProtocol image", fatal(INJECTED, {"Failed to get loaded image protocol"})},
        {"AllocatePool", fatal(EFI_OUT_OF_RESOURCES, {"getting command line via LOADED_IMAGE_PROTOCOL"})},
        {"AllocatePool", fatal(INJECTED, {"Failed to parse options"})},
        {"FreePool"},
        // Graphics
        {"LocateHandle graphics", no_graphics},
        {"AllocatePool", no_graphics},
        {"InstallTable", no_graphics, "framebuffer"},
        {"AllocatePool", no_graphics},
        {"LocateHandle graphics", no_graphics},
        {"HandleProtocol graphics", no_graphics},
        {"HandleProtocol console"},
        {"QueryMode 1", only_logged("Couldn't get mode information")},
        {"FreePool"},
        {"SetMode 1", only_logged("Failed to set requested mode")},
        {"FreePool"},
        // The kernel's window
        {"AllocatePool", no_window(INJECTED)},
        {"GetMemoryMap", no_window(INJECTED)},
        {"AllocatePages", no_window(EFI_NOT_FOUND)},
        {"FreePool"},
        {"FreePages"},
        {"FreePages"},
        // The event log
        {"LocateProtocol tpm", no_log},
        {"GetEventLog 2", no_log},
        {"AllocatePool", without("event log", {"ERROR: Unable to allocate memory for event log"})},
        {"InstallTable", no_log, "event log"},
        // Two tree files
        {"GetVariable SecureBoot", without(DTB_FILES, {"ERROR: Could not determine UEFI Secure Boot status.",
                                                       "ERROR: Ignoring DTB from command line."})},
        {"GetVariable SetupMode"},
        {"GetVariable MokSBStateRT", without(DTB_FILES, {"ERROR: Ignoring DTB from command line."})},
        {"HandleProtocol volume", no_file("Failed to handle fs_proto")},
        {"OpenVolume", no_file("Failed to open volume")},
        {"Open a", no_file("Failed to open file: a")},
        {"GetInfo", no_file("Failed to get file info")},
        {"AllocatePages", no_file("Failed to allocate memory for files")},
        {"Read", no_file("Failed to read file")},
        {"Close"},
        {"Open b", no_file("Failed to open file: b")},
        {"GetInfo", no_file("Failed to get file info")},
        {"AllocatePages", no_file("Failed to allocate memory for files")},
        {"FreePages"},
        {"Read", no_file("Failed to read file")},
        {"Close"},
        {"Close"},
        // The RAM disk, the seed, the reservation list
        {"LocateDevicePath initrd", no_initrd},
        {"HandleProtocol initrd", no_initrd},
        {"LoadFile", no_initrd},
        {"AllocatePages", no_initrd},
        {"LoadFile", no_initrd},
        {"LocateProtocol rng", without("seed")},
        {"AllocatePool", without("seed", {"WARNING: Failed to allocate memory for RNG seed."})},
        {"GetRNG raw", no_seed},
        {"InstallTable", no_seed, "seed"},
        {"AllocatePool", without("memreserve", {"ERROR: Failed to allocate memreserve entry!"})},
        {"InstallTable",
         {EFI_SUCCESS, {"ERROR: Failed to install memreserve config table!"}, "memreserve", "pool 10"},
         "memreserve"},
        // The tree
        {"AllocatePool", no_first_map},
        {"GetMemoryMap", no_first_map},
        {"AllocatePages", no_exit(EFI_LOAD_ERROR, "Unable to allocate memory for new device tree.")},
        // PCI
        {"LocateHandle pci", no_pci},
        {"AllocatePool", only_logged("Failed to allocate memory for 'pci_handle'")},
        {"LocateHandle pci", no_pci},
        {"HandleProtocol pci"},
        {"GetLocation bridge"},
        {"PciRead bridge"},
        {"Disconnect bridge"},
        {"HandleProtocol pci"},
        {"PciRead bridge"},
        {"PciRead bridge"},
        {"PciWrite bridge", only_logged("Failed to disable PCI busmastering")},
        {"FreePool"},
        // The exit
        {"AllocatePool", no_final_map},
        {"GetMemoryMap", no_final_map},
        {"ExitBootServices", no_exit(EFI_LOAD_ERROR, "Exit boot services failed.", "memory map")},
        {"SetVirtualAddressMap"},
    };
}

const std::u16string OPTIONS = u"video=efifb:mode=1 efi=disable_early_pci_dma dtb=a dtb=b";

void offer_everything(Firmware& firmware) {
    static const Bytes tree = compile_tree("model = \"from a file\";");
    firmware.set_load_options(OPTIONS);
    firmware.add_display({{{0, 640, 480}, {0, 800, 600}}});
    firmware.tpm_logs = {{{2, {address_of(firmware.place(Bytes(64))), 0}}}};
    firmware.variables = {{u"SecureBoot", {{1}}}, {u"MokSBStateRT", {{1}}}};
    firmware.files = {{u"a", {tree}}, {u"b", {Bytes(4096)}}};
    firmware.initrd = noise(0x2001);
    firmware.has_rng = true;
    firmware.add_pci_device({"bridge", 1, 0x0604});
}

std::vector<std::string> complaints(const Firmware& firmware) {
    std::vector<std::string> found;
    std::istringstream console(firmware.console());
    for (std::string line; std::getline(console, line);) {
        if (line.starts_with("EFI stub: ERROR") || line.starts_with("EFI stub: WARNING"))
            found.push_back(line.substr(10));
    }
    return found;
}

TEST(FailureSweep, TheScriptIsWhatABootDoes) {
    Firmware firmware;
    offer_everything(firmware);
    ASSERT_EQ(firmware.boot(), EFI_SUCCESS);
    std::vector<std::string> calls;
    for (const Step& step : script()) calls.push_back(step.call);
    EXPECT_EQ(firmware.calls, calls);
    EXPECT_EQ(
        firmware.console(),
        "EFI stub: Entering in SVC mode with MMU enabled\nEFI stub: Booting Tavro Kernel...\n"
        "EFI stub: Using DTB from command line\nEFI stub: Loaded initrd from TAVRO_EFI_INITRD_MEDIA_GUID device path\n"
        "EFI stub: Exiting boot services...\n");
    EXPECT_EQ(firmware.leftovers().size(), 7U);
}

TEST(FailureSweep, EachFailingCallHasExactlyItsConsequence) {
    std::map<std::string, int> seen;
    std::vector<std::string> installed_before;
    for (const auto& [call, consequence, installs] : script()) {
        Firmware firmware;
        offer_everything(firmware);
        firmware.fail(call, INJECTED, ++seen[call]);
        SCOPED_TRACE(call + " #" + std::to_string(seen[call]));
        EXPECT_EQ(firmware.boot(), consequence.status);
        EXPECT_EQ(complaints(firmware), consequence.complaints);

        std::vector<std::string> tables = installed_before;
        std::vector<std::string> blocks;
        if (consequence.status == EFI_SUCCESS) {
            tables = {"cpu", "event log", "framebuffer", "memreserve", "seed"};
            blocks = {"pool " + hex(OPTIONS.size() + 1),
                      "pages 2000000",
                      "pages 2000",
                      "pages 3000",
                      "pages 200000",
                      "memory map",
                      "memory map"};
        }
        std::erase(tables, consequence.status == EFI_SUCCESS ? consequence.missing : "framebuffer");
        std::erase(blocks, consequence.missing);
        if (!consequence.leaked.empty()) blocks.push_back(consequence.leaked);
        EXPECT_THAT(firmware.table_names(), testing::UnorderedElementsAreArray(tables));
        EXPECT_THAT(firmware.leftovers(), testing::UnorderedElementsAreArray(blocks));

        if (!installs.empty()) installed_before.push_back(installs);
    }
}

}  // namespace
