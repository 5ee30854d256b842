#!/usr/bin/env bash
# Batch conversion: 8 four-minute files converted to WAV by "doviv3 convert --to" with one job
# (one file after another, in one process) and with -j 2 (a process per file, two at once),
# beside "xargs -P1" and "xargs -P2 mpg123 -w" on the same files.
#   bench/batch_conversion.sh [BUILD_DIR]
# BUILD_DIR (default build) holds doviv3. LENGTH (default 240) is each file's length in
# seconds. ROUNDS (default 3) sets the repetitions; the
# programs take turns within each round and the best time of each is kept. Figures go to
# standard output and to bench/results/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${ROUNDS:-3}
length=${LENGTH:-240}
for tool in sox lame mpg123; do
    command -v "$tool" >/dev/null || { echo "bench needs $tool (Debian packages sox lame mpg123)" >&2; exit 1; }
done
[[ -d "$build" ]] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target doviv3 >/dev/null
doviv3="$build/apps/doviv3/doviv3"
results=bench/results
mkdir -p "$results"
report="$results/batch-$(date +%Y%m%d-%H%M%S).txt"
# A temporary folder for the inputs and outputs (not under /dev/, whose names the engine takes
# for devices); TMPDIR on a tmpfs keeps the disk's write-back out of the figures.
scratch=$(mktemp -d -t doviv3-batch.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# One 240 s (LENGTH) 128 kbit/s 44.1 kHz stereo file (tones, chirps and a little noise, as
# make_corpus.sh makes them), copied to 8 names.
mkdir -p "$scratch/in"
sox -R -n -r 44100 -c 2 -b 16 "$scratch/s240.wav" synth $length sine 220-880 sine 330-1320 \
    synth $length pinknoise mix gain -12
lame --quiet -t -b 128 "$scratch/s240.wav" "$scratch/in/track1.mp3"
rm "$scratch/s240.wav"
for i in 2 3 4 5 6 7 8; do cp "$scratch/in/track1.mp3" "$scratch/in/track$i.mp3"; done
inputs=("$scratch/in"/track*.mp3)

say() { echo "$*" | tee -a "$report"; }

programs=(doviv3_j1 doviv3_j2 mpg123_P1 mpg123_P2)
run_program() { # name
    rm -rf "$scratch/out" && mkdir "$scratch/out"
    case $1 in
    doviv3_j1) "$doviv3" convert -j 1 --to "$scratch/out" "${inputs[@]}" 2>/dev/null ;;
    doviv3_j2) "$doviv3" convert -j 2 --to "$scratch/out" "${inputs[@]}" 2>/dev/null ;;
    mpg123_P1 | mpg123_P2)
        printf '%s\n' "${inputs[@]}" |
            xargs -P "${1#mpg123_P}" -I{} sh -c 'mpg123 -q -w "$0/$(basename "$1" .mp3).wav" "$1"' "$scratch/out" {} ;;
    esac
}

say "batch conversion benchmark $(date -u +%Y-%m-%dT%H:%M:%SZ), $(nproc) cores," \
    "load before $(cut -d' ' -f1-3 /proc/loadavg)"
say "8 files of $length s, 128 kbit/s 44.1 kHz stereo; best of $rounds interleaved rounds (s)"
declare -A best=()
for ((round = 0; round < rounds; ++round)); do
    for program in "${programs[@]}"; do
        start=$EPOCHREALTIME
        run_program "$program"
        took=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }')
        say "  round $((round + 1)) $program $took"
        if [[ -z "${best[$program]:-}" ]] || awk -v t="$took" -v b="${best[$program]}" 'BEGIN { exit !(t < b) }'; then
            best[$program]=$took
        fi
    done
done
# The two job counts make the same bytes.
run_program doviv3_j1 && mv "$scratch/out" "$scratch/one" && run_program doviv3_j2
for input in "${inputs[@]}"; do
    name=$(basename "$input" .mp3).wav
    cmp -s "$scratch/one/$name" "$scratch/out/$name" || { say "-j 2 made other bytes than -j 1 for $name"; exit 1; }
done
say "$(printf '%-10s %9s %9s' program best 'x j1')"
for program in "${programs[@]}"; do
    say "$(printf '%-10s %9s' "$program" "${best[$program]}")$(awk -v t="${best[$program]}" -v o="${best[doviv3_j1]}" 'BEGIN { printf " %9.3f", t / o }')"
done
say "-j 2 over -j 1: $(awk -v a="${best[doviv3_j2]}" -v b="${best[doviv3_j1]}" 'BEGIN { printf "%.3f", a / b }')" \
    "(target at most 0.6); load after $(cut -d' ' -f1-3 /proc/loadavg)"
say "figures in $report"
