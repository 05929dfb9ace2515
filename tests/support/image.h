// Boot images, made by the scripts that `make image` runs.
#pragma once

#include <map>

#include "tests/support/bytes.h"

struct Image {
    Bytes file;
    std::map<std::string, uint32_t> symbols;

    uint32_t operator[](const std::string& symbol) const;
};

// The test kernel with ARM code behind it up to `size` bytes. It reports the word at `probe`, if that is not 0.
Bytes test_kernel(size_t size = 0, uint32_t probe = 0);

Image pack(const Bytes& kernel, uint32_t zero_fill = 0);

// Around any stream, whether or not the packer would make it.
Image link_around(const Bytes& stream, uint32_t unpacked_size);

// The one that the build made, around the bare test kernel.
const Image& built_image();
