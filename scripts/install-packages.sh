#!/usr/bin/env bash
# Installs the Debian 12 packages of one group that the machine lacks.
#   install-packages.sh image|emulator|tests
set -euo pipefail

case $1 in
image) wanted=(cmake ninja-build xz-utils gcc-arm-none-eabi libnewlib-dev libstdc++-arm-none-eabi-dev) ;;
emulator) wanted=(qemu-system-arm qemu-efi-arm u-boot-qemu) ;;
tests) wanted=(clang libclang-rt-14-dev clang-format clang-tidy libgtest-dev libgmock-dev libfdt-dev libunicorn-dev
    device-tree-compiler swtpm) ;;
*) echo "no package group '$1'" >&2 && exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
    [[ $(dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null) == installed* ]] || missing+=("$package")
done
((${#missing[@]})) || exit 0

as_root=(env DEBIAN_FRONTEND=noninteractive)
((EUID == 0)) || as_root=(sudo "${as_root[@]}")
echo "Installing ${missing[*]}"
"${as_root[@]}" apt-get -qq update || true # one unreachable source need not be the one that matters
"${as_root[@]}" apt-get -qq -o DPkg::Lock::Timeout=300 install --no-install-recommends "${missing[@]}" >/dev/null
