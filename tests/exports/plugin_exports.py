#!/usr/bin/env python3
"""What the built plug-in binaries show a host: their dynamic symbol tables
define the formats' entry points and nothing else, and no plug-in hosting
code (JUCE's VST3 and LV2 hosts, lilv and the libraries it bundles) is
linked into them.

usage: plugin_exports.py NM VST3_BINARY LV2_BINARY
"""
import re
import shutil
import subprocess
import sys

# The entry points of the formats on Linux, as JUCE's wrappers declare them:
# the VST3 module's factory and its load and unload calls (InitDll/ExitDll
# are Windows only), and the LV2 plug-in and UI descriptors.
ENTRY_POINTS = {
    "VST3": {"GetPluginFactory", "ModuleEntry", "ModuleExit"},
    "LV2": {"lv2_descriptor", "lv2ui_descriptor"},
}

# Symbols of a plug-in host: JUCE's hosting classes and the LV2 host
# libraries JUCE bundles.
HOSTING = re.compile(r"^(lilv|serd|sord|sratom|zix)_|\bjuce::(VST3PluginFormat|LV2PluginFormat|VST3PluginInstance"
                     r"|lv2_host)\b")


def symbols(nm, binary, *options):
    proc = subprocess.run([nm, "--defined-only", *options, binary], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)
    if proc.returncode != 0:
        raise RuntimeError("%s failed on %s: %s" % (nm, binary, proc.stderr.strip()))
    # "<address> <type> <name>", the name possibly with blanks once demangled.
    return [line.split(None, 2)[2] for line in proc.stdout.splitlines() if len(line.split(None, 2)) == 3]


def check(nm, name, binary):
    failures = []
    exported = set(symbols(nm, binary, "-D"))
    extra, missing = sorted(exported - ENTRY_POINTS[name]), sorted(ENTRY_POINTS[name] - exported)
    if extra:
        failures.append("%s exports %d symbols besides its entry points, e.g. %s"
                        % (name, len(extra), ", ".join(extra[:12])))
    if missing:
        failures.append("%s lacks the entry points %s" % (name, ", ".join(missing)))

    # The full symbol table, local symbols included.
    everything = symbols(nm, binary, "-C")
    if not everything:
        failures.append("%s has no symbol table to look for hosting code in" % name)
    hosting = sorted({s for s in everything if HOSTING.search(s)})
    if hosting:
        failures.append("%s carries plug-in hosting code: %d symbols, e.g. %s"
                        % (name, len(hosting), ", ".join(hosting[:8])))
    if not failures:
        print("ok: %s exports only %s, and carries no hosting code" % (name, ", ".join(sorted(exported))))
    return failures


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    nm, vst3, lv2 = sys.argv[1:]
    if not nm or nm.endswith("-NOTFOUND") or shutil.which(nm) is None:
        print("FAIL: nm is missing: install the Debian package binutils")
        return 1
    failures = check(nm, "VST3", vst3) + check(nm, "LV2", lv2)
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
