#include "uefi/console/key_wait.h"

#include "uefi/firmware/firmware.h"

namespace {

constexpr uint64_t TIMER_UNITS_PER_MICROSECOND = 10;

EFI_STATUS wait_for_key_or(EFI_EVENT timer, uint32_t microseconds, EFI_INPUT_KEY* key) {
    const uint64_t time = microseconds * TIMER_UNITS_PER_MICROSECOND;
    if (EFI_STATUS status = boot_services().SetTimer(timer, TimerRelative, time)) return status;

    EFI_SIMPLE_TEXT_INPUT_PROTOCOL* const input = firmware_systab->ConIn;
    EFI_EVENT events[] = {input->WaitForKey, timer};
    UINTN fired;
    if (EFI_STATUS status = boot_services().WaitForEvent(2, events, &fired)) return status;
    return fired == 0 ? input->ReadKeyStroke(input, key) : EFI_TIMEOUT;
}

}  // namespace

EFI_STATUS read_key_timed(uint32_t microseconds, EFI_INPUT_KEY* key) {
    if (firmware_systab->ConIn == nullptr) return EFI_UNSUPPORTED;

    EFI_EVENT timer;
    if (EFI_STATUS status = boot_services().CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &timer)) return status;
    const EFI_STATUS status = wait_for_key_or(timer, microseconds, key);
    boot_services().CloseEvent(timer);
    return status;
}
