#!/usr/bin/env bash
# Release build of a benchmark, run pinned to one core: bench_engine, or the
# one named by ESRAJ_BENCH (e.g. ESRAJ_BENCH=bench_editor).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ESRAJ_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
target=${ESRAJ_BENCH:-bench_engine}
cmake --build "$build" -j "$(nproc)" --target "$target"
core=${ESRAJ_BENCH_CORE:-$(( $(nproc) - 1 ))}
exec taskset -c "$core" "$build/bench/$target" "$@"
