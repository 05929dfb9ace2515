// The stand-in's books, its memory and its tables. The protocols are in firmware_devices.cpp.
#include "tests/support/firmware.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include "uefi/console/log.h"
#include "uefi/entry.h"
#include "uefi/handover/runtime_map.h"
#include "uefi/options/boot_options.h"
#include "uefi/options/graphics_request.h"

namespace {

constexpr uint32_t PAGE = 4096;
constexpr uint32_t POOL_START = RAM_END;  // the system table, then the pool blocks
constexpr uint32_t POOL_BYTES = 0x40000;
constexpr uint32_t RED_ZONE = 32;

// The service tables hold plain function pointers that carry no context, so the services find
// their object through this.
Firmware* the_firmware = nullptr;

EFI_SYSTEM_TABLE& map_memory() {
    // MAP_FIXED_NOREPLACE fails where an existing mapping would otherwise be replaced. RAM starts
    // out inaccessible, and convert() opens the parts that get allocated. The pool is accessible
    // but poisoned for AddressSanitizer, apart from its first page, which holds the system table.
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE;
    if (mmap(pointer_to(RAM_START), RAM_END - RAM_START + POOL_BYTES, PROT_NONE, flags, -1, 0) == MAP_FAILED) {
        throw std::runtime_error("the stand-in's addresses are taken");
    }
    mprotect(pointer_to(POOL_START), POOL_BYTES, PROT_READ | PROT_WRITE);
    ASAN_POISON_MEMORY_REGION(pointer_to(POOL_START + PAGE), POOL_BYTES - PAGE);
    return *pointer_to<EFI_SYSTEM_TABLE>(POOL_START);
}

// The stub's variables with the values that the compiler gave them, taken before any test has run.
void restore_stub_variables() {
    // The tie holds references, while at_start holds copies made on the first call. Later calls
    // assign those copies back through the references, so one test's options do not carry over to
    // the next.
    static const auto variables = [] {
        return std::tie(message_threshold, opt_noinitrd, opt_novamap, opt_disable_early_pci_dma, opt_nokaslr,
                        opt_nochunk, spare_efi_flag, graphics_request, runtime_one_to_one);
    }();
    static const auto at_start = std::apply([](auto&... values) { return std::make_tuple(values...); }, variables);
    auto targets = variables;
    targets = at_start;
}

}  // namespace

// The functions are static because their addresses go into the service tables. Those that allocate
// call enter() before they act, so a failure that the test ordered leaves nothing allocated.
struct Services {
    static Firmware& self() { return Firmware::current(); }

    // Gives part of a region another type. False if no region of type `from` holds all of it.
    static bool convert(uint64_t start, uint64_t pages, uint32_t from, uint32_t to) {
        std::vector<Region>& regions = self().regions;
        const Region part{to, start, pages};
        const auto holder = std::find_if(regions.begin(), regions.end(), [&](const Region& region) {
            return region.type == from && region.start <= start && part.end() <= region.end();
        });
        if (holder == regions.end() || pages == 0 || start % PAGE != 0) return false;

        // Splits the holder into up to three regions and drops the empty ones. Taking 16 pages at
        // 0x50000000 out of free RAM leaves 0x10000 free pages below and 0x1fff0 above. Neighbours
        // are not merged again when pages are freed, so a later request must fit into one of the
        // pieces.
        const Region below{from, holder->start, (start - holder->start) / PAGE};
        const Region above{from, part.end(), (holder->end() - part.end()) / PAGE};
        regions.insert(regions.erase(holder), {below, part, above});
        std::erase_if(regions, [](const Region& region) { return region.pages == 0; });
        if (start >= RAM_START && part.end() <= RAM_END) {
            mprotect(pointer_to(start), pages * PAGE, to == Region::FREE ? PROT_NONE : PROT_READ | PROT_WRITE);
        }
        // A memory map fetched before this is out of date, so its key must no longer satisfy
        // ExitBootServices.
        ++self().map_key_;
        return true;
    }

