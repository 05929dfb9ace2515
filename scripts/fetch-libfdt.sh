#!/usr/bin/env bash
# Unpacks Debian's libfdt-dev for 32-bit ARM into a new directory. Needs no root and leaves apt's own state alone.
#   fetch-libfdt.sh DIRECTORY
set -euo pipefail
directory=$(realpath -m "$1")
work=$(mktemp -d "$directory.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

mkdir -p lists/partial cache/archives/partial
apt=(apt-get -qq -o APT::Architecture=armel -o APT::Architectures=armel -o Acquire::Retries=3
    -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache")
"${apt[@]}" update || true # one unreachable source need not be the one that matters
"${apt[@]}" download libfdt-dev:armel
dpkg -x libfdt-dev_*.deb unpacked
mv unpacked "$directory"
