#!/usr/bin/env bash
# Makes the benchmark corpus into bench/corpus/ (not committed): a 60-second 128 kbit/s
# stereo file for the playback cost, and the conversion corpus.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/corpus"
mkdir -p "$out"
for tool in sox lame mpg123; do
    command -v "$tool" >/dev/null || { echo "bench needs $tool (Debian package $tool)" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
music() { # out seconds rate channels: tones, chirps and a little noise, like music to an encoder
    sox -R -n -r "$3" -c "$4" -b 16 "$work/$1" synth "$2" sine 220-880 sine 330-1320 \
        synth "$2" pinknoise mix gain -12
}
[[ -f "$out/cbr128_60s.mp3" ]] || {
    music s60.wav 60 44100 2
    lame --quiet -t -b 128 "$work/s60.wav" "$out/cbr128_60s.mp3"
}
echo "corpus in $out"