    static EFI_STATUS allocate_pages(EFI_ALLOCATE_TYPE how, EFI_MEMORY_TYPE type, UINTN pages, uint64_t* address) {
        if (EFI_STATUS status = self().enter("AllocatePages")) return status;
        Firmware::insist(type == Region::LOADER_DATA, "pages of the wrong type");
        if (how == AllocateAddress) return convert(*address, pages, Region::FREE, type) ? EFI_SUCCESS : EFI_NOT_FOUND;

        // Here the address is the highest byte that the allocation may use, and regions are tried
        // from the last to the first. With a limit of 0x4fffffff, 16 pages in free RAM start at
        // 0x50000000 - 0x10000 = 0x4fff0000.
        self().allocation_limits.push_back(*address);
        for (auto region = self().regions.rbegin(); region != self().regions.rend(); ++region) {
            const uint64_t start = std::min(region->end(), *address + 1) - uint64_t{pages} * PAGE;
            // The comparison rejects a request so large that the subtraction wrapped round. A
            // successful convert() has rebuilt the vector and made the iterator invalid, so the
            // loop must be left at once.
            if (start < *address && convert(start, pages, Region::FREE, type)) {
                *address = start;
                return EFI_SUCCESS;
            }
        }
        return EFI_OUT_OF_RESOURCES;
    }

    // The stub ignores the status of these two, so one that is made to fail still does its work.
    static EFI_STATUS free_pages(uint64_t address, UINTN pages) {
        Firmware::insist(convert(address, pages, Region::LOADER_DATA, Region::FREE), "freed pages that it did not own");
        return self().enter("FreePages");
    }

    static EFI_STATUS free_pool(void* block) {
        const auto pool = self().pools_.find(block);
        Firmware::insist(pool != self().pools_.end(), "freed a block that was not allocated");
        for (const auto& entry : self().tables_)
            Firmware::insist(entry.VendorTable != block, "freed an installed table");
        // The contents are saved first, because reading them after the poisoning would itself be
        // reported. The pool cursor does not move back, so the address is not handed out again and
        // a late use stays detectable.
        self().freed_contents[block] = bytes_at(block, pool->second.size);
        ASAN_POISON_MEMORY_REGION(block, pool->second.size);
        self().pools_.erase(pool);
        ++self().map_key_;
        return self().enter("FreePool");
    }

    static EFI_STATUS allocate_pool(EFI_MEMORY_TYPE type, UINTN size, void** block) {
        if (EFI_STATUS status = self().enter("AllocatePool")) return status;
        // A failed attempt counts too, so the buffer for a second memory map must have been
        // allocated before the first attempt.
        Firmware::insist(!self().exit_attempted_, "allocated after ExitBootServices had been tried");
        *block = self().new_pool(type, size, true);
        return *block != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
    }

    static EFI_STATUS get_memory_map(UINTN* size, EFI_MEMORY_DESCRIPTOR* map, UINTN* key, UINTN* stride,
                                     uint32_t* version) {
        if (EFI_STATUS status = self().enter("GetMemoryMap")) return status;
        *stride = self().descriptor_size;
        // The caller learns the size needed even when its buffer is too small: three regions at a
        // stride of 48 make 144 bytes.
        const UINTN room = std::exchange(*size, self().regions.size() * *stride);
        if (room < *size) return EFI_BUFFER_TOO_SMALL;

        auto* next = reinterpret_cast<uint8_t*>(map);
        for (const Region& region : self().regions) {
            Bytes descriptor = little_endian(region.type, 8) + little_endian(region.start, 8) +
                               little_endian(region.virtual_start, 8) + little_endian(region.pages, 8) +
                               little_endian(region.attribute, 8);
            // The fields take 40 bytes and the rest of the stride is filled with 0xee, so a reader
            // that steps by 40 and not by the reported stride gets garbage.
            descriptor.resize(*stride, 0xee);
            next = std::copy(descriptor.begin(), descriptor.end(), next);
        }
        // The map must be the start of a live pool block, or at() throws. The mark lets
        // leftovers() call the block a memory map, whose size would vary.
        self().pools_.at(map).is_map = true;
        *key = self().map_key_;
        *version = 1;
        return EFI_SUCCESS;
    }

    static EFI_STATUS install_table(const EFI_GUID* guid, void* table) {
        // As for the frees, the status of a removal is ignored.
        const EFI_STATUS status = self().enter(table != nullptr ? "InstallTable" : "RemoveTable");
        if (status != EFI_SUCCESS && table != nullptr) return status;
        // An entry with the same GUID goes first, so installing again replaces a table and a null
        // table removes it.
        std::erase_if(self().tables_, [&](auto& entry) { return memcmp(&entry.VendorGuid, guid, sizeof *guid) == 0; });
        self().system_table.NumberOfTableEntries = self().tables_.size();
        if (table != nullptr) self().add_table(bytes_at(guid, sizeof *guid), table);
        return status;
    }

