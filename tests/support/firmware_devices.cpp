// The stand-in's handles and protocols: console, variables, boot volume, RAM disk, generator, TPM, displays and PCI.
#include "tests/support/firmware.h"

namespace {

// Raw bytes can be compared and ordered, so they serve as keys in the maps of protocols.
Bytes key_of(const EFI_GUID* guid) { return bytes_at(guid, sizeof *guid); }

// Written out again, so that a mistake in the stub's own table shows.
const std::map<std::string, Bytes> GUIDS = {
    {"image", guid_bytes("5b1b31a1-9562-11d2-8e3f-00a0c969723b")},
    {"graphics", guid_bytes("9042a9de-23dc-4a38-96fb-7aded080516a")},
    {"console", guid_bytes("d3b36f2c-d551-11d4-9a46-0090273fc14d")},
    {"volume", guid_bytes("964e5b22-6459-11d2-8e39-00a0c969723b")},
    {"file info", guid_bytes("09576e92-6d3f-11d2-8e39-00a0c969723b")},
    {"initrd", guid_bytes("4006c0c1-fcb3-403e-996d-4a6c8724e06d")},
    {"rng", guid_bytes("3152bca5-eade-433d-862e-c01cdc291f44")},
    {"raw", guid_bytes("e43176d7-b6e8-4827-b784-7ffdc4b68561")},
    {"tpm", guid_bytes("607f766c-7455-42be-930b-e4d76db2720f")},
    {"pci", guid_bytes("4cf5b200-68b8-4ca5-9eec-b23e3f50029a")},
    {"global", guid_bytes("8be4df61-93ca-11d2-aa0d-00e098032b8c")},
    {"mok", guid_bytes("605dab50-e046-4300-abb6-3dd810dd8b23")},
};

// The names go into the call log, and so are what fail() and count() expect, as in "HandleProtocol
// image". A GUID that is not in the table is logged as "unknown" and does not end the test.
std::string name_of(const EFI_GUID* guid) {
    for (const auto& [name, bytes] : GUIDS) {
        if (bytes == key_of(guid)) return name;
    }
    return "unknown";
}

// Cuts each character to one byte, which is faithful for ASCII.
std::string narrow(const std::u16string& text) { return {text.begin(), text.end()}; }

// Deriving from the protocol lets a callback get from the pointer that the stub passes to the
// state behind it with a static_cast. The file is a copy, so a later change to Firmware::files
// does not affect one already open.
struct OpenFile : EFI_FILE_PROTOCOL {
    File file;
    size_t position = 0;
};

struct Graphics : EFI_GRAPHICS_OUTPUT_PROTOCOL {
    Display display;
    EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE mode;
};

struct PciFunction : EFI_PCI_IO_PROTOCOL {
    PciDevice device;
};

}  // namespace

// Callbacks for the protocol tables, with their state in the current Firmware. A typical one
// passes its name to enter(), returns the status if a failure was ordered, and then does its work.
// Those that do their work first leave results behind even when they are told to fail.
struct Devices {
    static Firmware& self() { return Firmware::current(); }
    // Leaves is_boot_service at its default, so whatever is logged through here ends the process
    // if it is called after the exit. That includes GetVariable.
    static EFI_STATUS enter(const std::string& call) { return self().enter(call); }

    template <typename Device>
    static Device& make() {
        // shared_ptr<void> remembers how to destroy the real type, so one list can own devices of
        // different types. They live as long as the Firmware, even after the stub has closed them.
        return *static_cast<Device*>(self().devices_.emplace_back(std::make_shared<Device>()).get());
    }

    static EFI_HANDLE add_handle(const std::string& protocol, void* interface) {
        // The element's address is the handle. A list does not move its elements, so handles stay
        // valid as more are added. The interface is kept as void* and must therefore already point
        // to the protocol type that the stub will use.
        return &self().handles_.emplace_back(Firmware::Handle{{{GUIDS.at(protocol), interface}}});
    }

    // Finding protocols

    static EFI_STATUS handle_protocol(EFI_HANDLE handle, const EFI_GUID* guid, void** interface) {
        if (EFI_STATUS status = enter("HandleProtocol " + name_of(guid))) return status;
        const auto& protocols = static_cast<Firmware::Handle*>(handle)->protocols;
        // A protocol can be present with a null interface, as "console" is on a display, and still
        // counts as success.
        if (!protocols.contains(key_of(guid))) return EFI_UNSUPPORTED;
        *interface = protocols.at(key_of(guid));
        return EFI_SUCCESS;
    }

