// Fuzzes the way from load options to command line to option parser. The load options are not terminated.
#include "tests/support/firmware.h"
#include "uefi/options/boot_options.h"
#include "uefi/options/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A byte stands for one unit, so that words are easy to find; 0xff takes the next two bytes as any unit.
    std::u16string options;
    for (size_t at = 0; at < size; ++at) {
        const bool escape = data[at] == 0xff && at + 2 < size;
        options += escape ? data[at + 1] << 8 | data[at + 2] : data[at];
        if (escape) at += 2;
    }

    Firmware firmware;
    firmware.set_load_options(options);
    uint32_t length = 0;
    char* const cmdline = load_options_to_cmdline(firmware.loaded_image, &length);
    const std::string before = cmdline;
    if (length > OPTIONS_TEXT_MAX || before.size() >= length || before.find('\n') != std::string::npos) std::abort();
    if (read_boot_options(cmdline) != EFI_SUCCESS || before != cmdline) std::abort();
    free_pool(cmdline);
    return 0;
}
