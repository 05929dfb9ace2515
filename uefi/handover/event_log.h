// The firmware's TPM event log, copied out of boot-services memory for the kernel.
#pragma once

#include "uefi/firmware/types.h"

// What the kernel finds under EVENT_LOG_CONFIG_TABLE_GUID. The log starts at `events` and runs on beyond the record;
// three zero bytes follow it.
struct EventLogTable {
    uint32_t log_bytes;
    uint32_t final_events_bytes;  // how much of the firmware's final-events table the copy already holds
    uint8_t format_version;
    uint8_t events[3];
};
static_assert(sizeof(EventLogTable) == 12 && offsetof(EventLogTable, events) == 9);

// Installs the table if the firmware has a log. Never stops the boot.
void publish_tpm_event_log();
