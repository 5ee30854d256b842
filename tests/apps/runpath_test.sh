#!/usr/bin/env bash
# No program or library carries an empty entry in its RUNPATH or RPATH ("…/control:" or
# "::"), which the loader reads as the current folder: a libmad.so.0 in the folder a user runs
# doviv3 from would be loaded. Every ELF file of the build tree is read, and every one of an
# install of it into a fresh prefix.
#   runpath_test.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/prefix" >/dev/null

failures=0
checked=0
check_tree() {
    local file magic paths
    while IFS= read -r -d '' file; do
        magic=$(head -c 4 "$file" | od -An -tx1 | tr -d ' \n')
        [[ $magic == 7f454c46 ]] || continue
        checked=$((checked + 1))
        while IFS= read -r paths; do
            if [[ $paths == :* || $paths == *: || $paths == *::* || -z $paths ]]; then
                echo "empty entry in $file: [$paths]"
                failures=$((failures + 1))
            fi
        done < <(readelf -d "$file" 2>/dev/null | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*: \[\(.*\)\]$/\2/p')
    done < <(find "$1" -type f \( -perm -u+x -o -name '*.so*' \) -not -path '*/CMakeFiles/*' -print0)
}
check_tree "$build"
check_tree "$work/prefix"
# The installed programs and plugins find the control library from their own place.
for file in "$work"/prefix/bin/doviv3 "$work"/prefix/bin/doviv3-player; do
    runpath=$(readelf -d "$file" | sed -n 's/.*(RUNPATH).*: \[\(.*\)\]$/\1/p')
    [[ $runpath == '$ORIGIN/../'* ]] || { echo "$file: runpath [$runpath]"; failures=$((failures + 1)); }
done
echo "$checked ELF files read"
((checked > 10)) || { echo "too few ELF files found"; exit 1; }
((failures == 0))
