/*
 * Runs the unpacking and halting code on the host, up to the point where it would leave for good,
 * and compares the debug output.
 */
#include "startup/unpack_stage.h"

#include <gmock/gmock.h>

#include "image/address_table.h"
#include "startup/halt.h"
#include "tests/support/hosted.h"

namespace {

TEST(UnpackStage, HaltsEvenIfTheErrorCallbackReturns) {
    fresh_arena();
    const Bytes payload = noise(20);
    GOT.payload_start = payload.data();
    GOT.payload_end = payload.data() + payload.size();
    // The error callback normally never returns. This one does, which forces the stage to notice
    // the decompressor's error result itself.
    const auto callback = std::exchange(GOT.halt_with_message, [](const char*) {});
    uint8_t output;
    const Departure departure =
        run_until_departure([&] { run_unpack_stage(&output, *GOT.arena_start, *GOT.arena_end, 0); });
    GOT.halt_with_message = callback;
    EXPECT_EQ(departure.debug_output, "Uncompressing Tavro...\n\ndecompressor returned an error\n\n -- System halted");
}

TEST(Halt, ABufferOverflowDoesNotShowTheRoutinesName) {
    EXPECT_EQ(run_until_departure([] { halt_buffer_overflow("strnlen"); }).debug_output,
              "\n\ndetected buffer overflow\n\n -- System halted");
}

}  // namespace
