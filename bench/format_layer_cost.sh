#!/usr/bin/env bash
# The instructions the format layers' own code takes per block of 512
# samples, beside all that the block takes, counted by callgrind (repeatable,
# whatever else the machine does): bench_format_layers --blocks N under
# valgrind, then the self cost of the layer's functions on the block path
# (the block function and what it calls of the layer's own) divided by the
# blocks they served.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ESRAJ_BUILD_DIR:-build}
blocks=${ESRAJ_LAYER_BLOCKS:-200}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target bench_format_layers >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out/cost" "$build/bench/bench_format_layers" --blocks "$blocks" \
    2>"$out/log" || { cat "$out/log"; exit 1; }
callgrind_annotate --inclusive=no --threshold=100 "$out/cost" >"$out/self"
callgrind_annotate --inclusive=yes --threshold=100 "$out/cost" >"$out/inclusive"
python3 - "$out" "$blocks" <<'PY'
import re, sys
out, blocks = sys.argv[1], int(sys.argv[2])
# Every format plays one block with the note-on, then the counted ones.
calls = blocks + 1

def costs(name):
    table = {}
    for line in open(f"{out}/{name}"):
        m = re.match(r"\s*([\d,]+) \([^)]*\)\s+\S*?:(.*) \[", line)
        if m:
            table[m.group(2)] = int(m.group(1).replace(",", ""))
    return table

self_cost, inclusive = costs("self"), costs("inclusive")
formats = {
    "VST3": r"ScreenedComponent::process\(|hasSoundBuses|morvint::\(anonymous namespace\)::silence\(",
    "LV2": r"morvint::\(anonymous namespace\)::(run\(|Instances::)",
}
for format, pattern in formats.items():
    own = sum(c for f, c in self_cost.items() if re.search(pattern, f))
    whole = max((c for f, c in inclusive.items() if re.search(pattern, f)), default=0)
    if whole == 0:
        sys.exit(f"{format}: the layer's block function was not found")
    print(f"{format}: the layer's own code {own / calls:.0f} instructions per block of 512 samples, "
          f"of {whole / calls:,.0f} in all ({100.0 * own / whole:.4f} %)")
PY
