#!/usr/bin/env bash
# Builds everything and runs every test: once in a plain build, once in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer; then the tests of the engine's threads once
# more under ThreadSanitizer. Audio tests play into private PulseAudio servers that this
# script starts and stops: two of them, so that two such tests can play at once, each on its
# own (tests/support/on_sound_server.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
servers=2
scripts/install-deps.sh
scripts/build.sh build -DDOVIV3_SOUND_SERVERS=$servers
scripts/build.sh build-sanitize -DDOVIV3_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DDOVIV3_SOUND_SERVERS=$servers
# ThreadSanitizer: only the tests of the engine's threads (labelled concurrency) and what
# they need are built.
tsan_targets=(engine_api_test engine_load_test engine_device_load_test control_load_test)
cmake -S . -B build-tsan -G Ninja -DDOVIV3_TSAN=ON -DCMAKE_BUILD_TYPE=Debug -DDOVIV3_SOUND_SERVERS=$servers >/dev/null
cmake --build build-tsan --target "${tsan_targets[@]}"

# Each server's settings go to <id>.env, and ctest learns their ids from a resource file.
DOVIV3_SOUND_SERVERS=$(mktemp -d /tmp/doviv3-servers-XXXXXX)
export DOVIV3_SOUND_SERVERS
stop_servers() {
    for settings in "$DOVIV3_SOUND_SERVERS"/*.env; do
        [[ -e $settings ]] && (source "$settings" && scripts/sound-server.sh stop)
    done
    rm -rf "$DOVIV3_SOUND_SERVERS"
}
trap stop_servers EXIT
ids=()
for ((id = 0; id < servers; id++)); do
    scripts/sound-server.sh start >"$DOVIV3_SOUND_SERVERS/$id.env"
    ids+=("{\"id\": \"$id\"}")
done
resources=$DOVIV3_SOUND_SERVERS/resources.json
(IFS=,; echo "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{\"sound\": [${ids[*]}]}]}") >"$resources"
# What runs outside the resource allocation plays on the first.
source "$DOVIV3_SOUND_SERVERS/0.env"

suppressions=$PWD/tests/lsan.supp
tsan_suppressions=$PWD/tests/tsan.supp
status=0
(cd build && ctest --output-on-failure -j2 --timeout 300 --resource-spec-file "$resources") || status=1
echo "== under AddressSanitizer and UndefinedBehaviorSanitizer"
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    LSAN_OPTIONS=suppressions=$suppressions ctest --output-on-failure -j2 --timeout 600 --resource-spec-file "$resources") || status=1
echo "== under ThreadSanitizer (the concurrency tests)"
(cd build-tsan && TSAN_OPTIONS="suppressions=$tsan_suppressions second_deadlock_stack=1" \
    ctest -L concurrency --output-on-failure -j2 --timeout 600 --resource-spec-file "$resources") || status=1
exit $status
