// Fuzzes decode_stream_step with bounded output. Header CRC32s are mended first, so that a mutation in a header reaches
// the code behind the check, and a damaged Block still reaches the LZMA2 and LZMA layers.
#include <cstring>

#include "decompress/crc32.h"
#include "tests/support/hosted.h"

namespace {

constexpr size_t HEADER_BYTES = 12;
constexpr uint32_t ROOM = 0x4000;

void mend(Bytes& stream, size_t start, size_t size, size_t stored_at) {
    if (start + size > stream.size() || stored_at + 4 > stream.size()) return;
    overwrite(stream, stored_at, words({crc32_update(0, stream.data() + start, size)}));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes stream(data, data + size);
    if (size > HEADER_BYTES) {
        crc32_build_lookup();
        mend(stream, 6, 2, 8);
        const size_t block_header = stream[HEADER_BYTES] * 4;
        if (block_header != 0) mend(stream, HEADER_BYTES, block_header, HEADER_BYTES + block_header);
        if (size > 2 * HEADER_BYTES && stream.back() == 'Z') mend(stream, size - 8, 6, size - HEADER_BYTES);
    }

    const Decoded decoded = decode_stream(stream, ROOM);
    if (decoded.result != DECODE_END) {
        if (decoded.result < DECODE_BAD_MAGIC || decoded.src_pos != 0 || !decoded.output.empty()) std::abort();
        return 0;
    }
    // What decodes must do so again without one byte to spare on either side, and not with one too few.
    stream.resize(decoded.src_pos);
    const uint32_t exact = decoded.output.size();
    if (decode_stream(stream, exact).output != decoded.output) std::abort();
    if (exact != 0 && decode_stream(stream, exact - 1).result == DECODE_END) std::abort();
    return 0;
}
