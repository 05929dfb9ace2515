#!/usr/bin/env bash
# Counts the instructions of a boot on the emulated Cortex-A15, from the image's first to the kernel's first.
#   bench.sh [BALLAST]      (the kernel is the test kernel followed by BALLAST; by default, U-Boot for QEMU)
set -euo pipefail
root=$(dirname "$(realpath "$0")")/../..
source "$root/scripts/machines.sh"
ballast=${1:-$(package_file u-boot-qemu qemu_arm/u-boot.bin)}
test_kernel=$root/build/arm/test_kernel.bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The core starts at the image's first instruction, 64 MiB into RAM: a kernel smaller than that needs no relocation.
# With -icount the test kernel's clock ticks once in 16 instructions.
load_address=0x44000000
instructions_to_boot() {
    "$root/scripts/pack-image.sh" "$1" "$work/image" 0 "$work/image.elf" >/dev/null || return
    local report
    report=$(run_qemu -M virt -icount shift=0,sleep=off -device loader,addr=$load_address,cpu-num=0 \
        -device loader,file="$work/image",addr=$load_address,force-raw=on) || true
    [[ $report =~ ticks=([0-9a-f]+) ]] || { echo "the kernel was not entered: $report" >&2 && return 1; }
    echo $((0x${BASH_REMATCH[1]} * 16))
}

cat -- "$test_kernel" "$ballast" >"$work/kernel"
bytes=$(stat -c %s "$work/kernel")
total=$(instructions_to_boot "$work/kernel")
fixed=$(instructions_to_boot "$test_kernel")
front=0x$(arm-none-eabi-nm "$work/image.elf" | awk '$3 == "payload_start" { print $1 }')

hundredths=$(((total * 100 + bytes / 2) / bytes))
printf 'unpacking:  %d.%02d instructions a byte (%d for %d bytes)\n' $((hundredths / 100)) $((hundredths % 100)) \
    "$total" "$bytes"
printf 'fixed cost: %d instructions for a kernel of %d bytes\n' "$fixed" "$(stat -c %s "$test_kernel")"
printf 'size:       %d bytes (%#x) in front of the payload\n' "$front" "$front"
