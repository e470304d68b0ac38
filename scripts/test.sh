#!/usr/bin/env bash
# The whole test suite: setup, release build and ctest, then the further
# stages. Fails on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

# Whether the tests run in sandboxes here, said once for every stage. Stops
# the run where a sandbox cannot be made (or is required by
# ESRAJ_SANDBOX=require and refused).
python3 tests/support/sandbox.py --check

jobs=$(nproc)
build=${ESRAJ_BUILD_DIR:-build}

echo "== build ($build)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$jobs"

echo "== ctest"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

echo "== sanitizers: address and undefined behaviour (build-asan)"
./scripts/sanitize.sh

echo "== fuzzing (build-fuzz, ${ESRAJ_FUZZ_SECONDS:-60} s per target)"
./scripts/fuzz.sh

echo "== thread sanitizer: concurrency test (build-tsan)"
./scripts/tsan.sh
