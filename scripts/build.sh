#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given as $1, with extra CMake options after
# it); targets named after a `--` are built instead of everything.
#   scripts/build.sh [DIR [CMAKE-OPTIONS...] [-- TARGETS...]]
# With ccache on the machine (scripts/install-deps.sh installs it), C and C++ objects come from
# its cache when their sources and flags are unchanged, so a second run of the test command,
# and the main job's test in a tree of its own, compile only what changed. The engine blob (assembler with .incbin) is never
# cached, since ccache cannot see the library it takes in.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
options=()
while (($#)) && [[ $1 != -- ]]; do
    options+=("$1")
    shift
done
shift || true   # the --, when given; what is left are the targets
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    # Paths under the checkout are hashed relative to it, so a second tree of the same
    # sources (the main job's test) hits the cache too.
    export CCACHE_BASEDIR=$PWD
fi
cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "${options[@]}" >/dev/null
cmake --build "$dir" ${1:+--target "$@"}