    static EFI_STATUS exit_boot_services(EFI_HANDLE image, UINTN key) {
        Firmware::insist(image == &self().handles_.front(), "exit with the wrong handle");
        self().exit_attempted_ = true;
        if (EFI_STATUS status = self().enter("ExitBootServices")) return status;
        // enter() has already run on_call, which may have changed the regions and raised the key.
        // If it went from 7 to 8 there, the stub's 7 is refused and it has to fetch the map again.
        self().exited = key == self().map_key_;
        return self().exited ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
    }

    static EFI_STATUS set_virtual_address_map(UINTN size, UINTN stride, uint32_t version, EFI_MEMORY_DESCRIPTOR* map) {
        Firmware::insist(self().exited && !self().virtual_map && stride == self().descriptor_size && version == 1,
                         "SetVirtualAddressMap at the wrong time or in the wrong form");
        // This is a runtime service and is due after the exit, so enter() is told not to object to
        // that.
        if (EFI_STATUS status = self().enter("SetVirtualAddressMap", false)) return status;
        self().virtual_map = parse_memory_map(bytes_at(map, size), stride);
        return EFI_SUCCESS;
    }

    static void connect(EFI_SYSTEM_TABLE& system_table) {
        // Services that neither this function nor Devices::connect() assigns stay null, so calling
        // one crashes.
        static EFI_BOOT_SERVICES boot;
        boot.AllocatePages = allocate_pages;
        boot.FreePages = free_pages;
        boot.GetMemoryMap = get_memory_map;
        boot.AllocatePool = allocate_pool;
        boot.FreePool = free_pool;
        boot.InstallConfigurationTable = install_table;
        boot.ExitBootServices = exit_boot_services;
        static EFI_RUNTIME_SERVICES runtime;
        runtime.SetVirtualAddressMap = set_virtual_address_map;

        memcpy(&system_table.Hdr.Signature, "IBI SYST", 8);
        system_table.BootServices = &boot;
        system_table.RuntimeServices = &runtime;
    }
};

// The order matters. The helpers behind connect_devices() use current(), so the_firmware must be
// set by then, and they add to the service tables that Services::connect() has put in place. RAM
// begins as one free region of 0x30000 pages, with two runtime pages below it that have no memory
// behind them.
Firmware::Firmware() : system_table(map_memory()), pool_cursor_(POOL_START + PAGE) {
    the_firmware = this;
    regions = {{Region::RUNTIME_CODE, 0x3ff81000, 2, Region::RUNTIME},
               {Region::FREE, RAM_START, (RAM_END - RAM_START) / PAGE}};
    Services::connect(system_table);
    connect_devices();

    restore_stub_variables();
    firmware_systab = &system_table;
    hosted_processor = {};
    set_kernel_size(0x100000, 0);
}

Firmware::~Firmware() {
    insist(open_files_and_events_ == 0, "left a file or an event open");
    if (!leftovers_known_) {
        for (const std::string& block : leftovers()) insist(false, "leaked " + block);
    }
    // The poisoning belongs to the addresses and would outlive the mapping, so it is lifted before
    // they are given back.
    ASAN_UNPOISON_MEMORY_REGION(pointer_to(POOL_START), POOL_BYTES);
    munmap(pointer_to(RAM_START), RAM_END - RAM_START + POOL_BYTES);
}

Firmware& Firmware::current() { return *the_firmware; }

// The complaint is worded to continue "The stub". abort() ends the whole process, so no later test
// runs in it.
void Firmware::insist(bool condition, const std::string& complaint) {
    if (condition) return;
    std::fprintf(stderr, "The stub %s. Its calls:\n", complaint.c_str());
    for (const std::string& call : current().calls) std::fprintf(stderr, "  %s\n", call.c_str());
    std::abort();
}

EFI_STATUS Firmware::enter(const std::string& call, bool is_boot_service) {
    insist(!(exited && is_boot_service), "called " + call + " after the exit");
    // The call is logged before the failures are looked up, so the count includes it and nth = 1
    // means the first call. OutputString is not logged and its count stays 0, so a failure ordered
    // for it takes effect with nth = 0 alone.
    if (call != "OutputString") calls.push_back(call);
    const size_t regions_before = regions.size();
    on_call(call);
    // Notices a change made by on_call through the number of regions. One that keeps the number
    // the same leaves the key alone.
    if (regions.size() != regions_before) ++map_key_;
    for (const Failure& failure : failures_) {
        if (failure.call == call && (failure.nth == 0 || failure.nth == count(call))) return failure.status;
    }
    return EFI_SUCCESS;
}

