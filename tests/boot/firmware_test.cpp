// The built file under real UEFI firmware. What the kernel would find is read back from the guest's memory.
#include <gmock/gmock.h>

#include <sstream>

#include "tests/support/emulator.h"
#include "tests/support/published.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

enum Vendor { EDK2, U_BOOT, U_BOOT_IN_HYP };

struct Machine {
    Vendor vendor = EDK2;
    std::string options = "";
    std::string devices = "";
    std::map<std::string, Bytes> files = {};  // on U-Boot's boot volume; EDK II takes only "initrd"
    bool has_tpm = false;
    uint32_t probe = 0;
    uint32_t zero_fill = 0;
};

class Guest : public Emulator {
public:
    explicit Guest(const Machine& machine)
        : Emulator(0x40000000),
          kernel(test_kernel(100001, machine.probe)),
          image(pack(kernel, machine.zero_fill)),
          mode_(machine.vendor == U_BOOT_IN_HYP ? CPSR_HYP : CPSR_SVC) {
        const std::string image_path = files().write("volume/image", image.file);
        for (const auto& [name, contents] : machine.files) files().write("volume/" + name, contents);

        std::string arguments = "-cpu cortex-a15 -serial stdio " + machine.devices;
        std::string companion = "true";
        if (machine.has_tpm) {
            const std::string socket = files().path("tpm");
            companion = "swtpm socket --tpm2 --tpmstate dir=" + files().path() + " --ctrl type=unixio,path=" + socket +
                        " --terminate -d";
            arguments += " -chardev socket,id=c,path=" + socket +
                         " -tpmdev emulator,id=t,chardev=c -device tpm-tis-device,tpmdev=t";
        }

        if (machine.vendor == EDK2) {
            arguments +=
                " -drive if=pflash,format=raw,readonly=on,file=" + package_file("qemu-efi-arm", "AAVMF32_CODE.fd") +
                " -drive if=pflash,format=raw,snapshot=on,file=" + package_file("qemu-efi-arm", "AAVMF32_VARS.fd") +
                " -kernel " + image_path + " -append '" + machine.options + "'";
            if (machine.files.contains("initrd")) arguments += " -initrd " + files().path("volume/initrd");
            start("virt,highmem=off", arguments, companion);
            return;
        }
        arguments += " -bios " + package_file("u-boot-qemu", "qemu_arm/u-boot.bin") +
                     " -drive if=virtio,format=raw,readonly=on,file=fat:" + files().path("volume");
        start(mode_ == CPSR_HYP ? "virt,highmem=off,virtualization=on" : "virt,highmem=off", arguments, companion);
        wait_for("Hit any key");
        type(" ");
        wait_for("=> ");
        type("setenv bootargs " + machine.options +
             "; virtio scan; load virtio 0 0x40400000 image; bootefi 0x40400000 $fdtcontroladdr\n");
    }

    // Waits for the kernel, and checks what holds for every boot.
    Guest& boot() {
        report = wait_for_kernel();
        expect_handoff(*this, report, kernel, mode_);
        EXPECT_EQ(report.r1, 0xffffffff);
        EXPECT_EQ(report.pc % 0x200000, 0x8000U);
        tree = read(report.r2, read_be(read(report.r2 + 4, 4)));
        EXPECT_EQ(fdt_check_full(tree.data(), tree.size()), 0);
        map = final_memory_map(tree.data(), [this](uint64_t address, size_t size) { return read(address, size); });
        return *this;
    }

    std::vector<std::string> messages() const {
        std::vector<std::string> found;
        std::istringstream lines(console());
        for (std::string line; std::getline(lines, line);) {
            if (const size_t at = line.find("EFI stub: "); at != std::string::npos)
                found.push_back(line.substr(at + 10));
        }
        return found;
    }

    // The type of the memory from `start` on, if it is all of one type.
    uint32_t owner(uint64_t start, uint64_t size) const {
        for (const Region& region : map) {
            if (start < region.start || start >= region.end()) continue;
            const bool ends_here = start + size <= region.end();
            return ends_here || owner(region.end(), start + size - region.end()) == region.type ? region.type : 0;
        }
        return 0;
    }

