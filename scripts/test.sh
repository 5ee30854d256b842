#!/usr/bin/env bash
# Builds everything and runs every test: once in a plain build, once in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer. Audio tests play into a private
# PulseAudio server that this script starts and stops.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
scripts/build.sh build-sanitize -DDOVIV3_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug

source <(scripts/sound-server.sh start)
trap 'scripts/sound-server.sh stop' EXIT

suppressions=$PWD/tests/lsan.supp
status=0
(cd build && ctest --output-on-failure -j2 --timeout 300) || status=1
echo "== under AddressSanitizer and UndefinedBehaviorSanitizer"
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    LSAN_OPTIONS=suppressions=$suppressions ctest --output-on-failure -j2 --timeout 600) || status=1
exit $status
