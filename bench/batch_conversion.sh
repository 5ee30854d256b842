#!/usr/bin/env bash
# Batch conversion: 8 four-minute files converted to WAV by "doviv3 convert --to" with one job
# (one file after another, in one process) and with -j 2 (a process per file, two at once),
# beside "xargs -P1" and "xargs -P2 mpg123 -w" on the same files.
#   bench/batch_conversion.sh [BUILD_DIR]
# BUILD_DIR (default build) holds doviv3. LENGTH (default 240) is each file's length in
# seconds. ROUNDS (default 5) sets the repetitions; the programs take turns within each round.
# Figures go to standard output and to bench/results/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${ROUNDS:-5}
length=${LENGTH:-240}
for tool in sox lame mpg123 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "bench needs $tool (Debian packages sox lame mpg123 time)" >&2; exit 1; }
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
command_of() { # name: a shell command converting every input into $scratch/out
    case $1 in
    doviv3_j1) echo "$doviv3 convert -j 1 --to $scratch/out ${inputs[*]} 2>/dev/null" ;;
    doviv3_j2) echo "$doviv3 convert -j 2 --to $scratch/out ${inputs[*]} 2>/dev/null" ;;
    mpg123_P*)
        echo "printf '%s\n' ${inputs[*]} | xargs -P ${1#mpg123_P} -I{} sh -c 'mpg123 -q -w \"\$0/\$(basename \"\$1\" .mp3).wav\" \"\$1\"' $scratch/out {}" ;;
    esac
}
# Runs a program; prints its wall time and its CPU time (user + system, with its children) in s.
timed_run() { # name
    rm -rf "$scratch/out" && mkdir "$scratch/out"
    /usr/bin/time -f '%e %U %S' -o "$scratch/time" bash -c "$(command_of "$1")"
    awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' "$scratch/time"
}

say "batch conversion benchmark $(date -u +%Y-%m-%dT%H:%M:%SZ), $(nproc) cores," \
    "load before $(cut -d' ' -f1-3 /proc/loadavg)"
say "8 files of $length s, 128 kbit/s 44.1 kHz stereo; $rounds interleaved rounds"
say "wall and CPU time (s) of each program; cores = CPU / wall; the ratios compare 2 at once"
say "with 1 at once within a round, so a burst of load elsewhere hits both alike"
say "$(printf '%-6s' round)$(printf ' %18s' "${programs[@]}") $(printf ' %9s' 'doviv3 ×' 'mpg123 ×')"
declare -A wall=() cpu_of=()
cpu_ratios=()
doviv3_ratios=()
mpg123_ratios=()
for ((round = 1; round <= rounds; ++round)); do
    line=$(printf '%-6s' "$round")
    for program in "${programs[@]}"; do
        read -r took cpu < <(timed_run "$program")
        wall[$program]=$took
        cpu_of[$program]=$cpu
        line+=$(printf ' %7.2f %4.2f cores' "$took" "$(awk -v c="$cpu" -v t="$took" 'BEGIN { print c / t }')")
    done
    doviv3_ratios+=("$(awk -v a="${wall[doviv3_j2]}" -v b="${wall[doviv3_j1]}" 'BEGIN { printf "%.3f", a / b }')")
    cpu_ratios+=("$(awk -v a="${cpu_of[doviv3_j2]}" -v b="${cpu_of[doviv3_j1]}" 'BEGIN { printf "%.3f", a / b }')")
    mpg123_ratios+=("$(awk -v a="${wall[mpg123_P2]}" -v b="${wall[mpg123_P1]}" 'BEGIN { printf "%.3f", a / b }')")
    say "$line $(printf ' %9s' "${doviv3_ratios[-1]}" "${mpg123_ratios[-1]}")   load $(cut -d' ' -f1 /proc/loadavg)"
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
say "median -j 2 / -j 1: $(median "${doviv3_ratios[@]}") (target at most 0.6);" \
    "xargs -P2 / -P1 mpg123: $(median "${mpg123_ratios[@]}"); CPU time -j 2 / -j 1: $(median "${cpu_ratios[@]}")"
say "load after $(cut -d' ' -f1-3 /proc/loadavg); scheduler autogroups (one CPU share per session):" \
    "$(cat /proc/sys/kernel/sched_autogroup_enabled 2>/dev/null || echo unknown)"
# The two job counts make the same bytes.
timed_run doviv3_j1 >/dev/null && mv "$scratch/out" "$scratch/one" && timed_run doviv3_j2 >/dev/null
for input in "${inputs[@]}"; do
    name=$(basename "$input" .mp3).wav
    cmp -s "$scratch/one/$name" "$scratch/out/$name" || { say "-j 2 made other bytes than -j 1 for $name"; exit 1; }
done
say "-j 2 and -j 1 made the same bytes; figures in $report"