    // A configuration table's address, or 0.
    uint32_t table(const std::string& name) const {
        const uint32_t system_table = chosen_number(tree.data(), "tavro,uefi-system-table", 8);
        EXPECT_EQ(read(system_table, 8), bytes_of("IBI SYST"));
        uint32_t entries = word(system_table + 0x44);
        for (const Region& region : map) {  // SetVirtualAddressMap has made that pointer virtual
            if (!region.is_runtime() || entries - region.virtual_start >= region.pages * 4096) continue;
            entries += region.start - region.virtual_start;
            break;
        }
        for (uint32_t i = 0; i < word(system_table + 0x40); ++i) {
            if (read(entries + 20 * i, 16) == KNOWN_TABLES.at(name)) return word(entries + 20 * i + 16);
        }
        return 0;
    }

    std::optional<Bytes> chosen(const char* name) const { return tree_property(tree.data(), "/chosen", name); }

    const Bytes kernel;
    const Image image;
    KernelReport report{};
    Bytes tree;
    std::vector<Region> map;

private:
    uint32_t mode_;
};

const auto vendor_name = [](const testing::TestParamInfo<Vendor>& each) {
    return std::string(std::array{"Edk2", "UBoot", "UBootInHyp"}[each.param]);
};

struct EachFirmware : testing::TestWithParam<Vendor> {};
INSTANTIATE_TEST_SUITE_P(Uefi, EachFirmware, testing::Values(EDK2, U_BOOT, U_BOOT_IN_HYP), vendor_name);

TEST_P(EachFirmware, HandsTheKernelItsTreeMapAndTables) {
    const bool hyp = GetParam() == U_BOOT_IN_HYP;
    Guest guest({GetParam(), "root=/dev/x ro"});
    guest.boot();
    EXPECT_THAT(
        guest.messages(),
        ElementsAre(hyp ? "Entering in HYP mode with MMU enabled" : "Entering in SVC mode with MMU enabled",
                    "Booting Tavro Kernel...", "Using DTB from configuration table", "Exiting boot services..."));
    EXPECT_EQ(guest.chosen("bootargs"), bytes_of("root=/dev/x ro") + Bytes{0});
    EXPECT_TRUE(tree_property(guest.tree.data(), "/memory@40000000", "reg"));
    EXPECT_EQ(chosen_number(guest.tree.data(), "tavro,uefi-mmap-desc-ver", 4), 1U);

    EXPECT_EQ(guest.owner(guest.report.pc - 0x5000, 0x2000000), Region::LOADER_DATA);
    EXPECT_EQ(guest.owner(guest.report.r2, 0x200000), Region::LOADER_DATA);
    // The running image is the one whose address table has been fixed up.
    int arenas = 0;
    for (const Region& region : guest.map) {
        for (uint64_t at = region.start; region.type == Region::LOADER_CODE && at < region.end(); at += 4096) {
            const uint32_t image = at - guest.image["GOT"];
            if (guest.word(at) != image + guest.image["payload_end"]) continue;
            EXPECT_EQ(guest.owner(image + guest.image["stack_top"], 0x10000), Region::LOADER_CODE);
            EXPECT_EQ(guest.word(image + guest.image["stack_guard_address"]), image + guest.image["stack_guard_value"]);
            ++arenas;
        }
    }
    EXPECT_EQ(arenas, 1);

    uint64_t next_free = 0x20000000;
    for (const Region& region : guest.map) {
        if (!region.is_runtime()) continue;
        EXPECT_THAT(region.virtual_start, testing::AllOf(testing::Ge(next_free), testing::Lt(next_free + 0x210000)));
        EXPECT_EQ(region.virtual_start % 0x10000, region.start % 0x10000);
        next_free = region.virtual_start + region.pages * 4096;
    }
    EXPECT_GT(next_free, 0x20000000U);

    const uint32_t cpu = guest.table("cpu");
    for (const uint32_t moment : {cpu, cpu + 8}) EXPECT_EQ(guest.word(moment) & CPSR_MODE, hyp ? CPSR_HYP : CPSR_SVC);
    EXPECT_EQ(guest.word(cpu + 4) & 5, 5U) << "MMU and data cache on at entry";
    EXPECT_EQ(guest.read(guest.table("memreserve"), 16), Bytes(16));

    for (const char* not_on_offer : {"seed", "event log", "framebuffer"}) EXPECT_EQ(guest.table(not_on_offer), 0U);
    EXPECT_FALSE(guest.chosen("tavro,initrd-start"));
}

