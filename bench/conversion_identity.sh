#!/usr/bin/env bash
# Whether two engine libraries convert alike: every case below is converted by each (through
# doviv3-run and interface1) and the SHA-256 of the file written and of what the run printed
# on standard error (its clipping figures among them) are compared.
#   bench/conversion_identity.sh BEFORE_ENGINE AFTER_ENGINE [BUILD_DIR]
# BUILD_DIR (default build-bench) holds doviv3-run; the engines are paths of
# libdoviv3engine.so. The cases: WAV, AIFF and raw at 8, 16, 24 and 32 bits, Sun au (µ-law)
# and CD audio; rounded (-d) and dithered; as the stream is and mixed to mono; louder copies
# that clip (-a 15); gapless trimming and a start and playing time; every test fixture and
# every 60-second file of the benchmark corpus (bench/make_corpus.sh). Prints the cases that
# differ and the count; exits 1 when any does.
set -euo pipefail
cd "$(dirname "$0")/.."
(($# >= 2)) || { echo "usage: $0 BEFORE_ENGINE AFTER_ENGINE [BUILD_DIR]" >&2; exit 2; }
before=$(realpath "$1")
after=$(realpath "$2")
run="${3:-build-bench}/apps/doviv3-run/doviv3-run"
scratch=$(mktemp -d /dev/shm/doviv3-identity.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# One case a line: file, output type, options (at most two words, as doviv3-run takes them).
cases() {
    local file type bits mode channels
    for file in tests/fixtures/*.mp[23]; do
        for type in wav aiff raw; do
            for bits in 8 16 24 32; do
                for mode in "" d; do
                    for channels in "" m; do
                        echo "$file $type -${mode}${channels}b$bits"
                    done
                done
            done
        done
        for type in snd cdda; do
            for mode in "" d; do
                for channels in "" m; do
                    echo "$file $type -${mode}${channels}b16"
                done
            done
        done
        echo "$file wav -a15"
        echo "$file wav -da15"
        echo "$file aiff -b24 -a15"
        echo "$file snd -a15"
        echo "$file wav -g"
        echo "$file wav -s0.5 -t1.5"
    done
    for file in bench/corpus/*_60s.mp[23]; do
        for type in wav aiff raw; do
            for mode in "" d; do
                echo "$file $type -${mode}b16"
                echo "$file $type -${mode}mb24"
            done
        done
        echo "$file raw -b32"
        echo "$file raw -b8"
        echo "$file snd"
        echo "$file cdda"
        echo "$file wav -a15"
        echo "$file wav -da15"
        echo "$file wav -g"
    done
}

convert() { # engine name file type options...
    local engine=$1 name=$2 file=$3 type=$4
    shift 4
    DOVIV3_ENGINE=$engine "$run" "$file" "$type:$scratch/$name.out" "$@" >/dev/null 2>"$scratch/$name.err" || true
    sha256sum <"$scratch/$name.out" | cut -c1-64
    sha256sum <"$scratch/$name.err" | cut -c1-64
    rm -f "$scratch/$name.out" "$scratch/$name.err"
}

count=0
differ=0
while read -r file type options; do
    # shellcheck disable=SC2086
    one=$(convert "$before" case "$file" "$type" $options)
    # shellcheck disable=SC2086
    two=$(convert "$after" case "$file" "$type" $options)
    count=$((count + 1))
    if [[ "$one" != "$two" ]]; then
        differ=$((differ + 1))
        echo "differs: $file $type $options"
    fi
done < <(cases)
echo "$count conversions compared, $differ differ"
((differ == 0))
