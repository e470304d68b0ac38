#!/usr/bin/env python3
"""Runs the lv2_jalv test many times, several at a time, and reports the
runs that failed and anything the runs left behind on this machine.

Not part of the test command: a maintainer's check that the test keeps
passing when repeated or run beside others, and cleans up after itself.

usage: repeat_jalv.py [--build DIR] [--runs N] [--parallel P] [--with-suite]

--with-suite runs the rest of the suite (ctest -j, lv2_jalv left out) over
and over beside the runs. What counts as left behind, compared with before
the first run: a process of the JACK session still alive, an entry in
/dev/shm, a server slot in JACK's registry, a SysV IPC object, an entry in
/tmp or $TMPDIR. Exit status 0 when every run passed and nothing was left.
"""
import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from test_sandbox import registry_servers  # noqa: E402

SESSION_PROGRAMS = {"jackd", "jalv", "jack_rec", "jack_midiseq", "jack_connect", "jack_lsp", "esraj_render",
                    "Xvfb"}


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False
    except PermissionError:
        return True


def session_processes():
    found = set()
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/comm" % entry) as f:
                    name = f.read().strip()
            except OSError:
                continue
            if name in SESSION_PROGRAMS:
                found.add((int(entry), name))
    return found


def ipc_objects():
    objects = set()
    for kind in ("shm", "sem", "msg"):
        try:
            with open("/proc/sysvipc/" + kind) as f:
                for line in f.readlines()[1:]:
                    fields = line.split()
                    objects.add("%s key %s id %s" % (kind, fields[0], fields[1]))
        except OSError:
            pass
    return objects


def folder_entries():
    entries = set()
    for folder in {"/tmp", os.environ.get("TMPDIR", "/tmp")}:
        try:
            entries |= {os.path.join(folder, name) for name in os.listdir(folder)}
        except OSError:
            pass
    return entries


def machine_state():
    return {
        "processes": session_processes(),
        "shm": set(os.listdir("/dev/shm")),
        "servers": registry_servers(),
        "ipc": ipc_objects(),
        "folders": folder_entries(),
    }


def test_command(build):
    listing = subprocess.run(["ctest", "--test-dir", build, "-R", "^lv2_jalv$", "--show-only=json-v1"],
                             stdout=subprocess.PIPE, text=True, check=True)
    tests = json.loads(listing.stdout).get("tests", [])
    if len(tests) != 1:
        sys.exit("no lv2_jalv test in %s (build it first)" % build)
    return tests[0]["command"], tests[0].get("properties", [])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=100)
    parser.add_argument("--parallel", type=int, default=4)
    parser.add_argument("--with-suite", action="store_true")
    options = parser.parse_args()

    command, _ = test_command(options.build)
    before = machine_state()
    print("lv2_jalv %d times, %d at a time%s" % (options.runs, options.parallel,
                                                   ", beside the rest of the suite" if options.with_suite else ""))

    stop = threading.Event()
    suite_runs = []

    def suite_loop():
        while not stop.is_set():
            result = subprocess.run(["ctest", "--test-dir", options.build, "-j", str(os.cpu_count()), "-E",
                                     "^lv2_jalv$"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            suite_runs.append(result.returncode)

    suite = threading.Thread(target=suite_loop) if options.with_suite else None
    if suite:
        suite.start()

    def one(index):
        began = time.monotonic()
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                cwd=options.build, timeout=600)
        return index, result.returncode, time.monotonic() - began, result.stdout

    failures = []
    durations = []
    killed = []
    stop_times = {}
    with concurrent.futures.ThreadPoolExecutor(options.parallel) as pool:
        for index, code, seconds, output in pool.map(one, range(options.runs)):
            durations.append(seconds)
            killed += ["run %d: %s" % (index, name) for name in re.findall(r"note: (\S+) had to be killed", output)]
            for name, taken in re.findall(r"(\S+) in ([0-9.]+) s", "".join(re.findall(r"session ended: (.*)", output))):
                stop_times.setdefault(name, []).append(float(taken))
            if code != 0:
                failures.append(index)
                print("run %d FAILED (exit %d, %.1f s):\n%s" % (index, code, seconds,
                                                               "\n".join(output.splitlines()[-40:])))
            else:
                print("run %d passed (%.1f s)" % (index, seconds), flush=True)
    stop.set()
    if suite:
        suite.join()

    # Give processes that were told to stop a moment to go.
    time.sleep(1)
    after = machine_state()
    left = []
    for pid, name in sorted(after["processes"] - before["processes"]):
        left.append("process %s (pid %d)" % (name, pid))
    for name in sorted(after["shm"] - before["shm"]):
        left.append("/dev/shm/%s" % name)
    for pid, name in sorted(after["servers"] - before["servers"]):
        left.append("JACK server slot %s (pid %d, %s)" % (name, pid, "alive" if alive(pid) else "dead"))
    for obj in sorted(after["ipc"] - before["ipc"]):
        left.append("SysV IPC %s" % obj)
    for path in sorted(after["folders"] - before["folders"]):
        left.append(path)

    print("\n%d of %d runs failed%s" % (len(failures), options.runs,
                                       (": " + ", ".join(map(str, failures))) if failures else ""))
    print("run time: median %.1f s, longest %.1f s" % (sorted(durations)[len(durations) // 2], max(durations)))
    for name, times in sorted(stop_times.items()):
        times.sort()
        print("%s left when told to stop in %.2f s (median), %.2f s at most, %d times" % (
            name, times[len(times) // 2], times[-1], len(times)))
    print("processes killed after their grace: %s" % (", ".join(killed) if killed else "none"))
    if suite:
        print("the rest of the suite ran %d times beside them, %d failed" % (len(suite_runs),
                                                                           sum(1 for c in suite_runs if c)))
    print("left behind: %s" % ("nothing" if not left else "%d\n  " % len(left) + "\n  ".join(left)))
    return 0 if not failures and not left and not any(suite_runs) else 1


if __name__ == "__main__":
    sys.exit(main())