TEST_P(EachFirmware, QuietAndNovamap) {
    Guest guest({GetParam(), "efi=novamap quiet"});
    EXPECT_THAT(guest.boot().messages(), ElementsAre(HasSubstr("Entering in")));
    for (const Region& region : guest.map) {
        if (region.is_runtime()) EXPECT_EQ(region.virtual_start, region.start);
    }
    EXPECT_NE(guest.table("cpu"), 0U);
}

struct EachVendor : EachFirmware {};
INSTANTIATE_TEST_SUITE_P(Uefi, EachVendor, testing::Values(EDK2, U_BOOT), vendor_name);

TEST_P(EachVendor, DebugShowsThePlacement) {
    Guest guest({GetParam(), "quiet efi=debug"});
    const uint32_t destination = guest.boot().report.pc;
    EXPECT_THAT(guest.messages(), testing::Contains("DEBUG: image addr == 0x" + hex(destination) +
                                                    ", reserve_addr == 0x" + hex(destination - 0x5000)));
}

TEST_P(EachVendor, TheSeedDiffersFromBootToBoot) {
    std::set<Bytes> seeds;
    for (int boots = 0; boots < 2; ++boots) {
        Guest guest({GetParam(), "", "-device virtio-rng-pci"});
        const uint32_t table = guest.boot().table("seed");
        EXPECT_EQ(guest.word(table), 32U);
        seeds.insert(guest.read(table + 4, 32));
    }
    EXPECT_EQ(seeds.size(), 2U);
}

TEST_P(EachVendor, TheEventLogParsesToItsLastByte) {
    Guest guest({.vendor = GetParam(), .has_tpm = true});
    const uint32_t table = guest.boot().table("event log");
    ASSERT_EQ(guest.read(table + 8, 1), Bytes{2});
    const Bytes log = guest.read(table + 9, guest.word(table));

    std::map<uint64_t, uint64_t> digest_sizes;
    for (uint32_t i = 0; i < read_le(log, 56); ++i)
        digest_sizes[read_le(log, 60 + 4 * i, 2)] = read_le(log, 62 + 4 * i, 2);
    size_t at = 32 + read_le(log, 28);
    size_t last_type = 0;
    while (at < log.size()) {
        last_type = read_le(log, at + 4);
        const uint32_t digests = read_le(log, at + 8);
        at += 12;
        for (uint32_t i = 0; i < digests; ++i) at += 2 + digest_sizes.at(read_le(log, at, 2));
        at += 4 + read_le(log, at);
    }
    EXPECT_EQ(at, log.size());
    EXPECT_NE(last_type, 0U);
}

TEST_P(EachVendor, ATreeFileReplacesTheFirmwaresTree) {
    // EDK II's boot volume is the emulator's, where only the RAM disk can be given contents.
    const std::string name = GetParam() == EDK2 ? "initrd" : "trees/board.dtb";
    Guest guest(
        {GetParam(), "noinitrd dtb=/" + name, "", {{name, compile_tree("model = \"filed\";", "/memreserve/ 1 2;")}}});
    EXPECT_THAT(guest.boot().messages(), testing::Contains("Using DTB from command line"));
    EXPECT_EQ(tree_property(guest.tree.data(), "/", "model"), bytes_of("filed") + Bytes{0});
    EXPECT_EQ(fdt_num_mem_rsv(guest.tree.data()), 0);
}

