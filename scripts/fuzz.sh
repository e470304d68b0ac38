#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) in their own build tree and runs each one after
# the other for ESRAJ_FUZZ_SECONDS seconds (default 60), starting from the
# committed seeds in fuzz/corpus/<target> plus what earlier runs found (kept
# in the build tree). Fails on any crash, sanitizer report, leak, timeout or
# failed check (non-finite or too loud output, a parameter out of range, a
# state that does not restore to itself). A failing input is left in
# <build>/artifacts/<target>/; replay it with <build>/fuzz/<target> <file>.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${ESRAJ_FUZZ_BUILD_DIR:-build-fuzz}
seconds=${ESRAJ_FUZZ_SECONDS:-60}
jobs=$(nproc)
supp="$PWD/tests/sanitize"
targets=(fuzz_state fuzz_preset fuzz_midi fuzz_host_state)

cmake -S . -B "$build" -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_C_FLAGS_RELEASE=-O1 -g1" "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -g1" \
    -DESRAJ_FUZZ=ON >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"

for target in "${targets[@]}"; do
    corpus="$build/corpus/$target"
    artifacts="$build/artifacts/$target"
    log="$build/$target.log"
    mkdir -p "$corpus" "$artifacts"
    dict=()
    [ -f "fuzz/$target.dict" ] && dict=("-dict=fuzz/$target.dict")
    # The readers of outside text get inputs long enough (1.1 MiB) to nest
    # far deeper than their bounds, and any input that takes them more than
    # 5 s fails: what they read is bounded, so even the largest takes
    # milliseconds. A MIDI input renders up to a second of audio, which takes
    # seconds under the sanitizers.
    max_len=()
    timeout=30
    case "$target" in
        fuzz_state|fuzz_preset|fuzz_host_state) max_len=("-max_len=1153434"); timeout=5 ;;
    esac
    echo "fuzz: $target for ${seconds} s"
    # New inputs go to the first folder; the committed seeds are only read.
    if ! "$build/fuzz/$target" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=4096 \
            -print_final_stats=1 -artifact_prefix="$artifacts/" "${dict[@]}" "${max_len[@]}" \
            "$corpus" "fuzz/corpus/$target" >"$log" 2>&1; then
        tail -n 80 "$log"
        echo "fuzz: $target FAILED (log: $log, input: $artifacts/)"
        exit 1
    fi
    grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$log" | sed "s/^/fuzz: $target /"
done
echo "fuzz: all targets ran without a finding"
