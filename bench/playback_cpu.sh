#!/usr/bin/env bash
# CPU of playing a 60-second 128 kbit/s stereo file into a private PulseAudio server, for the
# engine (through doviv3-run) beside mpg123 and sox playing the same file into the same
# server, one after the other. Prints each player's share of one core and the server's.
#   bench/playback_cpu.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bench/make_corpus.sh >/dev/null
file=bench/corpus/cbr128_60s.mp3
source <(scripts/sound-server.sh start bench48)
trap 'scripts/sound-server.sh stop' EXIT
server=$(pgrep -n -x pulseaudio)
ticks=$(getconf CLK_TCK)

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

measure() { # name command...
    local name=$1
    shift
    local before after start end
    before=$(cpu_ticks "$server")
    start=$(date +%s.%N)
    /usr/bin/time -f "%U %S" -o /tmp/doviv3-bench-time "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    after=$(cpu_ticks "$server")
    read -r user sys </tmp/doviv3-bench-time
    awk -v n="$name" -v u="$user" -v s="$sys" -v a="$start" -v b="$end" -v p="$before" -v q="$after" -v t="$ticks" \
        'BEGIN { w = b - a; printf "%-8s wall %6.2f s   player %5.2f %% of a core   server %5.2f %%\n", n, w, 100 * (u + s) / w, 100 * (q - p) / t / w }'
}

measure doviv3 "$build/apps/doviv3-run/doviv3-run" "$file"
measure mpg123 mpg123 -q -o pulse "$file"
measure sox sox -q "$file" -t pulseaudio default
