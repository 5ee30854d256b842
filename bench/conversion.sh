#!/usr/bin/env bash
# Conversion throughput: every corpus file converted to WAV by the engine (through doviv3-run
# and interface1, default dither and -d rounding) beside the floor (bare libmad decode), a
# plain libmad-to-WAV converter (round, dither), sox and mpg123.
#   bench/conversion.sh [BUILD_DIR] [PART...]
# PARTs: wall (best-of wall times, interleaved), callgrind (instruction counts), memory
# (peak RSS); all three when none is named. BUILD_DIR (default build-bench) is configured with
# -DDOVIV3_BENCH=ON. ROUNDS (default 7) sets the wall-time repetitions; CALLGRIND_FILES
# (default: every 60-second file) the files counted with callgrind. BASELINE_ENGINE, a path of
# another build's libdoviv3engine.so (main's, say), adds its conversions to the wall times as
# base_round and base_dither, taking turns with the others (doviv3-run loads it instead). Figures go to standard
# output and to bench/results/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
shift || true
parts=("$@")
((${#parts[@]})) || parts=(wall callgrind memory)
rounds=${ROUNDS:-7}

for tool in sox mpg123 valgrind /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "bench needs $tool (Debian packages sox libsox-fmt-mp3 mpg123 valgrind time)" >&2; exit 1; }
done
[[ -d "$build" ]] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake -S . -B "$build" -DDOVIV3_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target doviv3-run doviv3engine bench_mad_decode bench_mad_to_wav >/dev/null
bench/make_corpus.sh >/dev/null

corpus=bench/corpus
files=(cbr128_60s.mp3 cbr320_60s.mp3 vbr_v2_60s.mp3 mpeg2_mono22k_60s.mp3 mpeg25_8k_60s.mp3
       layer2_192k_60s.mp2 cbr128_600s.mp3)
read -r -a callgrind_files <<<"${CALLGRIND_FILES:-${files[*]:0:6}}"
run="$build/apps/doviv3-run/doviv3-run"
results=bench/results
mkdir -p "$results"
report="$results/conversion-$(date +%Y%m%d-%H%M%S).txt"
# Output files go to memory, so the disk's write-back does not stand in the figures.
scratch=$(mktemp -d /dev/shm/doviv3-bench.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
out="$scratch/out.wav"

# The programs compared, by name; each converts $file (decode discards it).
programs=(decode plain_round plain_dither engine_round engine_dither sox mpg123)
baseline=${BASELINE_ENGINE:-}
[[ -z "$baseline" ]] || programs+=(base_round base_dither)
command_of() { # name file
    case $1 in
    decode) echo "$build/bench/bench_mad_decode $2" ;;
    plain_round) echo "$build/bench/bench_mad_to_wav round $2 $out" ;;
    plain_dither) echo "$build/bench/bench_mad_to_wav dither $2 $out" ;;
    engine_round) echo "$run $2 wav:$out -d" ;;
    engine_dither) echo "$run $2 wav:$out" ;;
    base_round) echo "env DOVIV3_ENGINE=$baseline $run $2 wav:$out -d" ;;
    base_dither) echo "env DOVIV3_ENGINE=$baseline $run $2 wav:$out" ;;
    sox) echo "sox $2 $out" ;;
    mpg123) echo "mpg123 -q -w $out $2" ;;
    esac
}

say() { echo "$*" | tee -a "$report"; }

# Best-of wall time (s) of each program, the programs taking turns within every round so
# that a burst of load elsewhere hits them alike.
wall_times() {
    say "== wall time, best of $rounds interleaved rounds (s), and ratio to decode"
    say "$(printf '%-22s' file)$(printf ' %14s' "${programs[@]}")"
    for name in "${files[@]}"; do
        local file="$corpus/$name"
        declare -A best=()
        for ((round = 0; round < rounds; ++round)); do
            for program in "${programs[@]}"; do
                local start=$EPOCHREALTIME
                $(command_of "$program" "$file") >/dev/null 2>&1
                local took
                took=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.4f", b - a }')
                if [[ -z "${best[$program]:-}" ]] || awk -v t="$took" -v b="${best[$program]}" 'BEGIN { exit !(t < b) }'; then
                    best[$program]=$took
                fi
            done
        done
        local line times ratios
        times=$(printf '%-22s' "$name")
        ratios=$(printf '%-22s' "  × decode")
        for program in "${programs[@]}"; do
            times+=$(printf ' %14s' "${best[$program]}")
            ratios+=$(awk -v t="${best[$program]}" -v d="${best[decode]}" 'BEGIN { printf " %14.3f", t / d }')
        done
        say "$times"
        say "$ratios"
        unset best
    done
}

