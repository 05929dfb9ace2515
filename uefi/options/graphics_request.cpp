#include "uefi/options/graphics_request.h"

#include "uefi/firmware/protocols.h"
#include "uefi/options/char_class.h"
#include "uefi/options/numbers.h"
#include "uefi/options/words.h"

GraphicsRequest graphics_request = {};

namespace {

template <typename Number>
bool read_decimal(const char*& text, Number& number) {
    if (!has_class(*text, CC_DIGIT)) return false;
    number = static_cast<Number>(parse_unsigned(text, &text, 10));
    return true;
}

bool read_resolution(const char*& text, GraphicsRequest& request) {
    if (!read_decimal(text, request.mode_or_width) || !skip_prefix(text, "x") || !read_decimal(text, request.height)) {
        return false;
    }
    request.pixel_format = ANY_PIXEL_FORMAT;
    request.depth = ANY_DEPTH;
    if (!skip_prefix(text, "-")) return true;

    if (skip_prefix(text, "rgb")) {
        request.pixel_format = PixelRedGreenBlueReserved8BitPerColor;
    } else if (skip_prefix(text, "bgr")) {
        request.pixel_format = PixelBlueGreenRedReserved8BitPerColor;
    } else {
        return read_decimal(text, request.depth);
    }
    return true;
}

// True if the item is well-formed to its end.
bool read_item(const char* text, GraphicsRequest& request) {
    if (skip_prefix(text, "mode=")) {
        request.kind = GFX_REQ_MODE;
        request.mode_or_width = static_cast<uint32_t>(parse_unsigned(text, &text, 0));
    } else if (skip_prefix(text, "auto")) {
        request.kind = GFX_REQ_AUTO;
    } else if (skip_prefix(text, "list")) {
        request.kind = GFX_REQ_LIST;
    } else {
        request.kind = GFX_REQ_RESOLUTION;
        if (!read_resolution(text, request)) return false;
    }
    return is_item_end(text);
}

}  // namespace

void read_video_request(const char* text) {
    for (; *text != '\0'; text = next_list_item(text)) {
        GraphicsRequest request = graphics_request;
        if (read_item(text, request)) graphics_request = request;
    }
}
