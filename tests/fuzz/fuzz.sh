#!/usr/bin/env bash
# Runs both fuzz targets side by side, from seeds that it makes, and prints what each reached.
#   fuzz.sh HOST_BUILD DIRECTORY [OPTIONS FOR libFuzzer]
# DIRECTORY keeps the corpus, the logs and any input that failed. If it is "", a temporary one serves.
set -euo pipefail
build=$(realpath "$1")
work=$2
shift 2
if [[ -z $work ]]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"/{decoder,options}
cd "$work"

seeds=0
add_stream() {
    env -u XZ_OPT -u XZ_DEFAULTS xz --threads=1 "$@" >"decoder/seed$((seeds += 1))"
}
for check in none crc32; do
    add_stream --check=$check </dev/null
    add_stream --check=$check --arm --lzma2 <"$build/../arm/test_kernel.bin"
    add_stream --check=$check --lzma2=lc=0,lp=4,pb=4,dict=4KiB < <(seq 0 7 9999 | tr -d 1-6)
    add_stream --check=$check --block-size=40 --threads=2 < <(seq 40)
    add_stream --check=$check < <(head -c 5000 /dev/zero)
done
echo -n 'quiet "noinitrd" efi=novamap,debug,no_disable_early_pci_dma a="b c" -- nokaslr' >options/seed1
echo -n 'video=efifb:mode=0x1f,1024x768-24,auto,800x600-rgb,list,1x1-bgr' >options/seed2
seq -s ' ' 300 >options/seed3

for target in decoder options; do
    "$build/fuzz_$target" -max_len=2048 -timeout=20 -print_final_stats=1 "$@" $target >$target.log 2>&1 &
    declare "${target}_job=$!"
done
status=0
for target in decoder options; do
    job=${target}_job
    if wait "${!job}"; then
        echo "$target: $(grep -a 'DONE' $target.log)"
    else
        tail -n 60 $target.log
        status=1
    fi
done
exit $status
