#!/usr/bin/env bash
# Packs a raw kernel into a boot image. OUT appears whole or not at all.
#   pack-image.sh KERNEL OUT ZERO_FILL [ELF]      (ELF: where to keep the image's symbols)
set -euo pipefail
export LC_ALL=C
scripts=$(dirname "$(realpath "$0")")
kernel=$1 out=$2 zero_fill=$3 elf=${4:-}

refuse() {
    echo "error: $1" >&2
    exit 1
}

[[ $kernel && $out ]] || refuse "usage: make image KERNEL=file OUT=file [ZERO_FILL=n]"
[[ -e $kernel ]] || refuse "the kernel '$kernel' does not exist"
[[ ! -e $out || -f $out ]] || refuse "'$out' is not a regular file"
[[ ! $out -ef $kernel ]] || refuse "'$out' is the kernel itself"
if [[ $zero_fill =~ ^0[xX]0*([0-9a-fA-F]{1,8})$ ]]; then
    zero_fill=$((16#${BASH_REMATCH[1]}))
elif [[ $zero_fill =~ ^0*([0-9]{1,10})$ ]] && ((10#${BASH_REMATCH[1]} <= 0xffffffff)); then
    zero_fill=$((10#${BASH_REMATCH[1]}))
else
    refuse "ZERO_FILL must be a decimal or 0x number of at most 32 bits, not '$zero_fill'"
fi

work=$(mktemp -d) partial=
trap 'rm -rf -- "$work" ${partial:+"$partial"}' EXIT

# One read of the kernel serves both its size and its stream.
cat 2>/dev/null <"$kernel" >"$work/kernel" || refuse "cannot read the kernel '$kernel'"
size=$(stat -c %s "$work/kernel")
((size > 0)) || refuse "the kernel '$kernel' is empty"
((size <= 0xffffffff)) || refuse "the kernel '$kernel' does not fit in a 32-bit address space"
partial=$(mktemp -- "$(dirname -- "$out")/.tavro.XXXXXX" 2>/dev/null) || refuse "cannot write '$out'"

env -u XZ_OPT -u XZ_DEFAULTS xz --threads=1 --check=crc32 --arm --lzma2=dict=32MiB <"$work/kernel" >"$work/payload.xz"
"$scripts/link-image.sh" "$work" "$size" "$zero_fill"

[[ -z $elf ]] || cp -- "$work/image.elf" "$elf"
cat "$work/image.bin" >"$partial"
chmod -- =rw "$partial"
mv -f -- "$partial" "$out"

packed=$(stat -c %s "$work/payload.xz")
echo "$out: $(stat -c %s -- "$out") bytes (kernel $size, packed to $packed; zero fill $zero_fill)"
room=0x$(arm-none-eabi-nm "$work/image.elf" | awk '$3 == "uefi_kernel_room" { print $1 }')
if ((size + zero_fill > room)); then
    echo "warning: UEFI firmware will refuse this image: the kernel and its zero fill exceed $((room)) bytes" >&2
fi
