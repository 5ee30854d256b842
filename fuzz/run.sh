#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan, UB aborts) and runs them one after
# another. Usage: fuzz/run.sh [SECONDS_PER_TARGET [TARGET...]]
#   FUZZ_BUILD  build folder (default build-fuzz)     FUZZ_LOGS  logs and crashes (default /tmp/fuzz-logs)
# Working corpora grow in fuzz/corpus-out/TARGET (not kept in git); seeds are made from the
# fixtures by fuzz/make_seeds.sh. A crash input is left as FUZZ_LOGS/TARGET-crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(decode first_frame commands)
# Absolute paths: the command target works in a scratch folder of its own.
build="$(realpath -m "${FUZZ_BUILD:-build-fuzz}")"
logs="$(realpath -m "${FUZZ_LOGS:-/tmp/fuzz-logs}")"
out="$PWD/fuzz/corpus-out"

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DDOVIV3_FUZZ=ON -DBUILD_TESTING=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target $(printf 'fuzz_%s ' "${targets[@]}")

mkdir -p "$logs" "$out"
bash fuzz/make_seeds.sh "$out/seeds"

max_len() {
    case "$1" in
    decode) echo 16384 ;;
    first_frame) echo 8192 ;;
    commands) echo 256 ;;
    esac
}

# The command target runs a few dozen inputs a second (a seek waits half a second to
# settle): libFuzzer's slow growth of the input length would keep its sequences to a few
# commands for the whole run, so it starts at the full length.
extra_flags() {
    case "$1" in
    commands) echo -len_control=0 ;;
    esac
}

status=0
for target in "${targets[@]}"; do
    corpus="$out/$target"
    mkdir -p "$corpus"
    echo "== fuzz_$target for ${seconds}s, log $logs/$target.log"
    # close_fd_mask=2: the engine's diagnostics are dropped; libFuzzer and the sanitizers
    # still report on a copy of standard error.
    ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "$build/fuzz/fuzz_$target" "$corpus" "$out/seeds/$target" \
        -dict="$PWD/fuzz/mpeg.dict" -max_len="$(max_len "$target")" $(extra_flags "$target") -timeout=30 \
        -max_total_time="$seconds" -print_final_stats=1 -close_fd_mask=2 \
        -artifact_prefix="$logs/$target-" > "$logs/$target.log" 2>&1 || status=1
    tail -n 12 "$logs/$target.log"
done
exit $status
