#!/usr/bin/env bash
# Builds everything and runs every test: once in a plain build, once in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer; then the tests of the engine's threads once
# more under ThreadSanitizer. Audio tests play into a private PulseAudio server that this
# script starts and stops.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
scripts/build.sh build-sanitize -DDOVIV3_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
# ThreadSanitizer: only the tests of the engine's threads (labelled concurrency) and what
# they need are built.
tsan_targets=(engine_api_test engine_load_test engine_device_load_test control_load_test)
cmake -S . -B build-tsan -G Ninja -DDOVIV3_TSAN=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-tsan --target "${tsan_targets[@]}"

source <(scripts/sound-server.sh start)
trap 'scripts/sound-server.sh stop' EXIT

suppressions=$PWD/tests/lsan.supp
tsan_suppressions=$PWD/tests/tsan.supp
status=0
(cd build && ctest --output-on-failure -j2 --timeout 300) || status=1
echo "== under AddressSanitizer and UndefinedBehaviorSanitizer"
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    LSAN_OPTIONS=suppressions=$suppressions ctest --output-on-failure -j2 --timeout 600) || status=1
echo "== under ThreadSanitizer (the concurrency tests)"
(cd build-tsan && TSAN_OPTIONS="suppressions=$tsan_suppressions second_deadlock_stack=1" \
    ctest -L concurrency --output-on-failure -j2 --timeout 600) || status=1
exit $status
