#include "uefi/services/files.h"

#include <string.h>

#include "uefi/console/log.h"
#include "uefi/firmware/firmware.h"
#include "uefi/services/pages.h"

namespace {

constexpr uint32_t OPTION_PATH_UNITS = 256;

// The name is built where GetInfo later puts the file's own.
struct FileInfoBuffer {
    EFI_FILE_INFO info;
    CHAR16 FileName[OPTION_PATH_UNITS];
};
static_assert(sizeof(FileInfoBuffer) == 592);

// The load options that have not been searched yet.
struct NameSearch {
    const CHAR16* next;
    const CHAR16* end;
    const CHAR16* prefix;
    uint32_t prefix_bytes;
};

// The files read so far. The pages cover exactly `total` bytes.
struct Loaded {
    uint32_t soft_limit;
    uint32_t hard_limit;
    uint32_t buffer;
    uint32_t total;
};

// The place to mend load options that a firmware garbles. None that we know of needs it.
void adjust_load_options(const CHAR16** /*options*/, uint32_t* /*options_bytes*/) {}

// The prefix counts anywhere, even inside a word, provided that something follows it.
bool skip_past_prefix(NameSearch& search) {
    const ptrdiff_t prefix_units = static_cast<ptrdiff_t>(search.prefix_bytes / sizeof(CHAR16));
    for (; search.end - search.next > prefix_units; ++search.next) {
        if (memcmp(search.next, search.prefix, search.prefix_bytes) == 0) {
            search.next += prefix_units;
            return true;
        }
    }
    return false;
}

bool take_next_name(NameSearch& search, CHAR16* name) {
    if (!skip_past_prefix(search)) return false;
    while (search.next != search.end && (*search.next == '\\' || *search.next == '/')) ++search.next;

    uint32_t length = 0;
    while (search.next != search.end && length < OPTION_PATH_UNITS - 1) {
        const CHAR16 unit = *search.next++;
        if (unit == 0 || unit == ' ' || unit == '\n') break;
        name[length++] = unit == '/' ? u'\\' : unit;
    }
    name[length] = 0;
    return true;
}

EFI_STATUS alloc_within_limits(const Loaded& loaded, uint32_t size, uint32_t* address) {
    if (loaded.soft_limit < loaded.hard_limit) {
        const EFI_STATUS status = alloc_pages_below(size, address, loaded.soft_limit);
        if (status != EFI_OUT_OF_RESOURCES) return status;
    }
    return alloc_pages_below(size, address, loaded.hard_limit);
}

EFI_STATUS grow_by(Loaded& loaded, uint64_t size) {
    if (size > UINT32_MAX - loaded.total) return EFI_OUT_OF_RESOURCES;
    const uint32_t new_total = loaded.total + static_cast<uint32_t>(size);
    if (pages_for(new_total) > pages_for(loaded.total)) {
        uint32_t larger;
        if (EFI_STATUS status = alloc_within_limits(loaded, new_total, &larger)) return status;
        if (loaded.total != 0) memcpy(pointer_to(larger), pointer_to(loaded.buffer), loaded.total);
        release_pages(loaded.total, loaded.buffer);
        loaded.buffer = larger;
    }
    loaded.total = new_total;
    return EFI_SUCCESS;
}

EFI_STATUS read_fully(EFI_FILE_PROTOCOL* file, uint32_t destination, uint32_t remaining) {
    while (remaining != 0) {
        UINTN count = remaining;
        if (EFI_STATUS status = file->Read(file, &count, pointer_to(destination))) return status;
        if (count == 0 || count > remaining) return EFI_LOAD_ERROR;  // not the file that GetInfo described
        destination += count;
        remaining -= count;
    }
    return EFI_SUCCESS;
}

EFI_STATUS append_open_file(EFI_FILE_PROTOCOL* file, FileInfoBuffer& entry, Loaded& loaded) {
    UINTN entry_bytes = sizeof entry;
    if (EFI_STATUS status = file->GetInfo(file, &EFI_FILE_INFO_ID, &entry_bytes, &entry)) {
        return log_failure(status, LOG_ERROR "ERROR: Failed to get file info\n");
    }
    const uint32_t offset = loaded.total;
    if (EFI_STATUS status = grow_by(loaded, entry.info.FileSize)) {
        return log_failure(status, LOG_ERROR "ERROR: Failed to allocate memory for files\n");
    }
    if (EFI_STATUS status = read_fully(file, loaded.buffer + offset, loaded.total - offset)) {
        return log_failure(status, LOG_ERROR "ERROR: Failed to read file\n");
    }
    return EFI_SUCCESS;
}

EFI_STATUS append_file(EFI_FILE_PROTOCOL* volume, FileInfoBuffer& entry, Loaded& loaded) {
    EFI_FILE_PROTOCOL* file;
    if (EFI_STATUS status = volume->Open(volume, &file, entry.FileName, EFI_FILE_MODE_READ, 0)) {
        log_message(LOG_ERROR "ERROR: Failed to open file: %ls\n", entry.FileName);
        return status;
    }
    const EFI_STATUS status = append_open_file(file, entry, loaded);
    file->Close(file);
    return status;
}

// The volume is opened only once a name has been found.
EFI_STATUS append_named_files(EFI_HANDLE device, NameSearch& search, Loaded& loaded) {
    FileInfoBuffer entry;
    if (!take_next_name(search, entry.FileName)) return EFI_SUCCESS;

    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* file_system;
    if (EFI_STATUS status = handle_protocol(device, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, untyped(&file_system))) {
        return log_failure(status, LOG_ERROR "ERROR: Failed to handle fs_proto\n");
    }
    EFI_FILE_PROTOCOL* volume;
    if (EFI_STATUS status = file_system->OpenVolume(file_system, &volume)) {
        return log_failure(status, LOG_ERROR "ERROR: Failed to open volume\n");
    }
    EFI_STATUS status = EFI_SUCCESS;
    do {
        status = append_file(volume, entry, loaded);
    } while (status == EFI_SUCCESS && take_next_name(search, entry.FileName));
    volume->Close(volume);
    return status;
}

}  // namespace

EFI_STATUS load_files_from_option(const EFI_LOADED_IMAGE_PROTOCOL& image, const CHAR16* prefix, int32_t prefix_bytes,
                                  uint32_t soft_limit, uint32_t hard_limit, uint32_t* out_address, uint32_t* out_size) {
    if (out_address == nullptr || out_size == nullptr) return EFI_INVALID_PARAMETER;

    const CHAR16* options = image.LoadOptions;
    uint32_t options_bytes = image.LoadOptionsSize;
    adjust_load_options(&options, &options_bytes);
    const size_t units = options != nullptr ? options_bytes / sizeof(CHAR16) : 0;
    NameSearch search{options, options + units, prefix, static_cast<uint32_t>(prefix_bytes)};

    Loaded loaded{.soft_limit = soft_limit, .hard_limit = hard_limit, .buffer = 0, .total = 0};
    if (EFI_STATUS status = append_named_files(image.DeviceHandle, search, loaded)) {
        release_pages(loaded.total, loaded.buffer);
        return status;
    }
    *out_address = loaded.buffer;
    *out_size = loaded.total;
    return EFI_SUCCESS;
}
