// The one entry into the decompressor.
#pragma once

#include <stdint.h>

using ErrorCallback = void (*)(const char* message);

// Decodes the .xz stream at `src` to `dst`, where the caller guarantees room for all of it; whatever follows the stream
// is ignored. Returns 0, or -1 after handing `error` one message. The arena's bounds must have been set.
[[nodiscard]] int unpack_payload(const uint8_t* src, uint32_t src_len, uint8_t* dst, ErrorCallback error);
