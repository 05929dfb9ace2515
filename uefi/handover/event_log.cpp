#include "uefi/handover/event_log.h"

#include <string.h>

#include "runtime/arithmetic.h"
#include "runtime/byte_order.h"
#include "uefi/console/log.h"
#include "uefi/firmware/firmware.h"

namespace {

// Byte offsets in the structures of the TCG EFI Protocol Specification. Events lie back to back, at any alignment.
constexpr uint32_t EVENT_PCR_INDEX = 0;
constexpr uint32_t EVENT_TYPE = 4;
// TCG_PCR_EVENT
constexpr uint32_t EVENT_SHA1_DIGEST = 8;
constexpr uint32_t EVENT_SIZE = 28;
constexpr uint32_t EVENT_DATA = 32;
// ... that holds a TCG_EfiSpecIDEventStruct, as the first event of a crypto-agile log does
constexpr uint32_t HEADER_ALGORITHM_COUNT = 56;
constexpr uint32_t HEADER_ALGORITHMS = 60;
// TCG_PCR_EVENT2
constexpr uint32_t EVENT2_DIGEST_COUNT = 8;
constexpr uint32_t EVENT2_DIGESTS = 12;
// EFI_TCG2_FINAL_EVENTS_TABLE
constexpr uint32_t FINAL_EVENT_COUNT = 8;
constexpr uint32_t FINAL_EVENTS = 16;

constexpr uint32_t ALGORITHM_ID_BYTES = 2;
constexpr uint32_t ALGORITHM_ENTRY_BYTES = 4;  // an ID and a digest size
constexpr uint32_t EV_NO_ACTION = 3;
constexpr char AGILE_LOG_SIGNATURE[] = "Spec ID Event03";

constexpr uint64_t LARGEST_LOG = UINT32_MAX - sizeof(EventLogTable);

struct FirmwareLog {
    uint8_t format;
    uint64_t location;
    uint64_t last_entry;  // 0 for an empty log
};

bool is_agile_header(const uint8_t* header) {
    for (uint32_t at = EVENT_SHA1_DIGEST; at < EVENT_SIZE; ++at) {
        if (header[at] != 0) return false;
    }
    return load_le32(header + EVENT_PCR_INDEX) == 0 && load_le32(header + EVENT_TYPE) == EV_NO_ACTION &&
           memcmp(header + EVENT_DATA, AGILE_LOG_SIGNATURE, sizeof AGILE_LOG_SIGNATURE) == 0;
}

// The header's entry for an algorithm, or null.
const uint8_t* find_algorithm(const uint8_t* header, uint32_t id) {
    const uint8_t* entry = header + HEADER_ALGORITHMS;
    for (uint32_t left = load_le32(header + HEADER_ALGORITHM_COUNT); left != 0; --left) {
        if (load_le16(entry) == id) return entry;
        entry += ALGORITHM_ENTRY_BYTES;
    }
    return nullptr;
}

// The size of a crypto-agile event, UINT32_MAX at the most; 0 if it or the log's header is malformed.
uint32_t tcg2_event_size(const uint8_t* event, const uint8_t* header) {
    if (!is_agile_header(header)) return 0;
    const uint32_t digests = load_le32(header + HEADER_ALGORITHM_COUNT);
    if (digests == 0 || load_le32(event + EVENT2_DIGEST_COUNT) != digests) return 0;

    uint32_t at = EVENT2_DIGESTS;
    for (uint32_t i = 0; i < digests; ++i) {
        const uint8_t* const algorithm = find_algorithm(header, load_le16(event + at));
        if (algorithm == nullptr) return 0;
        at += ALGORITHM_ID_BYTES + load_le16(algorithm + ALGORITHM_ID_BYTES);
    }

    const uint32_t data_bytes = load_le32(event + at);
    if (data_bytes == 0 && load_le32(event + EVENT_TYPE) == 0) return 0;
    at += sizeof data_bytes;
    return at + min(data_bytes, UINT32_MAX - at);
}

const uint8_t* bytes_at(uint64_t address) { return pointer_to(static_cast<uint32_t>(address)); }

bool get_log(EFI_TCG2_PROTOCOL* tcg2, uint8_t format, FirmwareLog* log) {
    *log = {.format = format, .location = 0, .last_entry = 0};
    BOOLEAN truncated;
    return tcg2->GetEventLog(tcg2, format, &log->location, &log->last_entry, &truncated) == EFI_SUCCESS &&
           log->location != 0;
}

// Above LARGEST_LOG for a log that ends before it starts. A last entry that is out of reach counts as one byte.
uint64_t measure_log(const FirmwareLog& log) {
    if (log.last_entry == 0) return 0;
    const uint64_t before_last = log.last_entry - log.location;
    if (before_last > LARGEST_LOG) return before_last;
    if (log.last_entry >= ADDRESS_SPACE_BYTES) return before_last + 1;

    const uint8_t* const last = bytes_at(log.last_entry);
    if (log.format == EFI_TCG2_EVENT_LOG_FORMAT_TCG_2)
        return before_last + tcg2_event_size(last, bytes_at(log.location));
    return before_last + EVENT_DATA + load_le32(last + EVENT_SIZE);
}

// Counts up to the first event that is malformed or would leave the address space.
uint32_t measure_final_events(const uint8_t* header) {
    const auto* const table = static_cast<const uint8_t*>(lookup_vendor_table(EFI_TCG2_FINAL_EVENTS_TABLE_GUID));
    if (table == nullptr) return 0;

    uint32_t total = 0;
    for (auto left = static_cast<int32_t>(load_le32(table + FINAL_EVENT_COUNT)); left > 0; --left) {
        const uint8_t* const event = table + FINAL_EVENTS + total;
        const uint32_t size = tcg2_event_size(event, header);
        if (size == 0 || size > HIGHEST_ADDRESS - address_of(event)) break;
        total += size;
    }
    return total;
}

void install_copy(const FirmwareLog& log, uint32_t log_bytes, EventLogTable* table) {
    memset(table, 0, sizeof *table + log_bytes);
    table->log_bytes = log_bytes;
    table->format_version = log.format;
    if (log.format == EFI_TCG2_EVENT_LOG_FORMAT_TCG_2) {
        table->final_events_bytes = measure_final_events(bytes_at(log.location));
    }
    memcpy(reinterpret_cast<uint8_t*>(table) + offsetof(EventLogTable, events), bytes_at(log.location), log_bytes);

    if (install_vendor_table(EVENT_LOG_CONFIG_TABLE_GUID, table) != EFI_SUCCESS) {
        free_pool(table);
    }
}

}  // namespace

void publish_tpm_event_log() {
    EFI_TCG2_PROTOCOL* tcg2;
    if (locate_protocol(EFI_TCG2_PROTOCOL_GUID, untyped(&tcg2)) != EFI_SUCCESS) return;
    FirmwareLog log;
    if (!get_log(tcg2, EFI_TCG2_EVENT_LOG_FORMAT_TCG_2, &log) &&
        !get_log(tcg2, EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2, &log)) {
        return;
    }

    // What lies beyond 4 GiB cannot be read.
    if (log.location >= ADDRESS_SPACE_BYTES) return;
    const uint64_t log_bytes = measure_log(log);
    const bool fits = log_bytes <= LARGEST_LOG;
    if (fits && log.location + log_bytes > ADDRESS_SPACE_BYTES) return;

    EventLogTable* table;
    if (!fits ||
        allocate_pool(EfiLoaderData, static_cast<UINTN>(sizeof *table + log_bytes), untyped(&table)) != EFI_SUCCESS) {
        log_message(LOG_ERROR "ERROR: Unable to allocate memory for event log\n");
        return;
    }
    install_copy(log, static_cast<uint32_t>(log_bytes), table);
}