TEST_P(EachVendor, AMissingTreeFileReturnsToTheFirmware) {
    // Without the boot menu's countdown, in which EDK II now and then idles for good.
    Guest guest({GetParam(), "dtb=absent.dtb", "-boot menu=on,splash-time=0"});
    guest.wait_for("EFI stub: ERROR: Failed to open file: absent.dtb\nEFI stub: ERROR: Failed to load device tree!\n");
    guest.wait_for(GetParam() == EDK2 ? "BdsDxe" : "=> ");
}

TEST(Uefi, RefusesAKernelLargerThanItsWindow) {
    Guest guest({.zero_fill = 0x2000000 - 0x5000 - 100000});
    guest.wait_for(
        "ERROR: Unable to allocate memory for uncompressed kernel.\nEFI stub: ERROR: Failed to relocate kernel\n");
}

TEST(Uefi, TheRamDiskArrivesUnlessDeclined) {
    const Bytes initrd = noise(5'000'001);
    Guest guest({.files = {{"initrd", initrd}}});
    const uint64_t start = chosen_number(guest.boot().tree.data(), "tavro,initrd-start", 8);
    EXPECT_EQ(chosen_number(guest.tree.data(), "tavro,initrd-end", 8), start + initrd.size());
    EXPECT_TRUE(guest.read(start, initrd.size()) == initrd);
    EXPECT_EQ(guest.owner(start, initrd.size()), Region::LOADER_DATA);

    Guest declined({.options = "noinitrd", .files = {{"initrd", initrd}}});
    EXPECT_FALSE(declined.boot().chosen("tavro,initrd-start"));
    EXPECT_THAT(declined.console(), Not(HasSubstr("Loaded initrd")));
}

struct Video : testing::TestWithParam<std::tuple<std::string, uint32_t, uint32_t>> {};
INSTANTIATE_TEST_SUITE_P(Uefi, Video,
                         testing::Values(std::tuple("", 800, 600), std::tuple("640x480-bgr", 640, 480),
                                         std::tuple("mode=2", 1024, 768), std::tuple("auto", 1024, 768),
                                         std::tuple("list", 800, 600)));

TEST_P(Video, TheRecordMatchesTheRequestedMode) {
    const auto [request, width, height] = GetParam();
    Guest guest({EDK2, "video=efifb:" + request, "-device ramfb"});
    if (request == "list") {
        guest.wait_for("Mode   0   : Resolution 640x480-bgr\nMode   1 * : Resolution 800x600-bgr\n");
        guest.wait_for("Press any key");
        guest.type("k");
    }
    const Bytes record = guest.read(guest.boot().table("framebuffer"), 64);
    EXPECT_EQ(slice(record, 0x0f, 9),
              (Bytes{0x70, 0, 0} + little_endian(width, 2) + little_endian(height, 2) + Bytes{32, 0}));
    EXPECT_EQ(slice(record, 0x1c, 18),
              (words({4 * width * height, 0}) + little_endian(4 * width, 2) + Bytes{8, 16, 8, 8, 8, 0, 8, 24}));
    EXPECT_GE(read_le(record, 0x18), 0x40000000U);
    EXPECT_THAT(guest.console(), Not(HasSubstr("ERROR")));
}

TEST(Uefi, ADisplayWithoutAFramebufferGetsNoRecord) {
    EXPECT_EQ(Guest({EDK2, "", "-device virtio-gpu-pci"}).boot().table("framebuffer"), 0U);
}

TEST(Uefi, ABridgeLosesBusMasteringOnRequest) {
    for (const auto& [options, command] : {std::pair{"", 7U}, {"efi=disable_early_pci_dma", 3U}}) {
        Guest guest({.options = options,
                     .devices = "-device pcie-root-port,id=p,chassis=1 -device virtio-rng-pci,bus=p",
                     .probe = 0x3f008004});
        EXPECT_EQ(guest.boot().report.probe & 0xffff, command);
    }
}

}  // namespace
