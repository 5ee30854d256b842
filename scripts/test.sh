#!/usr/bin/env bash
# Builds everything and runs every test, then the main job in a tree of its own. What runs
# where (README, "What the test command runs"):
#   - build/, the plain build: every test; those that need the machine to themselves (label
#     alone) once the other builds are done.
#   - build-sanitize/, AddressSanitizer and UndefinedBehaviorSanitizer with the leak check: the
#     tests of what those find faults in (decoding, conversion, hostile input, the bridge, the
#     control's logic, the programs' parsing) and one short playback on each backend through
#     the engine and through the control. Only their programs are built. Realtime tests (sound
#     played or recorded for seconds) would take as long again and find nothing new: their
#     code is the same code the short playbacks run.
#   - build-tsan/, ThreadSanitizer: the tests of the engine's threads (label concurrency).
#   - the main job (scripts/main.sh) in a copy of this tree, with no sound server reachable,
#     after the tests: it builds its own build/, which no test runs from.
#   - build-package/, the Debian package (scripts/package.sh), installed into a fresh Debian
#     root and tried there (tests/apps/package_test.sh), beside the plain tests.
# Audio tests play into private PulseAudio servers that this script starts and stops: two of
# them, so that two such tests can play at once, each on its own
# (tests/support/on_sound_server.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
# Each step's heading says when it starts, in seconds since the command's start, so a log
# shows where the time goes.
step() { echo "== [${SECONDS} s] $*"; }
servers=2
scripts/install-deps.sh
step "the plain build"
scripts/build.sh build -DBUILD_TESTING=ON -DDOVIV3_SOUND_SERVERS=$servers

