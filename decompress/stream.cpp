#include "decompress/stream.h"

#include <string.h>

#include "decompress/arena.h"
#include "decompress/crc32.h"
#include "decompress/lzma2.h"
#include "image/layout.h"
#include "runtime/arithmetic.h"
#include "runtime/byte_order.h"

static_assert(alignof(StreamDecoder) <= ARENA_ALIGN && alignof(BranchFilter) <= ARENA_ALIGN &&
              alignof(Lzma2State) <= ARENA_ALIGN);
static_assert(sizeof(StreamDecoder) + sizeof(BranchFilter) + sizeof(Lzma2State) < ARENA_SIZE / 2,
              "the section table may cover the end of the arena");

namespace {

constexpr uint8_t STREAM_MAGIC[] = {0xfd, '7', 'z', 'X', 'Z', 0};
constexpr uint8_t STREAM_END_MAGIC[] = {'Y', 'Z'};
constexpr uint32_t CRC32_BYTES = 4;
constexpr uint32_t STREAM_FLAGS_BYTES = 2;
constexpr uint32_t BACKWARD_SIZE_BYTES = 4;
constexpr uint32_t STREAM_HEADER_BYTES = 12;  // the footer's too
constexpr uint32_t CHECK_CRC32 = 1;           // the only check besides 0, None
constexpr uint8_t INDEX_INDICATOR = 0;

constexpr uint8_t BLOCK_TWO_FILTERS = 0x01;
constexpr uint8_t BLOCK_UNSUPPORTED_FLAGS = 0x3e;
constexpr uint8_t BLOCK_HAS_COMPRESSED_SIZE = 0x40;
constexpr uint8_t BLOCK_HAS_UNCOMPRESSED_SIZE = 0x80;
constexpr uint64_t SIZE_ABSENT = UINT64_MAX;

constexpr uint8_t LZMA2_FILTER_ID = 0x21;
constexpr uint8_t LARGEST_DICTIONARY_BYTE = 39;  // 3 GiB

constexpr uint32_t INTEGER_GROUP_BITS = 7;
constexpr uint32_t INTEGER_MAX_BITS = 63;
constexpr uint8_t INTEGER_CONTINUES = 0x80;

// Fields that several steps share

DecodeResult read_multibyte_integer(StreamDecoder& decoder, const uint8_t* bytes, uint32_t& pos, uint32_t size) {
    if (decoder.int_shift == 0) decoder.int_value = 0;
    while (pos < size) {
        const uint8_t byte = bytes[pos++];
        decoder.int_value |= uint64_t{byte & (INTEGER_CONTINUES - 1U)} << decoder.int_shift;
        if ((byte & INTEGER_CONTINUES) == 0) {
            if (byte == 0 && decoder.int_shift != 0) return DECODE_CORRUPT;  // not the shortest form
            decoder.int_shift = 0;
            return DECODE_END;
        }
        decoder.int_shift += INTEGER_GROUP_BITS;
        if (decoder.int_shift == INTEGER_MAX_BITS) return DECODE_CORRUPT;
    }
    return DECODE_MORE;
}

// True once header_buf holds header_buf_size bytes.
bool gather_header_bytes(StreamDecoder& decoder, DecodeBuffers& buffers) {
    const uint32_t count = min(input_left(buffers), decoder.header_buf_size - decoder.header_buf_pos);
    memcpy(decoder.header_buf + decoder.header_buf_pos, next_input(buffers), count);
    buffers.src_pos += count;
    decoder.header_buf_pos += count;
    if (decoder.header_buf_pos != decoder.header_buf_size) return false;
    decoder.header_buf_pos = 0;
    return true;
}

bool crc32_matches(const uint8_t* bytes, uint32_t count, const uint8_t* stored) {
    return crc32_update(0, bytes, count) == load_le32(stored);
}

// Compares the next four input bytes with running_crc32, and starts that afresh.
DecodeResult verify_running_crc32(StreamDecoder& decoder, DecodeBuffers& buffers) {
    for (; decoder.int_shift < 32; decoder.int_shift += 8) {
        if (input_left(buffers) == 0) return DECODE_MORE;
        if (take_byte(buffers) != (decoder.running_crc32 >> decoder.int_shift & 0xff)) return DECODE_CORRUPT;
    }
    decoder.running_crc32 = 0;
    decoder.int_shift = 0;
    return DECODE_END;
}

// Takes the zeros that bring a field of `length` bytes to a multiple of four.
DecodeResult skip_padding(DecodeBuffers& buffers, uint64_t length) {
    for (; length % 4 != 0; ++length) {
        if (input_left(buffers) == 0) return DECODE_MORE;
        if (take_byte(buffers) != 0) return DECODE_CORRUPT;
    }
    return DECODE_END;
}

void update_digest(SizeDigest& sizes) {
    sizes.digest = crc32_update(sizes.digest, reinterpret_cast<const uint8_t*>(&sizes), sizeof sizes);
}

// The steps. Each gives DECODE_END when it is complete, having named the next with go_to.

DecodeResult go_to(StreamDecoder& decoder, StreamStep step) {
    decoder.step = step;
    return DECODE_END;
}

DecodeResult read_stream_header(StreamDecoder& decoder, DecodeBuffers& buffers) {
    if (!gather_header_bytes(decoder, buffers)) return DECODE_MORE;
    if (memcmp(decoder.header_buf, STREAM_MAGIC, sizeof STREAM_MAGIC) != 0) return DECODE_BAD_MAGIC;

    const uint8_t* const flags = decoder.header_buf + sizeof STREAM_MAGIC;
    if (!crc32_matches(flags, STREAM_FLAGS_BYTES, flags + STREAM_FLAGS_BYTES)) return DECODE_CORRUPT;
    if (flags[0] != 0 || flags[1] > CHECK_CRC32) return DECODE_UNSUPPORTED;
    decoder.check_type = flags[1];
    return go_to(decoder, STEP_BLOCK_OR_INDEX);
}

DecodeResult choose_block_or_index(StreamDecoder& decoder, DecodeBuffers& buffers) {
    if (input_left(buffers) == 0) return DECODE_MORE;
    const uint8_t first = *next_input(buffers);
    if (first == INDEX_INDICATOR) {
        decoder.src_mark = buffers.src_pos++;
        return go_to(decoder, STEP_INDEX_RECORDS);
    }
    decoder.header_buf_pos = 0;
    decoder.hdr_size = decoder.header_buf_size = (first + 1U) * 4;
    return go_to(decoder, STEP_BLOCK_HEADER);
}

uint32_t header_bytes_left(const StreamDecoder& decoder) { return decoder.header_buf_size - decoder.header_buf_pos; }

uint8_t take_header_byte(StreamDecoder& decoder) { return decoder.header_buf[decoder.header_buf_pos++]; }

// Leaves one of the Block Header's two optional sizes in int_value.
bool read_declared_size(StreamDecoder& decoder, bool present) {
    decoder.int_value = SIZE_ABSENT;
    return !present || read_multibyte_integer(decoder, decoder.header_buf, decoder.header_buf_pos,
                                              decoder.header_buf_size) == DECODE_END;
}

// Filter IDs and property sizes are Multibyte Integers, but every one that is accepted fits in a byte.
DecodeResult read_filter_chain(StreamDecoder& decoder) {
    if (decoder.filter_active) {
        if (header_bytes_left(decoder) < 2 || take_header_byte(decoder) != ARM_FILTER_ID) return DECODE_UNSUPPORTED;
        branch_filter_reset(*decoder.filter);
        if (take_header_byte(decoder) != 0) return DECODE_UNSUPPORTED;  // a start offset
    }

    if (header_bytes_left(decoder) < 2) return DECODE_CORRUPT;
    if (take_header_byte(decoder) != LZMA2_FILTER_ID) return DECODE_UNSUPPORTED;
    if (take_header_byte(decoder) != 1) return DECODE_UNSUPPORTED;  // the size of its properties
    if (header_bytes_left(decoder) == 0) return DECODE_CORRUPT;
    const uint32_t dictionary = take_header_byte(decoder);
    if (dictionary > LARGEST_DICTIONARY_BYTE) return DECODE_UNSUPPORTED;
    lzma2_start_block(*decoder.lzma2_state, (2 + dictionary % 2) << (dictionary / 2 + 11));
    return DECODE_END;
}

DecodeResult read_block_header(StreamDecoder& decoder, DecodeBuffers& buffers) {
    if (!gather_header_bytes(decoder, buffers)) return DECODE_MORE;
    decoder.header_buf_size -= CRC32_BYTES;
    const uint8_t* const header = decoder.header_buf;
    if (!crc32_matches(header, decoder.header_buf_size, header + decoder.header_buf_size)) return DECODE_CORRUPT;

    decoder.header_buf_pos = 1;  // behind the size byte
    const uint8_t flags = take_header_byte(decoder);
    if ((flags & BLOCK_UNSUPPORTED_FLAGS) != 0) return DECODE_UNSUPPORTED;

    if (!read_declared_size(decoder, (flags & BLOCK_HAS_COMPRESSED_SIZE) != 0)) return DECODE_CORRUPT;
    decoder.hdr_compressed_size = decoder.int_value;
    if (!read_declared_size(decoder, (flags & BLOCK_HAS_UNCOMPRESSED_SIZE) != 0)) return DECODE_CORRUPT;
    decoder.hdr_uncompressed_size = decoder.int_value;

    decoder.filter_active = (flags & BLOCK_TWO_FILTERS) != 0;
    if (const DecodeResult result = read_filter_chain(decoder); result != DECODE_END) return result;
    while (header_bytes_left(decoder) != 0) {
        if (take_header_byte(decoder) != 0) return DECODE_UNSUPPORTED;
    }

    decoder.header_buf_pos = 0;
    decoder.blk_compressed = decoder.blk_uncompressed = 0;
    return go_to(decoder, STEP_BLOCK_DATA);
}

// A Block that has not ended may still fall short of its declared size.
bool agrees_with_header(uint64_t found, uint64_t declared, DecodeResult result) {
    return result == DECODE_END && declared != SIZE_ABSENT ? found == declared : found <= declared;
}

DecodeResult decode_block_data(StreamDecoder& decoder, DecodeBuffers& buffers) {
    decoder.src_mark = buffers.src_pos;
    decoder.dst_mark = buffers.dst_pos;
    const DecodeResult result = decoder.filter_active
                                    ? branch_filter_step(*decoder.filter, *decoder.lzma2_state, buffers)
                                    : lzma2_decode_chunks(*decoder.lzma2_state, buffers);

    const uint32_t produced = buffers.dst_pos - decoder.dst_mark;
    decoder.blk_compressed += buffers.src_pos - decoder.src_mark;
    decoder.blk_uncompressed += produced;
    if (!agrees_with_header(decoder.blk_compressed, decoder.hdr_compressed_size, result) ||
        !agrees_with_header(decoder.blk_uncompressed, decoder.hdr_uncompressed_size, result)) {
        return DECODE_CORRUPT;
    }
    if (result != DECODE_END) return result;

    if (decoder.check_type == CHECK_CRC32) {
        decoder.running_crc32 = crc32_update(decoder.running_crc32, buffers.dst + decoder.dst_mark, produced);
        decoder.blk_digest.unpadded_total += CRC32_BYTES;
    }
    decoder.blk_digest.unpadded_total += decoder.hdr_size + decoder.blk_compressed;
    decoder.blk_digest.uncompressed_total += decoder.blk_uncompressed;
    update_digest(decoder.blk_digest);
    ++decoder.blk_count;
    return go_to(decoder, STEP_BLOCK_PADDING);
}

DecodeResult read_block_padding(StreamDecoder& decoder, DecodeBuffers& buffers) {
    if (const DecodeResult result = skip_padding(buffers, decoder.blk_compressed); result != DECODE_END) return result;
    return go_to(decoder, STEP_BLOCK_CHECK);
}

DecodeResult read_block_check(StreamDecoder& decoder, DecodeBuffers& buffers) {
    if (decoder.check_type == CHECK_CRC32) {
        if (const DecodeResult result = verify_running_crc32(decoder, buffers); result != DECODE_END) return result;
    }
    return go_to(decoder, STEP_BLOCK_OR_INDEX);
}

DecodeResult read_index_records(StreamDecoder& decoder, DecodeBuffers& buffers) {
    do {
        const DecodeResult result = read_multibyte_integer(decoder, buffers.src, buffers.src_pos, buffers.src_len);
        if (result != DECODE_END) return result;

        switch (decoder.index_step) {
            case REC_NUMBER_OF_RECORDS:
                decoder.index_remaining = decoder.int_value;
                if (decoder.index_remaining != decoder.blk_count) return DECODE_CORRUPT;
                decoder.index_step = REC_UNPADDED_SIZE;
                break;
            case REC_UNPADDED_SIZE:
                decoder.index_digest.unpadded_total += decoder.int_value;
                decoder.index_step = REC_UNCOMPRESSED_SIZE;
                break;
            case REC_UNCOMPRESSED_SIZE:
                decoder.index_digest.uncompressed_total += decoder.int_value;
                update_digest(decoder.index_digest);
                --decoder.index_remaining;
                decoder.index_step = REC_UNPADDED_SIZE;
                break;
        }
    } while (decoder.index_remaining != 0);
    return go_to(decoder, STEP_INDEX_PADDING);
}

void index_account_input(StreamDecoder& decoder, const DecodeBuffers& buffers) {
    const uint32_t count = buffers.src_pos - decoder.src_mark;
    decoder.index_size += count;
    decoder.running_crc32 = crc32_update(decoder.running_crc32, buffers.src + decoder.src_mark, count);
}

DecodeResult read_index_padding(StreamDecoder& decoder, DecodeBuffers& buffers) {
    const DecodeResult result = skip_padding(buffers, buffers.src_pos - decoder.src_mark);
    if (result != DECODE_END) return result;
    index_account_input(decoder, buffers);
    if (memcmp(&decoder.blk_digest, &decoder.index_digest, sizeof(SizeDigest)) != 0) return DECODE_CORRUPT;
    return go_to(decoder, STEP_INDEX_CRC32);
}

DecodeResult read_index_crc32(StreamDecoder& decoder, DecodeBuffers& buffers) {
    if (const DecodeResult result = verify_running_crc32(decoder, buffers); result != DECODE_END) return result;
    decoder.header_buf_size = STREAM_HEADER_BYTES;
    return go_to(decoder, STEP_STREAM_FOOTER);
}

DecodeResult read_stream_footer(StreamDecoder& decoder, DecodeBuffers& buffers) {
    if (!gather_header_bytes(decoder, buffers)) return DECODE_MORE;
    const uint8_t* const backward_size = decoder.header_buf + CRC32_BYTES;
    const uint8_t* const flags = backward_size + BACKWARD_SIZE_BYTES;

    // Backward Size counts the Index in words, less one: the CRC32 that index_size leaves out.
    const bool valid = memcmp(flags + STREAM_FLAGS_BYTES, STREAM_END_MAGIC, sizeof STREAM_END_MAGIC) == 0 &&
                       crc32_matches(backward_size, BACKWARD_SIZE_BYTES + STREAM_FLAGS_BYTES, decoder.header_buf) &&
                       decoder.index_size / 4 == load_le32(backward_size) && flags[0] == 0 &&
                       flags[1] == decoder.check_type;
    return valid ? DECODE_END : DECODE_CORRUPT;
}

DecodeResult run_steps(StreamDecoder& decoder, DecodeBuffers& buffers) {
    DecodeResult result = DECODE_END;
    while (result == DECODE_END) {
        switch (decoder.step) {
            case STEP_STREAM_HEADER: result = read_stream_header(decoder, buffers); break;
            case STEP_BLOCK_OR_INDEX: result = choose_block_or_index(decoder, buffers); break;
            case STEP_BLOCK_HEADER: result = read_block_header(decoder, buffers); break;
            case STEP_BLOCK_DATA: result = decode_block_data(decoder, buffers); break;
            case STEP_BLOCK_PADDING: result = read_block_padding(decoder, buffers); break;
            case STEP_BLOCK_CHECK: result = read_block_check(decoder, buffers); break;
            case STEP_INDEX_RECORDS: result = read_index_records(decoder, buffers); break;
            case STEP_INDEX_PADDING: result = read_index_padding(decoder, buffers); break;
            case STEP_INDEX_CRC32: result = read_index_crc32(decoder, buffers); break;
            case STEP_STREAM_FOOTER: return read_stream_footer(decoder, buffers);
        }
    }
    return result;
}

// The fields not named here are written by the step that owns them before they are read.
void reset_stream(StreamDecoder& decoder) {
    decoder.step = STEP_STREAM_HEADER;
    decoder.int_shift = 0;
    decoder.running_crc32 = 0;
    decoder.blk_compressed = decoder.blk_uncompressed = decoder.blk_count = 0;
    decoder.blk_digest = {};
    decoder.index_step = REC_NUMBER_OF_RECORDS;
    decoder.index_size = decoder.index_remaining = 0;
    decoder.index_digest = {};
    decoder.header_buf_pos = 0;
    decoder.header_buf_size = STREAM_HEADER_BYTES;
}

template <typename Record>
Record* take_from_arena() {
    return static_cast<Record*>(arena_alloc(sizeof(Record)));
}

}  // namespace