    static EFI_STATUS locate_handle(EFI_LOCATE_SEARCH_TYPE how, const EFI_GUID* guid, void*, UINTN* size,
                                    EFI_HANDLE* out) {
        if (EFI_STATUS status = enter("LocateHandle " + name_of(guid))) return status;
        std::vector<EFI_HANDLE> found;
        for (auto& handle : self().handles_) {
            // In UEFI 2 is the search by protocol. Another kind of search finds nothing here and
            // ends as EFI_NOT_FOUND.
            if (how == 2 && handle.protocols.contains(key_of(guid))) found.push_back(&handle);
        }
        if (found.empty()) return EFI_NOT_FOUND;
        if (std::exchange(*size, found.size() * sizeof(EFI_HANDLE)) < *size) return EFI_BUFFER_TOO_SMALL;
        std::copy(found.begin(), found.end(), out);
        return EFI_SUCCESS;
    }

    static EFI_STATUS locate_protocol(const EFI_GUID* guid, void*, void** interface) {
        static EFI_RNG_PROTOCOL rng{nullptr, get_rng};
        static EFI_TCG2_PROTOCOL tpm{nullptr, get_event_log};
        if (EFI_STATUS status = enter("LocateProtocol " + name_of(guid))) return status;
        // Which protocols exist is up to the test at the moment of the call. An empty tpm_logs
        // still counts as a TPM: it is found, but has no log in any format.
        if (name_of(guid) == "rng" && self().has_rng) {
            *interface = &rng;
        } else if (name_of(guid) == "tpm" && self().tpm_logs) {
            *interface = &tpm;
        } else {
            return EFI_NOT_FOUND;
        }
        return EFI_SUCCESS;
    }

    static EFI_STATUS locate_device_path(const EFI_GUID* guid, const EFI_DEVICE_PATH_PROTOCOL** path, EFI_HANDLE* out) {
        static EFI_LOAD_FILE2_PROTOCOL provider{load_initrd};
        if (EFI_STATUS status = enter("LocateDevicePath " + name_of(guid))) return status;
        // A vendor media node, whose 20 bytes are a header of 4 and a GUID of 16, followed by the
        // 4 bytes that end a device path. The comparison covers 24 bytes, so a path with more
        // nodes after the first does not match.
        const Bytes wanted =
            Bytes{4, 3, 20, 0} + guid_bytes("5568e427-68fc-4f3d-ac74-ca555231cc68") + Bytes{0x7f, 0xff, 4, 0};
        if (!self().initrd || bytes_at(*path, wanted.size()) != wanted) return EFI_NOT_FOUND;
        *path += 20 / sizeof **path;
        *out = add_handle("initrd", &provider);
        return EFI_SUCCESS;
    }

    // Console

    static EFI_STATUS output_string(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, const CHAR16* text) {
        // The text is kept before enter() is called, so it appears in console() even if the call
        // is made to fail.
        self().console_pieces.emplace_back(text);
        return enter("OutputString");
    }

    static EFI_STATUS create_event(uint32_t type, UINTN, void* notify, void*, EFI_EVENT* event) {
        if (EFI_STATUS status = enter("CreateEvent")) return status;
        // 0x80000000 is the UEFI event type for a timer. Together with the null notify function it
        // means an event that can be waited for and calls nothing back.
        Firmware::insist(type == 0x80000000 && notify == nullptr, "asked for something other than a plain timer");
        // close() takes this back, and the destructor of Firmware insists that the count is 0 at
        // the end.
        ++self().open_files_and_events_;
        *event = &make<int>();
        return EFI_SUCCESS;
    }

    static EFI_STATUS set_timer(EFI_EVENT, EFI_TIMER_DELAY how, uint64_t time) {
        // Relative timers are type 2 and count in units of 100 ns, so five seconds are logged as
        // "SetTimer 50000000". Another type changes the logged text, which a test that compares
        // calls will notice. No time really passes.
        return enter((how == 2 ? "SetTimer " : "SetTimer, not relative, ") + std::to_string(time));
    }

    static EFI_STATUS wait_for_event(UINTN count, EFI_EVENT* events, UINTN* index) {
        // Nothing waits here. If key_pressed is set, the key event is the one that fires, and
        // otherwise the first event that is not the key's, such as a timer. If the stub did not
        // pass an event of the right kind, real firmware would hang, so the test ends.
        const EFI_EVENT key_event = self().system_table.ConIn->WaitForKey;
        *index = std::find_if(events, events + count,
                              [&](EFI_EVENT event) { return (event == key_event) == self().key_pressed; }) -
                 events;
        Firmware::insist(*index < count, "would wait for ever");
        return enter("WaitForEvent");
    }

