// The container layer of the .xz file format: Stream Header, Blocks, Index and Stream Footer.
#pragma once

#include <stdint.h>

#include "decompress/branch_filter.h"
#include "decompress/buffers.h"
#include "decompress/lzma2_state.h"

// All input and all output room come in one call, and the output itself serves as the dictionary.
enum DecodeMode : uint32_t { MODE_ONE_SHOT };

enum StreamStep : uint32_t {
    STEP_STREAM_HEADER,
    STEP_BLOCK_OR_INDEX,
    STEP_BLOCK_HEADER,
    STEP_BLOCK_DATA,
    STEP_BLOCK_PADDING,
    STEP_BLOCK_CHECK,
    STEP_INDEX_RECORDS,
    STEP_INDEX_PADDING,
    STEP_INDEX_CRC32,
    STEP_STREAM_FOOTER,
};

enum IndexStep : uint32_t { REC_NUMBER_OF_RECORDS, REC_UNPADDED_SIZE, REC_UNCOMPRESSED_SIZE };

constexpr uint32_t HEADER_BUF_SIZE = 1024;  // the largest Block Header

#pragma pack(push, 4)  // ARENA_ALIGN

// Summed once over the Blocks and once over the Index, so that the two can be compared without keeping a list.
struct SizeDigest {
    uint64_t unpadded_total;
    uint64_t uncompressed_total;
    uint32_t digest;  // a CRC32 over every state that this record has been in
    uint32_t zero;
};
static_assert(sizeof(SizeDigest) == 24);

struct StreamDecoder {
    StreamStep step;
    uint32_t int_shift;  // where the next group of a Multibyte Integer, or the next byte of a CRC32, belongs
    uint64_t int_value;
    uint32_t src_mark;  // the start of the Block's data, or of the Index
    uint32_t dst_mark;
    uint32_t running_crc32;  // of the Block's output, or of the Index
    uint32_t check_type;
    DecodeMode mode;

    uint64_t hdr_compressed_size;  // as the Block Header declares them; all ones where it does not
    uint64_t hdr_uncompressed_size;
    uint32_t hdr_size;

    uint64_t blk_compressed;  // as found
    uint64_t blk_uncompressed;
    uint64_t blk_count;
    SizeDigest blk_digest;

    IndexStep index_step;
    uint64_t index_size;  // without its CRC32
    uint64_t index_remaining;
    SizeDigest index_digest;

    uint32_t header_buf_pos;
    uint32_t header_buf_size;
    uint8_t header_buf[HEADER_BUF_SIZE];

    Lzma2State* lzma2_state;
    BranchFilter* filter;
    bool filter_active;
};

#pragma pack(pop)

// Takes the decoder's three records from the arena; null, with nothing taken, if they do not fit.
[[nodiscard]] StreamDecoder* build_decoder(DecodeMode mode);
void release_decoder(StreamDecoder* decoder);

// Decodes one whole stream. On DECODE_END the positions stand behind its footer and its output; on any other result
// they are as they were. Needs the CRC32 table.
[[nodiscard]] DecodeResult decode_stream_step(StreamDecoder& decoder, DecodeBuffers& buffers);