DOVIV3_SOUND_SERVERS=$(mktemp -d /tmp/doviv3-servers-XXXXXX)
export DOVIV3_SOUND_SERVERS
main_job_tree=$(mktemp -d /tmp/doviv3-main-job-XXXXXX)
later_builds_log=$DOVIV3_SOUND_SERVERS/later-builds.log
later_builds_pid=
package_log=$DOVIV3_SOUND_SERVERS/package.log
package_pid=
clean_up() {
    [[ -n $later_builds_pid ]] && kill -- -"$later_builds_pid" 2>/dev/null
    [[ -n $package_pid ]] && kill -- -"$package_pid" 2>/dev/null
    for settings in "$DOVIV3_SOUND_SERVERS"/*.env; do
        [[ -e $settings ]] && (source "$settings" && scripts/sound-server.sh stop)
    done
    rm -rf "$DOVIV3_SOUND_SERVERS" "$main_job_tree"
}
trap clean_up EXIT

# The sanitizer builds and the main job's tree are built while the plain build's tests run, at
# the lowest priority (nice 19): the tests mostly wait for sound to be played, so the builds
# take the processor time they leave. The tests that must have the machine to themselves
# (label alone) run once the builds are done. Not SCHED_IDLE: with the builds there, a
# playback test beside two busy processes was stalled for seconds (a build starved outright
# while it holds something the player waits for).
scripts/copy-tree.sh "$main_job_tree"
later_builds() {
    scripts/build.sh build-sanitize -DBUILD_TESTING=ON -DDOVIV3_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
        -DDOVIV3_SOUND_SERVERS=$servers -- test_programs &&
        scripts/build.sh build-tsan -DBUILD_TESTING=ON -DDOVIV3_TSAN=ON -DCMAKE_BUILD_TYPE=Debug \
            -DDOVIV3_SOUND_SERVERS=$servers -- test_programs &&
        "$main_job_tree/scripts/build.sh" build -DBUILD_TESTING=OFF
}
setsid nice -n 19 bash -c "$(declare -f later_builds); servers=$servers main_job_tree=$main_job_tree; later_builds" \
    >"$later_builds_log" 2>&1 &
later_builds_pid=$!
# The Debian package, built for /usr in build-package/ and installed into a fresh Debian root
# (tests/apps/package_test.sh), beside the plain tests at the same priority as the builds. The
# root with the package's dependencies is kept in /var/cache/doviv3-test, so only the first
# run (or the first after the dependencies change) pays for the debootstrap and the download.
package_job() {
    local deb
    deb=$(scripts/package.sh build-package) &&
        tests/apps/package_test.sh "$deb" build-package/package_test tests/fixtures/l3_mpeg2_22k_mono.mp3
}
setsid nice -n 19 bash -c "$(declare -f package_job); package_job" >"$package_log" 2>&1 &
package_pid=$!

# Each server's settings go to <id>.env, and ctest learns their ids from a resource file.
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
step "the plain build's tests, but those that run alone"
run_ctest build --timeout 300 -LE alone || status=1
step "the sanitizer builds and the main job's tree (built while the tests ran)"
if ! wait "$later_builds_pid"; then
    later_builds_pid=
    cat "$later_builds_log"
    echo "the sanitizer builds or the main job's build failed"
    exit 1
fi
later_builds_pid=
# Nothing else may run beside the tests that run alone: the package's test first.
package_failed=0
wait "$package_pid" || package_failed=1
package_pid=
step "the Debian package (scripts/package.sh, tests/apps/package_test.sh)"
cat "$package_log"
if ((package_failed)); then echo "the package's test failed"; status=1; fi
step "the tests that run alone"
# On fresh sound servers: the ones the tests above played through have served hundreds of
# streams, and SDL's periods meet a server as it was left.
for settings in "$DOVIV3_SOUND_SERVERS"/*.env; do
    (source "$settings" && scripts/sound-server.sh stop)
done
for ((id = 0; id < servers; id++)); do
    scripts/sound-server.sh start >"$DOVIV3_SOUND_SERVERS/$id.env"
done
source "$DOVIV3_SOUND_SERVERS/0.env"
# These load the machine with busy processes of their own and listen for any dropout: one that
# fails is run again, up to three times in all, so that a stall of the machine itself is told
# from a fault, which fails every time. On this virtual machine a stall of a few milliseconds
# comes now and then even when nothing else runs; SDL's backend, which hands the sound server
# one period at a time, hears one in a run or two of ten.
run_ctest build --timeout 300 -L alone --repeat until-pass:3 || status=1
# A sanitizer's report goes to a file of its own: a test that captures its standard error
# (as the conversion tests do) would otherwise take the report with it when the process aborts.
# The reports are shown after the run.
reports_of() {
    rm -rf "$1/sanitizer-reports"
    mkdir -p "$1/sanitizer-reports"
    echo "$PWD/$1/sanitizer-reports/report"
}
show_reports() {
    local report
    for report in "$1"/sanitizer-reports/report.*; do
        [[ -e $report ]] || continue
        echo "-- $report"
        cat "$report"
    done
}
step "under AddressSanitizer and UndefinedBehaviorSanitizer"
reports=$(reports_of build-sanitize)
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:log_path=$reports LSAN_OPTIONS=suppressions=$suppressions \
    UBSAN_OPTIONS=print_stacktrace=1:log_path=$reports run_ctest build-sanitize --timeout 600 || status=1
show_reports build-sanitize
step "under ThreadSanitizer (the concurrency tests)"
reports=$(reports_of build-tsan)
TSAN_OPTIONS="suppressions=$tsan_suppressions second_deadlock_stack=1 log_path=$reports" \
    run_ctest build-tsan --timeout 600 || status=1
show_reports build-tsan

step "the main job in a tree of its own, with no audio device"
main_job_failed=0
tests/apps/main_job_test.sh "$main_job_tree" || { main_job_failed=1; status=1; }
# The picture of what was heard, for a person to look at, where the tests keep theirs.
cp "$main_job_tree/build/heard.png" build/tests/main-job-heard.png 2>/dev/null || true

step "the end"
# One closing line for the whole command: the three test runs and the main job.
read -r total failed < <(awk '{ total += $NF; failed += $4 } END { print total, failed }' "$summaries")
echo "all: $((total + 2 - failed - main_job_failed - package_failed)) passed, $((failed + main_job_failed + package_failed)) failed"
exit $status
