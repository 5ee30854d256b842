#!/usr/bin/env bash
# Builds everything and runs every test, then the main job in a tree of its own. What runs
# where (README, "What the test command runs"):
#   - build/, the plain build: every test.
#   - build-sanitize/, AddressSanitizer and UndefinedBehaviorSanitizer with the leak check: the
#     tests of what those find faults in (decoding, conversion, hostile input, the bridge, the
#     control's logic, the programs' parsing) and one short playback on each backend through
#     the engine and through the control. Only their programs are built. Realtime tests (sound
#     played or recorded for seconds) would take as long again and find nothing new: their
#     code is the same code the short playbacks run.
#   - build-tsan/, ThreadSanitizer: the tests of the engine's threads (label concurrency).
#   - the main job (scripts/main.sh) in a copy of this tree, with no sound server reachable,
#     after the tests: it builds its own build/, which no test runs from.
# Audio tests play into private PulseAudio servers that this script starts and stops: two of
# them, so that two such tests can play at once, each on its own
# (tests/support/on_sound_server.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
servers=2
scripts/install-deps.sh
scripts/build.sh build -DBUILD_TESTING=ON -DDOVIV3_SOUND_SERVERS=$servers
scripts/build.sh build-sanitize -DBUILD_TESTING=ON -DDOVIV3_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
    -DDOVIV3_SOUND_SERVERS=$servers -- test_programs
scripts/build.sh build-tsan -DBUILD_TESTING=ON -DDOVIV3_TSAN=ON -DCMAKE_BUILD_TYPE=Debug \
    -DDOVIV3_SOUND_SERVERS=$servers -- test_programs

# Each server's settings go to <id>.env, and ctest learns their ids from a resource file.
DOVIV3_SOUND_SERVERS=$(mktemp -d /tmp/doviv3-servers-XXXXXX)
export DOVIV3_SOUND_SERVERS
main_job_tree=
stop_servers() {
    for settings in "$DOVIV3_SOUND_SERVERS"/*.env; do
        [[ -e $settings ]] && (source "$settings" && scripts/sound-server.sh stop)
    done
    rm -rf "$DOVIV3_SOUND_SERVERS" ${main_job_tree:+"$main_job_tree"}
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
# Each run's closing line ("N% tests passed, F tests failed out of T") is kept for the sum.
summaries=$DOVIV3_SOUND_SERVERS/summaries
run_ctest() {
    local dir=$1
    shift
    (cd "$dir" && ctest --output-on-failure -j2 --resource-spec-file "$resources" "$@") | tee "$summaries.run"
    local result=${PIPESTATUS[0]}
    grep -E '^[0-9]+% tests passed' "$summaries.run" >>"$summaries" || echo "0% tests passed, 1 tests failed out of 1" >>"$summaries"
    return "$result"
}
run_ctest build --timeout 300 || status=1
echo "== under AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$suppressions \
    run_ctest build-sanitize --timeout 600 || status=1
echo "== under ThreadSanitizer (the concurrency tests)"
TSAN_OPTIONS="suppressions=$tsan_suppressions second_deadlock_stack=1" \
    run_ctest build-tsan --timeout 600 || status=1

echo "== the main job in a tree of its own, with no audio device"
main_job_tree=$(mktemp -d /tmp/doviv3-main-job-XXXXXX)
scripts/copy-tree.sh "$main_job_tree"
main_job_failed=0
tests/apps/main_job_test.sh "$main_job_tree" || { main_job_failed=1; status=1; }
# The picture of what was heard, for a person to look at, where the tests keep theirs.
cp "$main_job_tree/build/heard.png" build/tests/main-job-heard.png 2>/dev/null || true

# One closing line for the whole command: the three test runs and the main job.
read -r total failed < <(awk '{ total += $NF; failed += $4 } END { print total, failed }' "$summaries")
echo "all: $((total + 1 - failed - main_job_failed)) passed, $((failed + main_job_failed)) failed"
exit $status
