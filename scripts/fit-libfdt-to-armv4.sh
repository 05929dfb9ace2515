#!/usr/bin/env bash
# Debian builds libfdt for ARMv5TE, so some of its functions return with `bx lr`, which ARMv4 without Thumb lacks.
# All their callers are in ARM state, where `mov pc, lr` does the same: this writes a copy that says so.
#   fit-libfdt-to-armv4.sh PACKAGED.a FITTED.a
set -euo pipefail
export LC_ALL=C
packaged=$(realpath "$1")
fitted=$(realpath -m "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
arm-none-eabi-ar x "$packaged"

for object in *.o; do
    text=$(arm-none-eabi-objdump -h "$object" | awk '$2 == ".text" { print $6 }')
    # The two instructions share their top byte, which holds the condition.
    for address in $(arm-none-eabi-objdump -d "$object" | awk '$2 ~ /^.12fff1e$/ && $3 ~ /^bx/ { print $1 }'); do
        printf '\x0e\xf0\xa0' | dd of="$object" bs=1 seek=$((0x$text + 0x${address%:})) conv=notrunc status=none
    done
done

# What ARMv5TE adds may remain only in three functions that the boot-loader road never calls. The UEFI road does call
# fdt_finish_reservemap, but only on a core with LPAE, which has those instructions.
arm-none-eabi-objdump -d ./*.o | awk '
    /^[0-9a-f]+ </ { name = $2 }
    $3 ~ /^(bx|blx|bkpt|clz|ldrd|strd|pld|q|smul[btw]|smlal?[btw][bt])/ &&
    name !~ /^<fdt_(add_mem_rsv|finish_reservemap|node_check_compatible)>/ {
        print "libfdt: " name " " $3 " is not an ARMv4 instruction"
        failed = 1
    }
    END { exit failed }' >&2

rm -f "$fitted"
arm-none-eabi-ar rcsD "$fitted" ./*.o
