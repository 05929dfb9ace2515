#!/usr/bin/env bash
# Boots the image with the test kernel on both roads, and fails unless the kernel is entered on each.
set -euo pipefail
root=$(dirname "$(realpath "$0")")/..
source "$root/scripts/machines.sh"
image=$root/build/arm/test_image.bin

boot() {
    local output
    echo "== $1"
    output=$(run_qemu -M virt -kernel "$image" "${@:2}") || true
    # The firmware's own chatter and its escape sequences are left out, unless they may explain a failure.
    [[ $output == *'data cache off'* ]] || { echo "$output" && echo "the kernel was not entered" >&2 && exit 1; }
    tr -d '\r' <<<"$output" | grep -aoE '(EFI stub|test kernel): .*'
}

boot "From a boot loader"
boot "From UEFI firmware (EDK II)" \
    -drive if=pflash,format=raw,readonly=on,file="$(package_file qemu-efi-arm AAVMF32_CODE.fd)" \
    -drive if=pflash,format=raw,snapshot=on,file="$(package_file qemu-efi-arm AAVMF32_VARS.fd)"
