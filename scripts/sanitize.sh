#!/usr/bin/env bash
# The test suite under AddressSanitizer and UndefinedBehaviorSanitizer, in its
# own build tree (clang, -O1 with line tables). Every program of the
# tree, the plug-ins the hosting tests load included, is instrumented. Fails
# on any failing test and on any sanitizer report: undefined behaviour and
# leaks stop the program that has them. Reports from JUCE's own code are
# suppressed by name in tests/sanitize/*.supp.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${ESRAJ_ASAN_BUILD_DIR:-build-asan}
jobs=$(nproc)
supp="$PWD/tests/sanitize"

# The Release configuration so that the plug-in bundles lie where the hosting
# tests look for them, with line tables for the reports' stacks and -O1
# (JUCE's recommended flags raise the targets that link JUCE to -O3).
flags="-O1 -g1"
cmake -S . -B "$build" -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_C_FLAGS_RELEASE=$flags" "-DCMAKE_CXX_FLAGS_RELEASE=$flags" \
    -DESRAJ_SANITIZE=address,undefined >/dev/null
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"

# Only the test programs built in this tree run here: tests that run other
# programs (the LV2 checks with lv2ls, sord_validate and jalv) would load the
# instrumented plug-in into uninstrumented hosts, and run in the normal build.
# A test's own command follows the sandbox's "--".
exclude=$(ctest --test-dir "$build" --show-only=json-v1 | python3 -c '
import json, os, re, sys
build = os.path.realpath(sys.argv[1])

def program(command):
    if "--" in command and any(arg.endswith("sandbox.py") for arg in command[:command.index("--")]):
        command = command[command.index("--") + 1:]
    return os.path.realpath(command[0]) if command else ""

names = [t["name"] for t in json.load(sys.stdin).get("tests", [])
         if not program(t.get("command", [])).startswith(build + os.sep)]
print("|".join("^" + re.escape(n) + "$" for n in names))' "$build")
if [ -n "$exclude" ]; then
    echo "sanitize: not run here (they run other programs): $exclude"
    ctest --test-dir "$build" --output-on-failure -j "$jobs" -E "$exclude"
else
    ctest --test-dir "$build" --output-on-failure -j "$jobs"
fi
