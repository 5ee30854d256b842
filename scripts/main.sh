#!/usr/bin/env bash
# The main job: build everything and play a fixture with the terminal program, on the default
# audio device (with no audio device it says so in one line and exits non-zero).
#   bash scripts/main.sh [doviv3 arguments...]     default: play tests/fixtures/l3_cbr128_44k_stereo.mp3
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
if (($#)); then
    exec build/apps/doviv3/doviv3 "$@"
fi
exec build/apps/doviv3/doviv3 play tests/fixtures/l3_cbr128_44k_stereo.mp3
