#!/usr/bin/env bash
# Release build of the benchmarks, run pinned to one core.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ESRAJ_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target bench_engine
core=${ESRAJ_BENCH_CORE:-$(( $(nproc) - 1 ))}
exec taskset -c "$core" "$build/bench/bench_engine" "$@"
