// What the option "video=efifb:" asks of the graphics mode.
#pragma once

#include <stdint.h>

enum GraphicsRequestKind : uint32_t { GFX_REQ_NONE, GFX_REQ_MODE, GFX_REQ_RESOLUTION, GFX_REQ_AUTO, GFX_REQ_LIST };

constexpr int32_t ANY_PIXEL_FORMAT = -1;
constexpr uint8_t ANY_DEPTH = 0;

// A field that the kind does not use may hold the value of an earlier item.
struct GraphicsRequest {
    GraphicsRequestKind kind;
    uint32_t mode_or_width;
    uint32_t height;
    int32_t pixel_format;
    uint8_t depth;
};

extern GraphicsRequest graphics_request;

// Reads the comma-separated items mode=N, WxH[-rgb|-bgr|-DEPTH], auto and list. The last well-formed one wins.
void read_video_request(const char* text);
