// What the portable C++ finds on the host in place of the processor's registers and the link-time values.
#pragma once

#include <functional>
#include <optional>

#include "decompress/buffers.h"
#include "tests/support/bytes.h"

struct HostedProcessor {
    uint32_t cpsr = 0x600001d3;
    uint32_t sctlr = 0x00c5187d;
    uint32_t hsctlr = 0x30c50838;
    uint32_t id_mmfr0 = 0x10201105;
};
extern HostedProcessor hosted_processor;

void set_kernel_size(uint32_t unpacked, uint32_t zero_fill);

// Clears the zero-filled data, and lends the decompressor a dirty arena of `size` bytes that lies 4 modulo 8.
void fresh_arena(size_t size = 0x10000);

// The two ways in which the image's code leaves its caller for good.
struct Departure {
    bool halted = false;
    std::string debug_output;
    struct Handoff {
        uint32_t kernel_destination, tree, tree_size;
    };
    std::optional<Handoff> handoff;
};
Departure run_until_departure(const std::function<void()>& code);

// One call of decode_stream_step, with input and output in buffers of exactly their size.
struct Decoded {
    DecodeResult result;
    Bytes output;  // up to dst_pos
    uint32_t src_pos;
};
Decoded decode_stream(const Bytes& stream, uint32_t room);
