#!/usr/bin/env bash
# The main job on a machine with no audio device: no sound server answers and SDL may not
# reach a sound card, so scripts/main.sh plays into a private server of its own, records it
# and draws the recording. Checks the one line it prints, the recording and the picture.
#   tests/apps/main_job_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"
rm -f build/heard.wav build/heard.png
output=$(PULSE_SERVER=unix:/nonexistent/doviv3-no-server SDL_AUDIODRIVER=pulseaudio bash scripts/main.sh 2>&1) || {
    echo "FAIL: scripts/main.sh exited $?: $output"
    exit 1
}
line=$(grep '^doviv3: no audio device; played into a private sound server instead' <<<"$output") || {
    echo "FAIL: no summary line in: $output"
    exit 1
}
echo "$line"
pattern='build/heard\.wav \(([0-9.]+) s, ([0-9]+) of ([0-9]+) samples match .*\), picture build/heard\.png$'
[[ $line =~ $pattern ]] || { echo "FAIL: summary line not as expected"; exit 1; }
seconds=${BASH_REMATCH[1]} matching=${BASH_REMATCH[2]} total=${BASH_REMATCH[3]}
python3 - "$seconds" "$matching" "$total" <<'PY'
import struct, sys, wave
seconds, matching, total = float(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
# The fixture: 210 frames of 1152 samples, stereo, 48 kHz (5.04 s).
assert total == 210 * 1152 * 2, f"the conversion holds {total} samples"
# The recording holds the whole stream, with what the server needs to start and end around it.
with wave.open("build/heard.wav", "rb") as heard:
    length = heard.getnframes() / heard.getframerate()
    assert (heard.getframerate(), heard.getnchannels(), heard.getsampwidth()) == (48000, 2, 2)
assert abs(length - seconds) < 0.01 and 5.04 <= length < 7, f"recording of {length} s"
# Sample for sample but for the first few milliseconds, where the server starts the stream.
assert matching >= total - 48 * 2 * 20, f"only {matching} of {total} samples match"
with open("build/heard.png", "rb") as picture:
    head = picture.read(24)
assert head[:8] == b"\x89PNG\r\n\x1a\n", "the picture is no PNG"
width, height = struct.unpack(">II", head[16:24])
assert width >= 800 and height >= 300, f"a picture of {width}x{height}"
print(f"recording {length:.2f} s, {matching} of {total} samples match, picture {width}x{height}")
PY
