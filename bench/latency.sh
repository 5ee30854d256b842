#!/usr/bin/env bash
# Latency of playback control and the peak memory of playback, in a private PulseAudio server
# with a 48 kHz null sink whose monitor is recorded (bench/latency.cpp says how):
#   start ("test3"; the control's PlayMP3) to first sound, pause to silence, resume to sound,
#   close to silence, seek by percent to the new position heard, the position queries against
#   the position heard, and the path's own latency; the same series for mpg123 on the same
#   sink and files; then the largest resident set of doviv3-run playing the 60-second file,
#   beside doviv3-run with the engine loaded and idle (a run of a missing file), decoding the
#   same file without a device (null:), and mpg123 playing it.
#   bench/latency.sh [BUILD_DIR] [ROUNDS]
# BUILD_DIR (default build-bench) is configured with -DDOVIV3_BENCH=ON; ROUNDS (default 10, at
# most 30) is the number of repetitions of each measurement.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
rounds=${2:-10}
for tool in parec pacat mpg123 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "bench needs $tool (Debian packages pulseaudio-utils mpg123 time)" >&2; exit 1; }
done
[[ -d "$build" ]] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake -S . -B "$build" -DDOVIV3_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target bench_latency doviv3-run >/dev/null
bench/make_corpus.sh >/dev/null
file48=tests/fixtures/l3_cbr160_48k_stereo.mp3
long_file=bench/corpus/cbr128_60s.mp3
tones=bench/corpus/tones_40s.mp3

source <(scripts/sound-server.sh start bench48)
trap 'scripts/sound-server.sh stop' EXIT

echo "== latency, through interface1 ($rounds rounds)"
"$build/bench/bench_latency" engine "$file48" "$long_file" "$tones" "$rounds"
echo "== latency, mpg123 -R -o pulse ($rounds rounds)"
"$build/bench/bench_latency" mpg123 "$file48" "$long_file" "$tones" "$rounds"
echo "== latency, through the control"
# The control writes the engine under TMPDIR; a folder of this run's keeps others' copies apart.
tmp=$(mktemp -d)
TMPDIR=$tmp QT_QPA_PLATFORM=offscreen "$build/bench/bench_latency" control "$file48" "$rounds"
rm -rf "$tmp"

echo "== peak memory (largest resident set)"
peak() { # name command...
    local name=$1
    shift
    /usr/bin/time -f "%M" -o /tmp/doviv3-bench-rss "$@" >/dev/null 2>&1
    printf '%-34s %6d KiB\n' "$name" "$(tail -n 1 /tmp/doviv3-bench-rss)"
}
run="$build/apps/doviv3-run/doviv3-run"
peak "doviv3-run, engine loaded, idle" "$run" /nonexistent.mp3
peak "doviv3-run decoding 60 s to null:" "$run" "$long_file" null:/dev/null
peak "doviv3-run playing 60 s" "$run" "$long_file"
peak "mpg123 -o pulse playing 60 s" mpg123 -q -o pulse "$long_file"
