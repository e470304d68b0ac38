#!/usr/bin/env bash
# Prints the hash of every performance in RecordedRenders.h as rendered by
# the engine of a given commit (default: the engine before its speed-ups),
# built apart from the tree with the Release flags. Reads the repository
# only.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(git -C "$here" rev-parse --show-toplevel)"
commit="${1:-dc9ca9e}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

git -C "$repo" archive "$commit" engine | tar -x -C "$work"
cat > "$work/record.cpp" <<'CPP'
#include "RecordedRenders.h"
#include <cinttypes>
#include <cstdio>
#include <xmmintrin.h>
int main()
{
    _mm_setcsr (_mm_getcsr() | 0x8040); // as block processing runs
    for (const auto& s : morvint::test::scenarios())
    {
        const auto r = morvint::test::render (s);
        std::printf ("0x%016" PRIx64 "ull  peak %.4f  %s\n", r.hash, (double) r.peak, s.name);
    }
}
CPP
c++ -std=c++17 -O3 -DNDEBUG -I"$work/engine" -I"$here/.." "$work/record.cpp" "$work"/engine/*.cpp -o "$work/record"
"$work/record"
