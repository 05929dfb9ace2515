#include "decompress/unpack.h"

#include "decompress/crc32.h"
#include "decompress/stream.h"

namespace {

DecodeResult decode_in_one_shot(DecodeBuffers buffers) {
    StreamDecoder* const decoder = build_decoder(MODE_ONE_SHOT);
    if (decoder == nullptr) return DECODE_NO_MEMORY;
    const DecodeResult result = decode_stream_step(*decoder, buffers);
    release_decoder(decoder);
    return result;
}

const char* failure_message(DecodeResult result) {
    switch (result) {
        case DECODE_NO_MEMORY: return "XZ decompressor ran out of memory";
        case DECODE_BAD_MAGIC: return "Input is not in the XZ format (wrong magic bytes)";
        case DECODE_UNSUPPORTED: return "Input was encoded with settings that are not supported by this XZ decoder";
        case DECODE_CORRUPT:
        case DECODE_STALLED: return "XZ-compressed data is corrupt";
        default: return "Bug in the XZ decompressor";
    }
}

}  // namespace

int unpack_payload(const uint8_t* src, uint32_t src_len, uint8_t* dst, ErrorCallback error) {
    crc32_build_lookup();
    const DecodeResult result = decode_in_one_shot(
        {.src = src, .src_pos = 0, .src_len = src_len, .dst = dst, .dst_pos = 0, .dst_len = UINT32_MAX});
    if (result == DECODE_END) return 0;
    error(failure_message(result));
    return -1;
}
