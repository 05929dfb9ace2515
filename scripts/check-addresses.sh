#!/usr/bin/env bash
# The image runs wherever it is loaded and nobody relocates it. This fails when it holds an absolute address anywhere
# but in the records that are meant to hold link-time values.
#   check-addresses.sh IMAGE.elf      (linked with --emit-relocs)
set -euo pipefail
export LC_ALL=C

records=$(arm-none-eabi-nm -S "$1" |
    awk '$4 ~ /^(ImageHeader|pe_header|SizeInfoEntry|LinkLayout|GOT)$/ { print $1, $2 }')

in_a_record() {
    local start size
    while read -r start size; do
        ((0x$1 >= 0x$start && 0x$1 < 0x$start + 0x$size)) && return
    done <<<"$records"
    return 1
}

# Prints the address and the symbol of every relocation that is not relative to the program counter. libfdt's way to
# its stack guard is the one use of the linker's own address table; see image/stack_guard.h.
absolute_relocations() {
    arm-none-eabi-readelf -rW "$1" | awk '
        /^Relocation section/ { in_file = $3 !~ /debug/ }
        !in_file || $3 !~ /^R_ARM_/ { next }
        $3 ~ /^R_ARM_(CALL|JUMP24|REL32|ALU_PC_G0_NC|ALU_PC_G1|BASE_PREL|V4BX|NONE)$/ { next }
        $3 == "R_ARM_GOT_BREL" && $5 == "__stack_chk_guard" { next }
        { print $1, $5 }'
}

absolute_relocations "$1" | while read -r address symbol; do
    in_a_record "$address" || { echo "$1: absolute address of $symbol at offset 0x$address" >&2 && exit 1; }
done
