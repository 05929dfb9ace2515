/*
 * Builds boot images by running the project's shell scripts, and loads each as its bytes plus a
 * symbol table taken from nm. pack and link_around put their input into a Scratch, run a script on
 * it and pass the common stem to load, which needs the .bin and the .elf side by side. The
 * resulting Image is held in memory and needs neither file afterwards.
 */
#include "tests/support/image.h"

#include <sstream>

#include "tests/support/commands.h"

namespace {

Image load(const std::string& stem) {
    Image image{read_file(stem + ".bin"), {}};
    // Undefined symbols have no address column, and one such line would put the reading in threes
    // out of step.
    std::istringstream lines(shell("arm-none-eabi-nm --defined-only '" + stem + ".elf'"));
    std::string address, kind, name;
    while (lines >> address >> kind >> name) image.symbols[name] = std::stoul(address, nullptr, 16);
    return image;
}

}  // namespace

uint32_t Image::operator[](const std::string& symbol) const {
    if (!symbols.contains(symbol)) throw std::runtime_error("the image has no symbol " + symbol);
    return symbols.at(symbol);
}

Bytes test_kernel(size_t size, uint32_t probe) {
    Bytes kernel = read_file(project_file("build/arm/test_kernel.bin"));
    // Written even when probe is 0.
    overwrite(kernel, 4, words({probe}));
    if (size == 0) return kernel;
    if (size < kernel.size()) throw std::length_error("smaller than the test kernel");
    return kernel + arm_code(size - kernel.size());
}

Image pack(const Bytes& kernel, uint32_t zero_fill) {
    const Scratch scratch;
    shell("'" + project_file("scripts/pack-image.sh") + "' " + scratch.write("kernel", kernel) + " " +
          scratch.path("image.bin") + " " + std::to_string(zero_fill) + " " + scratch.path("image.elf"));
    return load(scratch.path("image"));
}

Image link_around(const Bytes& stream, uint32_t unpacked_size) {
    const Scratch scratch;
    scratch.write("payload.xz", stream);
    shell("'" + project_file("scripts/link-image.sh") + "' " + scratch.path() + " " + std::to_string(unpacked_size) +
          " 0");
    return load(scratch.path("image"));
}

const Image& built_image() {
    // Loaded on the first call only, and the reference stays good from then on.
    static const Image image = load(project_file("build/arm/test_image"));
    return image;
}