    static EFI_STATUS close(const std::string& call) {
        // Files and events share the count, so this catches more closes than opens in total, and
        // not which object was closed twice.
        Firmware::insist(--self().open_files_and_events_ >= 0, "closed something twice");
        return enter(call);
    }

    // Variables, RAM disk, generator, TPM

    static EFI_STATUS get_variable(const CHAR16* name, const EFI_GUID* vendor, uint32_t* attributes, UINTN* size,
                                   void* out) {
        if (EFI_STATUS status = enter("GetVariable " + narrow(name))) return status;
        // Names that begin with M belong to the "mok" vendor and the others to "global". Asking
        // under the wrong vendor finds nothing, even if the name exists.
        if (!self().variables.contains(name) || name_of(vendor) != (name[0] == 'M' ? "mok" : "global"))
            return EFI_NOT_FOUND;
        const Variable& variable = self().variables.at(name);
        if (std::exchange(*size, variable.value.size()) < *size) return EFI_BUFFER_TOO_SMALL;
        if (attributes != nullptr) *attributes = variable.attributes;
        memcpy(out, variable.value.data(), *size);
        return EFI_SUCCESS;
    }

    static EFI_STATUS load_initrd(EFI_LOAD_FILE2_PROTOCOL*, const EFI_DEVICE_PATH_PROTOCOL* path, BOOLEAN boot,
                                  UINTN* size, void* out) {
        // The path must be the one that locate_device_path() moved on to its end node, whose type
        // is 0x7f. Passing the original path ends the test.
        Firmware::insist(path->Type == 0x7f && !boot, "asked for the RAM disk in the wrong way");
        const UINTN room = std::exchange(*size, 1 << 30);  // what a failure leaves there means nothing
        if (EFI_STATUS status = enter("LoadFile")) return status;
        *size = self().initrd->size();
        // The true size has been stored by now, so a first call with no room tells the caller how
        // much to allocate for the second.
        if (room < *size) return EFI_BUFFER_TOO_SMALL;
        std::copy(self().initrd->begin(), self().initrd->end(), static_cast<uint8_t*>(out));
        *size = self().initrd_claimed_size.value_or(*size);
        return EFI_SUCCESS;
    }

    // Fills the buffer even when it fails.
    static EFI_STATUS get_rng(EFI_RNG_PROTOCOL*, const EFI_GUID* algorithm, UINTN size, uint8_t* out) {
        memcpy(out, noise(size).data(), size);
        // A null algorithm is the protocol's way to ask for the default one, and is logged as
        // "GetRNG default". The log thus tells a request for raw output from one for the default.
        return enter("GetRNG " + (algorithm != nullptr ? name_of(algorithm) : "default"));
    }

    static EFI_STATUS get_event_log(EFI_TCG2_PROTOCOL*, uint32_t format, uint64_t* start, uint64_t* last,
                                    BOOLEAN* cut) {
        if (EFI_STATUS status = enter("GetEventLog " + std::to_string(format))) return status;
        // The logs are keyed by format, so a test can offer a TPM that has one format and refuses
        // another.
        if (!self().tpm_logs->contains(format)) return EFI_INVALID_PARAMETER;
        *start = self().tpm_logs->at(format).location;
        *last = self().tpm_logs->at(format).last_entry;
        *cut = false;
        return EFI_SUCCESS;
    }

    // Boot volume

    static EFI_STATUS open(const File& contents, EFI_FILE_PROTOCOL** out) {
        // Shared by the volume and its files. It does not log, since its callers have done so, but
        // it adds to the count of things that must be closed.
        OpenFile& file = make<OpenFile>();
        file.file = contents;
        file.Open = open_file;
        file.Read = read_file;
        file.GetInfo = get_info;
        // Clearing the protocol makes its function pointers null, so a use after closing crashes.
        // The memory itself stays owned by devices_.
        file.Close = [](EFI_FILE_PROTOCOL* closed) {
            *closed = {};
            return close("Close");
        };
        ++self().open_files_and_events_;
        *out = &file;
        return EFI_SUCCESS;
    }

