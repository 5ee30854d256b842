#!/usr/bin/env bash
# The main job: build the library and the programs (not the tests: scripts/test.sh builds
# those) and play a fixture with the terminal program on the default
# audio device. A machine with no audio device (a server, a container, CI) plays it into the
# project's private sound server instead, records what that server heard (build/heard.wav),
# draws the recording (build/heard.png) and says in one line how much of it matches the
# file's own conversion.
#   bash scripts/main.sh [doviv3 arguments...]     default: play tests/fixtures/l3_cbr160_48k_stereo.mp3
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build -DBUILD_TESTING=OFF
doviv3=build/apps/doviv3/doviv3
if (($#)); then
    exec "$doviv3" "$@"
fi
# 48 kHz stereo, the private server's own format: heard without resampling, sample for sample.
fixture=tests/fixtures/l3_cbr160_48k_stereo.mp3
if "$doviv3" devices >/dev/null 2>&1; then
    exec "$doviv3" play "$fixture"
fi

# The private server is this job's own, whatever server the environment names.
unset PULSE_SERVER
source <(scripts/sound-server.sh start)
recorder=
cleanup() {
    [[ -n $recorder ]] && kill "$recorder" 2>/dev/null
    scripts/sound-server.sh stop
}
trap cleanup EXIT
parec --device="$DOVIV3_TEST_SINK.monitor" --rate=48000 --channels=2 --format=s16le \
    --file-format=wav build/heard.wav &
recorder=$!
sleep 0.3   # the recorder is connected before the first sample plays
"$doviv3" play "$fixture" </dev/null >/dev/null
sleep 0.3   # the last samples leave the server
kill -INT "$recorder"
wait "$recorder" 2>/dev/null || true
recorder=
"$doviv3" convert "$fixture" build/converted.wav >/dev/null 2>&1
sox build/heard.wav -n spectrogram -x 1200 -y 257 -t "what the private sound server heard" -o build/heard.png
read -r seconds matching total < <(python3 scripts/heard_match.py build/heard.wav build/converted.wav)
echo "doviv3: no audio device; played into a private sound server instead: build/heard.wav" \
    "(${seconds} s, ${matching} of ${total} samples match the file's own conversion), picture build/heard.png"
