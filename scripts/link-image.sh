#!/usr/bin/env bash
# Links the built code around an .xz stream, and leaves image.elf and image.bin in DIRECTORY.
#   link-image.sh DIRECTORY UNPACKED_SIZE ZERO_FILL      (the stream is DIRECTORY/payload.xz)
set -euo pipefail
scripts=$(dirname "$(realpath "$0")")
build=$(realpath "${ARM_BUILD:-$scripts/../build/arm}")
cd "$1"

# --fix-v4bx turns the compiler's `bx` into `mov pc` in the code built for ARMv4; the UEFI stub keeps its own.
arm-none-eabi-ld -o image.elf -T "$build/image.ld" --gc-sections --fix-v4bx --emit-relocs \
    --orphan-handling=error --fatal-warnings --no-warn-rwx-segments -z noexecstack \
    --defsym KERNEL_UNPACKED_SIZE="$2" --defsym KERNEL_ZERO_FILL="$3" \
    --whole-archive "$build"/lib{image,startup,decompress,runtime,uefi}.a --no-whole-archive "$build/libfdt.a" \
    -b binary payload.xz
"$scripts/check-addresses.sh" image.elf
arm-none-eabi-objcopy -O binary image.elf image.bin