    static EFI_STATUS open_volume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*, EFI_FILE_PROTOCOL** out) {
        if (EFI_STATUS status = enter("OpenVolume")) return status;
        // The root directory is an open file without contents. The stub has to close it like the
        // files that it opens from it.
        return open({}, out);
    }

    static EFI_STATUS open_file(EFI_FILE_PROTOCOL*, EFI_FILE_PROTOCOL** out, const CHAR16* name, uint64_t mode,
                                uint64_t) {
        if (EFI_STATUS status = enter("Open " + narrow(name))) return status;
        // Mode 1 is reading alone; writing or creating would add other bits.
        Firmware::insist(mode == 1, "opened a file for more than reading");
        // The name must match the key in files exactly, including case and separators. The
        // directory that it is opened from plays no part.
        return self().files.contains(name) ? open(self().files.at(name), out) : EFI_NOT_FOUND;
    }

    static EFI_STATUS get_info(EFI_FILE_PROTOCOL* opened, const EFI_GUID* type, UINTN* size, void* out) {
        if (EFI_STATUS status = enter("GetInfo")) return status;
        Firmware::insist(name_of(type) == "file info" && *size == 592, "asked for the wrong file information");
        const File& file = static_cast<OpenFile*>(opened)->file;
        // Fields that are not provided hold 0x55 and not zero, so relying on one of them shows.
        memset(out, 0x55, *size);
        // The second 64-bit word of the structure is the file's size. claimed_size lets it
        // disagree with what read_file() will deliver.
        static_cast<uint64_t*>(out)[1] = file.claimed_size.value_or(file.contents.size());
        return EFI_SUCCESS;
    }

    static EFI_STATUS read_file(EFI_FILE_PROTOCOL* opened, UINTN* size, void* out) {
        if (EFI_STATUS status = enter("Read")) return status;
        OpenFile& file = *static_cast<OpenFile*>(opened);
        *size = std::min<size_t>({*size, self().longest_read, file.file.contents.size() - file.position});
        // The exchange moves the position on and gives the old one as the place to copy from. With
        // 10 bytes of contents and longest_read at 4, successive reads with ample room give 4, 4
        // and 2 bytes. The next gives 0 and still succeeds, which is how the end of a file looks.
        std::copy_n(file.file.contents.begin() + std::exchange(file.position, file.position + *size), *size,
                    static_cast<uint8_t*>(out));
        return EFI_SUCCESS;
    }

    // Displays

    static EFI_STATUS query_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop, uint32_t number, UINTN* size, ModeInfo** out) {
        // The answer is a pool block entered as the stub's own, so one that it does not free is
        // reported as a leak. A mode number outside the list makes at() throw.
        if (EFI_STATUS status = enter("QueryMode " + std::to_string(number))) return status;
        *size = sizeof **out;
        *out = reinterpret_cast<ModeInfo*>(self().new_pool(Region::LOADER_DATA, *size, true));
        **out = static_cast<Graphics*>(gop)->display.modes.at(number);
        return EFI_SUCCESS;
    }

    static EFI_STATUS set_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop, uint32_t number) {
        if (EFI_STATUS status = enter("SetMode " + std::to_string(number))) return status;
        // The stub reads the mode through gop->Mode, so both the number and the description must
        // change together. A call that was made to fail has returned before this and leaves the
        // old mode in place.
        gop->Mode->Mode = number;
        gop->Mode->Info = &static_cast<Graphics*>(gop)->display.modes.at(number);
        return EFI_SUCCESS;
    }

    // PCI

    static PciDevice& device_of(void* pci) {
        // The pointer is first turned back into the protocol type that was stored, and from there
        // into the object derived from it.
        return static_cast<PciFunction*>(static_cast<EFI_PCI_IO_PROTOCOL*>(pci))->device;
    }

    template <bool WRITE>
    static EFI_STATUS access_config(EFI_PCI_IO_PROTOCOL* pci, EFI_PCI_IO_PROTOCOL_WIDTH width, uint32_t offset,
                                    UINTN count, void* buffer) {
        // Width 1 means 16 bits. Offset 4 is the command register and offset 10 the device class,
        // which are the two that PciDevice models.
        Firmware::insist(width == 1 && count == 1 && (offset == 4 || offset == 10), "touched another PCI register");
        if (EFI_STATUS status = enter((WRITE ? "PciWrite " : "PciRead ") + device_of(pci).name)) return status;
        uint16_t* const value = offset == 4 ? &device_of(pci).command : &device_of(pci).device_class;
        // One body serves both directions: a write copies from the buffer into the device, and a
        // read the other way. Because enter() comes first, a write that is made to fail leaves the
        // register unchanged.
        memcpy(WRITE ? value : buffer, WRITE ? buffer : value, sizeof *value);
        return EFI_SUCCESS;
    }

    // Segment, device and function are 1 for all devices, so bus is what tells them apart. The
    // values are stored even if the call is made to fail.
    static EFI_STATUS get_location(EFI_PCI_IO_PROTOCOL* pci, UINTN* segment, UINTN* bus, UINTN* device,
                                   UINTN* function) {
        *segment = *device = *function = 1;
        *bus = device_of(pci).bus;
        return enter("GetLocation " + device_of(pci).name);
    }

    static EFI_STATUS disconnect(EFI_HANDLE handle, EFI_HANDLE driver, EFI_HANDLE child) {
        // Null for driver and child means that all drivers are to be disconnected from the device.
        Firmware::insist(driver == nullptr && child == nullptr, "disconnected only part of a device");
        return enter("Disconnect " +
                     device_of(static_cast<Firmware::Handle*>(handle)->protocols.at(GUIDS.at("pci"))).name);
    }

    static void connect(Firmware& firmware) {
        // Adds to the tables that Services::connect() has already hung on the system table, and so
        // must run after it.
        EFI_BOOT_SERVICES& boot = *firmware.system_table.BootServices;
        boot.HandleProtocol = handle_protocol;
        boot.LocateHandle = locate_handle;
        boot.LocateProtocol = locate_protocol;
        boot.LocateDevicePath = locate_device_path;
        boot.CreateEvent = create_event;
        boot.SetTimer = set_timer;
        boot.WaitForEvent = wait_for_event;
        boot.CloseEvent = [](EFI_EVENT) { return close("CloseEvent"); };
        boot.Stall = [](UINTN microseconds) { return enter("Stall " + std::to_string(microseconds)); };
        boot.DisconnectController = disconnect;
        firmware.system_table.RuntimeServices->GetVariable = get_variable;

        static EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL output{nullptr, output_string};
        // The key event is the address of the input protocol itself. It merely has to differ from
        // the events that create_event() makes, so that wait_for_event() can recognise it.
        static EFI_SIMPLE_TEXT_INPUT_PROTOCOL input{nullptr, [](auto*, auto*) { return enter("ReadKeyStroke"); },
                                                    &input};
        static EFI_SIMPLE_FILE_SYSTEM_PROTOCOL volume{0, open_volume};
        firmware.system_table.ConOut = &output;
        firmware.system_table.ConIn = &input;
        add_handle("image", &firmware.loaded_image);  // the first handle is the image's
        // Leads the stub from its own image to the boot volume: the image's handle gives the
        // loaded image, its DeviceHandle gives the volume, and that opens the root directory.
        firmware.loaded_image.DeviceHandle = add_handle("volume", &volume);
    }
};

