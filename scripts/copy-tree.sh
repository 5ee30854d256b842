#!/usr/bin/env bash
# Copies this checkout's sources, as they stand (uncommitted changes included, build folders
# and what git ignores left out), into the folder given, for a job that must build a tree of
# its own.
#   scripts/copy-tree.sh DESTINATION
set -euo pipefail
cd "$(dirname "$0")/.."
destination=${1:?usage: scripts/copy-tree.sh DESTINATION}
mkdir -p "$destination"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # Tracked files and new ones; a tracked file deleted in the work tree is left out.
    git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' file; do [[ -e $file || -L $file ]] && printf '%s\0' "$file"; done |
        tar --null -T - -cf - | tar -C "$destination" -xf -
else
    tar --exclude='./build*' --exclude=./bench/corpus --exclude=./bench/results --exclude=./fuzz/corpus-out \
        -cf - . | tar -C "$destination" -xf -
fi