uint8_t* Firmware::new_pool(uint32_t type, uint32_t size, bool is_stubs) {
    // The sum is made in 64 bits, so a huge size cannot wrap round and seem to fit.
    if (uint64_t{pool_cursor_} + size + RED_ZONE > POOL_START + POOL_BYTES) return nullptr;
    uint8_t* const block = pointer_to(pool_cursor_);
    // Keeps blocks on multiples of 8, the unit in which AddressSanitizer tracks memory, with 25 to
    // 32 poisoned bytes after each. A block of 13 bytes moves the cursor by 45 / 8 * 8 = 40, which
    // leaves 27.
    pool_cursor_ += (size + RED_ZONE) / 8 * 8;
    ASAN_UNPOISON_MEMORY_REGION(block, size);
    // The filling shows up code that expects fresh memory to be zero.
    memset(block, 0xa5, size);
    pools_[block] = {type, size, is_stubs};
    ++map_key_;
    return block;
}

uint8_t* Firmware::place(const Bytes& contents) {
    uint8_t* const block = new_pool(Region::LOADER_DATA, contents.size(), false);
    std::copy(contents.begin(), contents.end(), block);
    return block;
}

void Firmware::set_load_options(const std::u16string& text) {
    // The size is in bytes, so "quiet" gives 10. The block ends with the last character, and a
    // search for a terminator runs into the red zone.
    loaded_image.LoadOptionsSize = text.size() * 2;
    loaded_image.LoadOptions = reinterpret_cast<CHAR16*>(place(bytes_at(text.data(), text.size() * 2)));
}

void Firmware::add_table(const Bytes& guid, void* table) {
    tables_.push_back({{}, table});
    memcpy(&tables_.back().VendorGuid, guid.data(), sizeof(EFI_GUID));
    // push_back() may have moved the entries, so the pointer in the system table is set anew.
    system_table.ConfigurationTable = tables_.data();
    system_table.NumberOfTableEntries = tables_.size();
}

void* Firmware::find_table(const Bytes& guid) const {
    for (const auto& entry : tables_) {
        if (bytes_at(&entry.VendorGuid, 16) == guid) return entry.VendorTable;
    }
    return nullptr;
}

Bytes Firmware::table(const std::string& name) const {
    const void* const block = find_table(KNOWN_TABLES.at(name));
    // The size comes from the pool's books, so at() throws for a table that does not start a live
    // pool block.
    return block != nullptr ? bytes_at(block, pools_.at(block).size) : Bytes{};
}

uint32_t Firmware::table_type(const std::string& name) const {
    // For a table that is not installed the lookup gives null, which is no pool block, and at()
    // throws.
    return pools_.at(find_table(KNOWN_TABLES.at(name))).type;
}

std::vector<std::string> Firmware::table_names() const {
    std::vector<std::string> names;
    for (const auto& [name, guid] : KNOWN_TABLES) {
        if (find_table(guid) != nullptr) names.push_back(name);
    }
    return names;
}

std::vector<std::string> Firmware::leftovers() {
    leftovers_known_ = true;
    std::vector<std::string> blocks;
    // Works on a copy, from which blocks that belong to installed tables are struck out. Blocks
    // from place() are passed over, as they are not the stub's.
    std::map<const void*, Pool> pools = pools_;
    for (const auto& entry : tables_) pools.erase(entry.VendorTable);
    for (const auto& [block, pool] : pools) {
        if (pool.is_stubs) blocks.push_back(pool.is_map ? "memory map" : "pool " + hex(pool.size));
    }
    for (const Region& region : regions) {
        // There is one entry for each region. Of 16 pages with some freed from the middle, the two
        // remaining pieces are listed separately.
        if (region.type == Region::LOADER_DATA) blocks.push_back("pages " + hex(region.pages * PAGE));
    }
    std::sort(blocks.begin(), blocks.end());
    return blocks;
}

std::string Firmware::console() const {
    std::string text;
    for (const std::u16string& piece : console_pieces)
        std::remove_copy(piece.begin(), piece.end(), std::back_inserter(text), u'\r');
    return text;
}

EFI_STATUS Firmware::boot() {
    // The constructor sets this for tests that call parts of the stub directly. Here the entry
    // point gets the table as its argument and must not find it already set.
    firmware_systab = nullptr;
    EFI_STATUS status = EFI_SUCCESS;
    // When the stub departs for the kernel the entry point does not return, so status keeps its
    // initial EFI_SUCCESS. The check below then demands that a handoff, a completed exit and
    // success occur together or not at all.
    handoff = run_until_departure([&] { status = uefi_boot_entry(&handles_.front(), &system_table); }).handoff;
    insist(handoff.has_value() == exited && exited == (status == EFI_SUCCESS), "neither booted nor failed");
    return status;
}
