#!/usr/bin/env bash
# Makes the benchmark corpus into bench/corpus/ (not committed): a 60-second 128 kbit/s
# stereo file for the playback cost, and the conversion corpus (layer III CBR, VBR with a
# Xing header, MPEG-2 and MPEG-2.5, layer II, and a 10-minute file).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/corpus"
mkdir -p "$out"
for tool in sox lame mpg123 twolame; do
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

# The conversion corpus: one file per kind of stream the decoder treats differently.
# CBR files carry no Xing frame (-t); the VBR one keeps lame's Xing header on purpose.
make_mp3() { # name seconds rate channels lame-options...
    local name=$1 seconds=$2 rate=$3 channels=$4
    shift 4
    [[ -f "$out/$name" ]] && return
    music "$name.wav" "$seconds" "$rate" "$channels"
    lame --quiet "$@" "$work/$name.wav" "$out/$name"
    rm -f "$work/$name.wav"
}
make_mp3 cbr320_60s.mp3 60 44100 2 -t -b 320
make_mp3 vbr_v2_60s.mp3 60 44100 2 -V2
make_mp3 mpeg2_mono22k_60s.mp3 60 22050 1 -t -b 48
make_mp3 mpeg25_8k_60s.mp3 60 8000 1 -t -b 16
make_mp3 cbr128_600s.mp3 600 44100 2 -t -b 128
[[ -f "$out/layer2_192k_60s.mp2" ]] || {
    music l2.wav 60 44100 2
    twolame --quiet --mode s -b 192 "$work/l2.wav" "$out/layer2_192k_60s.mp2"
}
# The latency benchmark's seek file: 20 s of a 1 kHz tone, then 20 s of 3 kHz, at the test
# sink's 48 kHz: where a seek into the second half is heard, whichever player plays it.
[[ -f "$out/tones_40s.mp3" ]] || {
    sox -R -n -r 48000 -c 2 -b 16 "$work/t1.wav" synth 20 sine 1000 gain -6
    sox -R -n -r 48000 -c 2 -b 16 "$work/t3.wav" synth 20 sine 3000 gain -6
    sox "$work/t1.wav" "$work/t3.wav" "$work/tones.wav"
    lame --quiet -t -b 160 "$work/tones.wav" "$out/tones_40s.mp3"
}
# A one-second file: the memory of a conversion that has next to nothing to do.
make_mp3 cbr128_1s.mp3 1 44100 2 -t -b 128
echo "corpus in $out"
