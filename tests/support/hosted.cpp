/*
 * Lets the startup and decompression code run as ordinary host functions, with plain variables
 * behind its register reads and its address table. Code that would not return ends in
 * startup_from_uefi or debug_putc, which fill the shared departure record and jump back into
 * run_until_departure. Such code must therefore be started through run_until_departure.
 * decode_stream first calls fresh_arena, because the arena's bounds and cursor sit in zero_filled,
 * and then runs one decoder step over it.
 */
#include "tests/support/hosted.h"

#include <csetjmp>
#include <cstring>
#include <memory>

#include "decompress/crc32.h"
#include "decompress/stream.h"
#include "image/address_table.h"
#include "image/stack_guard.h"
#include "startup/debug_output.h"
#include "startup/halt.h"
#include "startup/uefi_reentry.h"
#include "uefi/firmware/processor.h"

namespace {

// One struct, so that a single assignment clears it all. GOT holds the addresses of its members,
// which stay valid because the assignment is in place.
struct {
    uintptr_t arena_end, arena_start, unpack_dest;
    uint32_t machine_number;
    uint32_t crc32_lookup[256];
    int32_t arena_live_count;
    uintptr_t arena_cursor;
} zero_filled;

// Valid only while run_until_departure is on the stack. A jump skips the frames in between, so
// they must not hold objects whose destructors have work to do.
std::jmp_buf departure_point;
Departure departure;

}  // namespace

// Link-time values

AddressTable GOT = {.payload_end = nullptr,
                    .arena_cursor = &zero_filled.arena_cursor,
                    .payload_start = nullptr,
                    .arena_live_count = &zero_filled.arena_live_count,
                    .crc32_lookup = zero_filled.crc32_lookup,
                    .arena_end = &zero_filled.arena_end,
                    .halt_with_message = halt_with_message,
                    .unpack_dest = &zero_filled.unpack_dest,
                    .machine_number = &zero_filled.machine_number,
                    .arena_start = &zero_filled.arena_start};
const uint32_t* stack_guard_address;

// Constants to the image's code, variables here.
uint8_t UNPACKED_SIZE_WORD[4];
uint32_t kernel_zero_fill_size;

void set_kernel_size(uint32_t unpacked, uint32_t zero_fill) {
    std::memcpy(UNPACKED_SIZE_WORD, &unpacked, sizeof unpacked);
    kernel_zero_fill_size = zero_fill;
}

// The processor

HostedProcessor hosted_processor;

uint32_t read_cpsr() { return hosted_processor.cpsr; }
uint32_t read_sctlr() { return hosted_processor.sctlr; }
uint32_t read_id_mmfr0() { return hosted_processor.id_mmfr0; }

uint32_t read_hsctlr() {
    // The default cpsr ends in 0x13, SVC mode, so a test must set a HYP value before this register
    // can be read.
    if ((read_cpsr() & MODE_MASK) != MODE_HYP) std::abort();  // an undefined instruction
    return hosted_processor.hsctlr;
}

void startup_from_uefi(uint32_t kernel_destination, uint32_t tree, uint32_t tree_size) {
    departure.handoff = {kernel_destination, tree, tree_size};
    std::longjmp(departure_point, 1);
}

void debug_putc(char byte) {
    departure.debug_output += byte;
    // Halting is known by the tail of the text collected so far. The jump comes at the final "d",
    // so nothing after it is recorded.
    departure.halted = departure.debug_output.ends_with("System halted");
    if (departure.halted) std::longjmp(departure_point, 1);
}

Departure run_until_departure(const std::function<void()>& code) {
    // Cleared first, so that nothing carries over from an earlier run. If the code simply returns,
    // halted stays false and handoff stays empty.
    departure = {};
    if (setjmp(departure_point) == 0) code();
    return departure;
}

// The decompressor

void fresh_arena(size_t size) {
    // Static, so the arena outlives this call. The next call replaces it, and pointers into the
    // old one must not be used after that.
    static Bytes arena;
    arena = Bytes(4 + size, 0xa5);
    zero_filled = {};
    zero_filled.arena_start = reinterpret_cast<uintptr_t>(arena.data() + 4);
    zero_filled.arena_end = zero_filled.arena_start + size;
}

Decoded decode_stream(const Bytes& stream, uint32_t room) {
    fresh_arena(0x8000);
    // Must follow fresh_arena, which also wipes the lookup table.
    crc32_build_lookup();
    const auto input = std::make_unique<uint8_t[]>(stream.size());
    std::copy(stream.begin(), stream.end(), input.get());
    // Plain new leaves these bytes unset, where make_unique would zero them.
    const std::unique_ptr<uint8_t[]> output(new uint8_t[room]);

    DecodeBuffers buffers{input.get(), 0, static_cast<uint32_t>(stream.size()), output.get(), 0, room};
    const DecodeResult result = decode_stream_step(*build_decoder(MODE_ONE_SHOT), buffers);
    return {result, bytes_at(output.get(), buffers.dst_pos), buffers.src_pos};
}
