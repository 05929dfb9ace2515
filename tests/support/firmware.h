// The stand-in firmware. It keeps books, and ends the process at a double free, a boot service after the exit, or
// anything left open or allocated that the test has not asked about. Its memory lies below 4 GiB, where the stub's
// 32-bit addresses can reach it, and is accessible only while allocated. One exists at a time.
#pragma once

#include <algorithm>
#include <functional>
#include <list>
#include <memory>
#include <utility>

#include "tests/support/hosted.h"
#include "tests/support/published.h"
#include "uefi/firmware/firmware.h"

constexpr EFI_STATUS EFI_DEVICE_ERROR = 0x80000007;
constexpr uint32_t RAM_START = 0x40000000;
constexpr uint32_t RAM_END = 0x70000000;

// The tables that firmware installs. Written apart from the stub's own GUIDs, so as to check them.
inline const Bytes TREE_TABLE = guid_bytes("b1b621d5-f19c-41a5-830b-d9152c69aae0");
inline const Bytes PROPERTIES_TABLE = guid_bytes("880aaca3-4adc-4a04-9079-b747340825e5");
inline const Bytes RUNTIME_PROPERTIES_TABLE = guid_bytes("eb66918a-7eef-402a-842e-931d21c38ae9");
inline const Bytes FINAL_EVENTS_TABLE = guid_bytes("1e2ed096-30e2-4254-bd89-863bbef82325");

using ModeInfo = EFI_GRAPHICS_OUTPUT_MODE_INFORMATION;

struct Display {
    std::vector<ModeInfo> modes;
    uint32_t current = 0;
    bool is_console = false;
    uint64_t base = 0x80000000;
};

struct PciDevice {
    std::string name;
    uint32_t bus;
    uint16_t device_class;
    uint16_t command = 7;
};

struct File {
    Bytes contents;
    std::optional<uint64_t> claimed_size = {};
};

struct Variable {
    Bytes value;
    uint32_t attributes = 6;  // volatile
};

struct TpmLog {
    uint64_t location;
    uint64_t last_entry;
};

class Firmware {
public:
    // Also gives the stub's variables their starting values, as loading the image anew would.
    Firmware();
    Firmware(const Firmware&) = delete;
    ~Firmware();

    // What is on offer

    void set_load_options(const std::u16string& text);  // not terminated
    void add_display(const Display& display);
    PciDevice& add_pci_device(const PciDevice& device);
    void add_table(const Bytes& guid, void* table);
    uint8_t* place(const Bytes& contents);  // in a pool block that is not the stub's

    std::vector<Region> regions;  // the memory map
    uint32_t descriptor_size = 48;
    std::map<std::u16string, File> files;
    uint32_t longest_read = UINT32_MAX;
    std::map<std::u16string, Variable> variables;
    std::optional<Bytes> initrd;
    bool has_rng = false;
    std::optional<std::map<uint32_t, TpmLog>> tpm_logs;  // by format
    bool key_pressed = false;
    EFI_SYSTEM_TABLE& system_table;
    EFI_LOADED_IMAGE_PROTOCOL loaded_image{};

    // What goes wrong

    // Each call that would be logged as `call`, or only the `nth` of them, counting from 1.
    void fail(const std::string& call, EFI_STATUS status, int nth = 0) { failures_.push_back({call, status, nth}); }

    // The size that the RAM disk's provider reports once it has loaded it.
    std::optional<uint32_t> initrd_claimed_size;

    // Runs as each call begins, like an event that fires just then.
    std::function<void(const std::string& call)> on_call = [](const std::string&) {};

    // What has happened

    std::vector<std::string> calls;  // all but OutputString
    int count(const std::string& call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }
    std::vector<std::u16string> console_pieces;
    std::string console() const;  // its ASCII, without carriage returns
    std::map<const void*, Bytes> freed_contents;
    std::vector<uint64_t> allocation_limits;
    std::optional<std::vector<Region>> virtual_map;
    bool exited = false;

    Bytes table(const std::string& name) const;  // one of KNOWN_TABLES, with all of its block
    uint32_t table_type(const std::string& name) const;
    std::vector<std::string> table_names() const;

    // What the stub holds besides installed tables, as "pool SIZE", "memory map" or "pages SIZE" with SIZE in
    // hexadecimal, sorted. A test that leaves anything must ask.
    std::vector<std::string> leftovers();

    // The whole UEFI road.
    EFI_STATUS boot();
    std::optional<Departure::Handoff> handoff;

private:
    friend struct Services;
    friend struct Devices;

    struct Failure {
        std::string call;
        EFI_STATUS status;
        int nth;
    };
    struct Pool {
        uint32_t type;
        uint32_t size;
        bool is_stubs;
        bool is_map = false;
    };
    struct Handle {
        std::map<Bytes, void*> protocols;
    };

    static Firmware& current();
    static void insist(bool condition, const std::string& complaint);

    // Logs a call, and gives the status that it must fail with, if any.
    EFI_STATUS enter(const std::string& call, bool is_boot_service = true);
    uint8_t* new_pool(uint32_t type, uint32_t size, bool is_stubs);
    void* find_table(const Bytes& guid) const;
    void connect_devices();

    std::vector<Failure> failures_;
    std::map<const void*, Pool> pools_;
    uint32_t pool_cursor_;
    uint32_t map_key_ = 1;
    bool exit_attempted_ = false;
    bool leftovers_known_ = false;
    std::vector<EFI_CONFIGURATION_TABLE> tables_;
    std::list<Handle> handles_;
    std::list<std::shared_ptr<void>> devices_;
    int open_files_and_events_ = 0;
};