void Firmware::connect_devices() { Devices::connect(*this); }

void Firmware::add_display(const Display& display) {
    Graphics& graphics = Devices::make<Graphics>();
    // The copy must be made first, because Info below points into its list of modes and has to
    // stay valid after the caller's display is gone. display.current must be an index into that
    // list, or at() throws.
    graphics.display = display;
    graphics.mode = {static_cast<uint32_t>(display.modes.size()), display.current,
                     &graphics.display.modes.at(display.current), sizeof(ModeInfo), display.base};
    graphics.QueryMode = Devices::query_mode;
    graphics.SetMode = Devices::set_mode;
    graphics.Mode = &graphics.mode;
    Devices::add_handle("graphics", static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL*>(&graphics));
    // The handle just added also gets the console protocol. Its presence is the whole message, so
    // the interface is null.
    if (display.is_console) handles_.back().protocols[GUIDS.at("console")] = nullptr;
}

PciDevice& Firmware::add_pci_device(const PciDevice& device) {
    PciFunction& pci = Devices::make<PciFunction>();
    pci.device = device;
    pci.Pci = {Devices::access_config<false>, Devices::access_config<true>};
    pci.GetLocation = Devices::get_location;
    Devices::add_handle("pci", static_cast<EFI_PCI_IO_PROTOCOL*>(&pci));
    // Refers to the stored device and not to the caller's copy, so a test can look at command
    // afterwards and see what the stub wrote. It is valid until the Firmware is destroyed.
    return pci.device;
}
