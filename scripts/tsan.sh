#!/usr/bin/env bash
# The concurrency test under ThreadSanitizer, in its own build tree (clang,
# line tables, -O1 or JUCE's -O3). Builds only JUCE's library and the test.
# Fails on any data race or other report outside the exact JUCE-internal
# suppressions of tests/sanitize/tsan.supp, and on any failed check.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${ESRAJ_TSAN_BUILD_DIR:-build-tsan}
jobs=$(nproc)

cmake -S . -B "$build" -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_C_FLAGS_RELEASE=-O1 -g1" "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -g1" \
    -DESRAJ_SANITIZE=thread >/dev/null
cmake --build "$build" -j "$jobs" --target concurrency_tests

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/sanitize/tsan.supp"
"$build/concurrency_tests"
