#!/usr/bin/env bash
# Makes the seed corpora of the fuzz targets from the project's fixtures, cut to a few KiB
# so that runs stay short: make_seeds.sh OUT_DIR writes OUT_DIR/{decode,first_frame,commands}.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
fixtures="$here/../tests/fixtures"
out="$1"
mkdir -p "$out/decode" "$out/first_frame" "$out/commands"

cut_to() { head -c "$1" "$2"; }

for file in "$fixtures"/*.mp3 "$fixtures"/*.mp2; do
    name="$(basename "$file")"
    # decode: two option bytes, then the file; once plain, once with a few options on.
    { printf '\x00\x00'; cut_to 6144 "$file"; } > "$out/decode/$name"
    { printf '\x45\x80'; cut_to 3072 "$file"; } > "$out/decode/opts-$name"
    # first_frame: window byte, mode byte, then the start of the file.
    { printf '\x10\x01'; cut_to 4096 "$file"; } > "$out/first_frame/$name"
    { printf '\x00\x04'; cut_to 2048 "$file"; } > "$out/first_frame/small-window-$name"
done
# The tail of the ID3v1 fixture: the tag that ends a file.
{ printf '\x00\x00'; tail -c 1024 "$fixtures/l3_id3v1.mp3"; } > "$out/first_frame/id3v1-tail"

# commands: opcode bytes as fuzz_commands.cpp reads them.
#   0 start (file choice, strings, count), 1 pause, 2 resume, 3 close, 4 seekfile, 5 setpospor,
#   6 query, 7 gettimeplay, 8 getlenstring, 9 sleep, 10 stage, 11 setcontrolplayer
printf '\x00\x00\x00\x00\x00\x09\x0f\x06\x00\x07\x08\x03' > "$out/commands/start-query-close"
printf '\x00\x00\x00\x00\x00\x01\x09\x0f\x06\x04\x02\x09\x0f\x03' > "$out/commands/pause-resume"
printf '\x00\x00\x00\x00\x00\x05\x32\x09\x0f\x04\x00\x00\x10\x00\x09\x0f\x06\x0a' > "$out/commands/seeks"
printf '\x00\x00\x02-v\x02-m\x01\x09\x0a\x0a\x00\x00\x00\x00\x00\x00' > "$out/commands/options"
printf '\x00\x00\x00\x03-r3\x02\x09\x0f\x03\x0b\x01\x06\x0c' > "$out/commands/repeat"
