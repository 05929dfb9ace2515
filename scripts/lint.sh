#!/usr/bin/env bash
# Checks the format of all C++, and lints the image's.
set -euo pipefail
cd "$(dirname "$0")/.."

find decompress image runtime startup uefi tests -name '*.cpp' -o -name '*.h' | xargs clang-format --dry-run --Werror

lint() {
    find "${@:2}" -name '*.cpp' | xargs -P "$(nproc)" -I FILE \
        clang-tidy --quiet FILE -- -std=c++20 -I . -fno-caret-diagnostics -D_POSIX_C_SOURCE=200809L $1
}
# The runtime defines C library routines, so it needs the declarations of the C library that it is built against.
c_library=$(dirname "$(dpkg -L libnewlib-dev | grep -m 1 '/newlib/string\.h$')")
lint "--target=arm-none-eabi -ffreestanding -isystem $c_library" runtime
lint "" decompress image startup uefi
echo "Format and lint: clean"
