#!/usr/bin/env bash
# Brings build/NAME up to date, and speaks only on the first build or when something fails.
#   build.sh NAME [OPTIONS FOR CMAKE]
set -euo pipefail
cd "$(dirname "$0")/.."
directory=build/$1
shift

mkdir -p "$directory"
exec 9>"$directory/lock"
flock 9 # several `make image` may run side by side

quietly() {
    "$@" >"$directory/log" 2>&1 || { cat "$directory/log" >&2 && exit 1; }
}

# The image's bytes must not depend on the caller's environment.
unset CXXFLAGS ASMFLAGS LDFLAGS CMAKE_BUILD_TYPE
if [[ ! -e $directory/build.ninja ]]; then
    echo "Building in $directory"
    quietly cmake -S . -B "$directory" -G Ninja "$@"
fi
quietly cmake --build "$directory" -- --quiet -k 0