# Instructions of the whole process (every thread) under callgrind: repeatable, unlike time.
instructions() { # program file
    local log="$scratch/callgrind.$1.$(basename "$2").out"
    # shellcheck disable=SC2046
    valgrind --tool=callgrind --callgrind-out-file="$log" $(command_of "$1" "$2" | sed "s|$out|$out.$1|") \
        >/dev/null 2>&1
    awk '/^(summary|totals):/ { print $2; exit }' "$log"
    rm -f "$log" "$out.$1"
}

instruction_counts() {
    local counted=(decode plain_round plain_dither engine_round engine_dither sox)
    say "== callgrind instructions (millions), whole process, and ratio to decode"
    say "$(printf '%-22s' file)$(printf ' %14s' "${counted[@]}")"
    for name in "${callgrind_files[@]}"; do
        local file="$corpus/$name"
        declare -A count=()
        # Two at a time: the counts do not depend on the load, only the waiting does.
        for program in "${counted[@]}"; do
            instructions "$program" "$file" >"$scratch/count.$program" &
            (($(jobs -r | wc -l) >= 2)) && wait -n
        done
        wait
        for program in "${counted[@]}"; do
            count[$program]=$(cat "$scratch/count.$program")
        done
        local times ratios
        times=$(printf '%-22s' "$name")
        ratios=$(printf '%-22s' "  × decode")
        for program in "${counted[@]}"; do
            times+=$(awk -v c="${count[$program]}" 'BEGIN { printf " %14.1f", c / 1e6 }')
            ratios+=$(awk -v c="${count[$program]}" -v d="${count[decode]}" 'BEGIN { printf " %14.4f", c / d }')
        done
        say "$times"
        say "$ratios"
        unset count
    done
}

max_rss() { # command... : peak resident set in KiB
    /usr/bin/time -f %M -o "$scratch/rss" "$@" >/dev/null 2>&1 || true
    cat "$scratch/rss"
}

# Peak memory of a conversion against the engine loaded and idle: doviv3-run given a file
# that does not exist loads the library, starts a run that ends at once, and exits.
peak_memory() {
    say "== peak RSS (KiB): the engine idle, and conversions (best of 3)"
    local idle
    idle=$(for _ in 1 2 3; do max_rss "$run" "$scratch/none.mp3" "wav:$out"; done | sort -n | head -1)
    say "$(printf '%-36s %8s' 'engine idle (no file)' "$idle")"
    for name in cbr128_1s.mp3 cbr128_60s.mp3 cbr128_600s.mp3; do
        for mode in dither round; do
            local options=()
            [[ $mode == round ]] && options=(-d)
            local rss
            rss=$(for _ in 1 2 3; do max_rss "$run" "$corpus/$name" "wav:$out" "${options[@]}"; done | sort -n | head -1)
            say "$(printf '%-36s %8s   %+6d above idle' "engine $mode $name" "$rss" $((rss - idle)))"
        done
    done
    for name in cbr128_60s.mp3 cbr128_600s.mp3; do
        say "$(printf '%-36s %8s' "decode $name" "$(max_rss $(command_of decode "$corpus/$name"))")"
        say "$(printf '%-36s %8s' "sox $name" "$(max_rss $(command_of sox "$corpus/$name"))")"
    done
}

say "conversion benchmark $(date -u +%Y-%m-%dT%H:%M:%SZ), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for part in "${parts[@]}"; do
    case $part in
    wall) wall_times ;;
    callgrind) instruction_counts ;;
    memory) peak_memory ;;
    *) echo "unknown part $part (wall, callgrind, memory)" >&2; exit 2 ;;
    esac
done
say "figures in $report"