StreamDecoder* build_decoder(DecodeMode mode) {
    auto* const decoder = take_from_arena<StreamDecoder>();
    if (decoder == nullptr) return nullptr;
    decoder->mode = mode;
    decoder->filter = take_from_arena<BranchFilter>();
    decoder->lzma2_state = decoder->filter != nullptr ? take_from_arena<Lzma2State>() : nullptr;
    if (decoder->lzma2_state == nullptr) {
        release_decoder(decoder);
        return nullptr;
    }
    decoder->filter->one_shot = mode == MODE_ONE_SHOT;
    reset_stream(*decoder);
    return decoder;
}

void release_decoder(StreamDecoder* decoder) {
    if (decoder->lzma2_state != nullptr) arena_release(decoder->lzma2_state);
    if (decoder->filter != nullptr) arena_release(decoder->filter);
    arena_release(decoder);
}

DecodeResult decode_stream_step(StreamDecoder& decoder, DecodeBuffers& buffers) {
    reset_stream(decoder);
    decoder.src_mark = buffers.src_pos;
    const DecodeBuffers at_call = buffers;

    DecodeResult result = run_steps(decoder, buffers);
    // There is no later call to bring more of either.
    if (result == DECODE_MORE) result = input_left(buffers) == 0 ? DECODE_CORRUPT : DECODE_STALLED;
    if (result != DECODE_END) buffers = at_call;
    return result;
}
