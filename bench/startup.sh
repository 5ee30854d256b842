#!/usr/bin/env bash
# Start-up of the terminal program: whole commands timed from outside, start to exit, beside
# mpg123 doing the same work on the same files.
#   bench/startup.sh [BUILD_DIR [OTHER_BUILD_DIR]]
# Times "doviv3 --version", "doviv3 info" of a 5-second file beside "mpg123 -t" of it,
# "doviv3 convert" of that file beside "mpg123 -q -w", and the same for a 60-second file.
# BUILD_DIR (default build-bench) has its doviv3 built first; OTHER_BUILD_DIR, when given, is
# another build (main's, say) whose doviv3 runs in the same rounds, as "before", so the two
# are compared under the same load. The files are sox sine tones encoded by lame at 128 kbit/s
# 44.1 kHz stereo. ROUNDS (default 21) sets the repetitions; every program takes its turn in
# each round. Figures (median and best, in ms, and the ratio of the medians to mpg123's) go to
# standard output and to bench/results/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
other=${2:-}
rounds=${ROUNDS:-21}

for tool in sox lame mpg123; do
    command -v "$tool" >/dev/null || { echo "bench needs $tool (Debian packages sox lame mpg123)" >&2; exit 1; }
done
[[ -d "$build" ]] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target doviv3 >/dev/null
program="$build/apps/doviv3/doviv3"
before=
if [[ -n $other ]]; then
    before="$other/apps/doviv3/doviv3"
    [[ -x $before ]] || { echo "no doviv3 in $other" >&2; exit 1; }
fi

results=bench/results
mkdir -p "$results"
report="$results/startup-$(date +%Y%m%d-%H%M%S).txt"
# Inputs and outputs in memory, so the disk's write-back does not stand in the figures (the
# outputs named "wav:": doviv3 takes other paths under /dev/ for devices).
scratch=$(mktemp -d /dev/shm/doviv3-startup.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
for seconds in 5 60; do
    sox -n -r 44100 -c 2 "$scratch/s$seconds.wav" synth "$seconds" sine 440
    lame --quiet -b 128 "$scratch/s$seconds.wav" "$scratch/s$seconds.mp3"
done

# The commands, by name; "before" ones only with OTHER_BUILD_DIR. Each output has a file of
# its own, so no two programs write one.
names=(version info5 mpg123_t5 convert5 mpg123_w5 convert60 mpg123_w60)
[[ -n $before ]] && names+=(before_version before_info5 before_convert5 before_convert60)
command_of() { # name
    case $1 in
    version) echo "$program --version" ;;
    info5) echo "$program info $scratch/s5.mp3" ;;
    mpg123_t5) echo "mpg123 -q -t $scratch/s5.mp3" ;;
    convert5) echo "$program convert $scratch/s5.mp3 wav:$scratch/a5.wav" ;;
    mpg123_w5) echo "mpg123 -q -w $scratch/m5.wav $scratch/s5.mp3" ;;
    convert60) echo "$program convert $scratch/s60.mp3 wav:$scratch/a60.wav" ;;
    mpg123_w60) echo "mpg123 -q -w $scratch/m60.wav $scratch/s60.mp3" ;;
    before_version) echo "$before --version" ;;
    before_info5) echo "$before info $scratch/s5.mp3" ;;
    before_convert5) echo "$before convert $scratch/s5.mp3 wav:$scratch/b5.wav" ;;
    before_convert60) echo "$before convert $scratch/s60.mp3 wav:$scratch/b60.wav" ;;
    esac
}

say() { echo "$*" | tee -a "$report"; }

# Every command once, unmeasured: the engine file is written on first use, and the files
# come into the page cache.
for name in "${names[@]}"; do
    $(command_of "$name") >/dev/null 2>&1 || { echo "$name failed: $(command_of "$name")" >&2; exit 1; }
done

# The words of each command are split before the clock starts, and the time is worked out
# after the round, so the shell's own forks stay out of the figures.
declare -A times=()
for ((round = 0; round < rounds; ++round)); do
    for name in "${names[@]}"; do
        read -r -a words <<<"$(command_of "$name")"
        start=$EPOCHREALTIME
        "${words[@]}" >/dev/null 2>&1
        end=$EPOCHREALTIME
        times[$name]+="$start:$end "
    done
done
for name in "${names[@]}"; do
    times[$name]=$(tr ' ' '\n' <<<"${times[$name]}" | awk -F: 'NF == 2 { printf "%.2f ", ($2 - $1) * 1000 }')
done

median() { tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
best() { tr ' ' '\n' | sed '/^$/d' | sort -g | head -1; }
median_of() { median <<<"${times[$1]}"; }

say "start-up benchmark $(date -u +%Y-%m-%dT%H:%M:%SZ), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $rounds interleaved rounds"
say "program: $program${before:+; before: $before}"
say "$(printf '%-18s %10s %10s   %s' command 'median ms' 'best ms' 'what it runs')"
for name in "${names[@]}"; do
    say "$(printf '%-18s %10s %10s   %s' "$name" "$(median_of "$name")" "$(best <<<"${times[$name]}")" \
        "$(command_of "$name" | sed "s|$scratch/||g; s|$build/apps/doviv3/||; s|${other:-/nonexistent}/apps/doviv3/|before:|")")"
done
ratio() { # name yardstick
    awk -v a="$(median_of "$1")" -v b="$(median_of "$2")" 'BEGIN { printf "%.2f", a / b }'
}
say "medians: info5 / mpg123 -t $(ratio info5 mpg123_t5), convert5 / mpg123 -w $(ratio convert5 mpg123_w5), convert60 / mpg123 -w $(ratio convert60 mpg123_w60)"
if [[ -n $before ]]; then
    say "before:  info5 / mpg123 -t $(ratio before_info5 mpg123_t5), convert5 / mpg123 -w $(ratio before_convert5 mpg123_w5), convert60 / mpg123 -w $(ratio before_convert60 mpg123_w60)"
fi
say "figures in $report"
