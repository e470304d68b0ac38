#!/usr/bin/env python3
"""What a sandboxed test leaves on the machine: nothing, however it ends.

Each case runs, through sandbox.py, a command that starts a JACK dummy server
under a name of its own, makes a folder in $TMPDIR and /tmp, a POSIX
semaphore file, a System V shared-memory segment and a process that would
sleep for ten minutes, then ends in its own way:
by leaving the server running, by killing it (which leaves its registry slot,
socket and semaphores behind), by being stopped through the launcher with
SIGTERM or SIGKILL, or by the launcher's parent being killed. Afterwards no process of it may run, and neither /tmp,
$TMPDIR, /dev/shm, JACK's registry nor the System V segments may hold
anything of it. Also: folders under /tmp that the command needs (a fresh clone
there) stay reachable inside. Not itself sandboxed: it looks at the machine.
Skipped where the machine refuses the sandbox, unless ESRAJ_SANDBOX=require.

usage: test_sandbox.py SANDBOX_PY JACKD
"""
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

NAME = "esraj-sandbox-check"
SHM_KEY = 0x45535241       # what the command's System V segment is made with
REGISTRY = "/dev/shm/jack-shm-registry"
SKIPPED = 77               # ctest's SKIP_RETURN_CODE for this test

# The command: a server and litter, then the ending given as $1.
SCRIPT = r"""
set -e
JACK_NO_AUDIO_RESERVATION=1 "$JACKD" --no-realtime -n "$NAME" -d dummy -r 48000 -p 512 >/dev/null 2>&1 &
server=$!
for i in $(seq 100); do [ -S /dev/shm/jack_${NAME}_$(id -u)_0 ] && break; sleep 0.1; done
[ -S /dev/shm/jack_${NAME}_$(id -u)_0 ] || { echo "jackd did not start"; exit 3; }
mkdir "${TMPDIR:-/tmp}/$NAME" "/tmp/$NAME-tmp"
"$PYTHON" -c 'import ctypes; ctypes.CDLL(None).shmget('"$SHM_KEY"', 4096, 0o1600)'
touch "/dev/shm/sem.$NAME"
"$PYTHON" -c 'import time; time.sleep(600)' "$NAME" >/dev/null 2>&1 &
echo ready
case "$1" in
    leave) exit 0 ;;
    kill) kill -KILL $server; wait $server || true; exit 0 ;;
    wait) wait ;;
esac
"""


def registry_servers():
    """JACK's server slots on this machine: (pid, name) of each in use. The
    header is magic, protocol, type, size, header length and entry length,
    then eight slots of a pid and a 257-byte name, padded to 264 bytes."""
    try:
        with open(REGISTRY, "rb") as f:
            data = f.read(24 + 8 * 264)
    except OSError:
        return set()
    servers = set()
    for slot in range(8):
        offset = 24 + slot * 264
        pid = struct.unpack_from("<i", data, offset)[0] if len(data) >= offset + 264 else 0
        if pid:
            servers.add((pid, data[offset + 4:offset + 261].split(b"\0")[0].decode(errors="replace")))
    return servers


def leftovers(tmpdir):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    if NAME.encode() in f.read() and int(entry) != os.getpid():
                        found.append("process %s" % entry)
            except OSError:
                pass
    for folder in sorted({"/tmp", tmpdir, "/dev/shm"}):
        found += [os.path.join(folder, n) for n in os.listdir(folder) if NAME in n]
    found += ["JACK registry slot %s" % name for _, name in registry_servers() if NAME in name]
    with open("/proc/sysvipc/shm") as f:
        found += ["System V segment %s" % line.split()[1] for line in f.readlines()[1:]
                  if int(line.split()[0]) == SHM_KEY]
    return found


def run_case(sandbox, jackd, ending, stop_with, through_parent):
    env = dict(os.environ, JACKD=jackd, NAME=NAME, SHM_KEY=str(SHM_KEY), PYTHON=sys.executable)
    # NAME on the command line too, so that a launcher left running is found.
    command = [sys.executable, sandbox, "--", "sh", "-c", SCRIPT, "sh", ending, NAME]
    if through_parent:
        # Started by a shell in between, which is what gets the signal.
        command = ["sh", "-c", '"$@" & wait', "sh"] + command
    launcher = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    first = launcher.stdout.readline().strip()
    if first != "ready":
        launcher.kill()
        return ["the command did not get ready: %s" % first]
    launcher.stdout.close()
    if stop_with is not None:
        launcher.send_signal(stop_with)
    try:
        launcher.wait(timeout=30)
    except subprocess.TimeoutExpired:
        launcher.kill()
        return ["the launcher did not end within 30 s"]
    # A launcher killed or left by its parent cannot be waited for, nor the
    # namespace: give them a moment.
    deadline = time.monotonic() + 5
    while True:
        left = leftovers(os.environ.get("TMPDIR", "/tmp"))
        if not left or time.monotonic() > deadline:
            return left
        time.sleep(0.1)


def kept_folders_reachable(sandbox):
    """A source or build tree under /tmp (a fresh clone there, say) stays
    reachable inside, by --keep and as the working folder; the rest of /tmp
    does not."""
    kept, working, other = (tempfile.mkdtemp(prefix=NAME + "-", dir="/tmp") for _ in range(3))
    try:
        for folder in (kept, working, other):
            with open(os.path.join(folder, "file"), "w") as f:
                f.write(folder)
        # By path: a working folder hidden by the private /tmp would still
        # serve relative paths, but not a program that goes back to it by name.
        script = 'cat "$1/file" "$2/file"; [ ! -e "$3/file" ] && echo hidden'
        result = subprocess.run([sys.executable, sandbox, "--keep", kept, "--", "sh", "-c", script, "sh", kept, working,
                                 other], cwd=working, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                timeout=30)
        if result.returncode != 0 or result.stdout != kept + working + "hidden\n":
            return ["inside, the kept and working folders read: %r (exit %d)" % (result.stdout, result.returncode)]
        return []
    finally:
        for folder in (kept, working, other):
            shutil.rmtree(folder, ignore_errors=True)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    sandbox, jackd = os.path.abspath(sys.argv[1]), sys.argv[2]
    sys.path.insert(0, os.path.dirname(sandbox))
    import sandbox as launcher
    refused = launcher.machine_refusal()
    if refused:
        if launcher.required():
            print("FAIL: the sandbox is required (ESRAJ_SANDBOX=require), but %s" % refused)
            return 1
        print("skipped: %s, so tests run without sandboxes" % refused)
        return SKIPPED
    if not os.path.isfile(jackd):
        print("FAIL: jackd is missing: install the Debian package jackd2 (scripts/setup.sh)")
        return 1
    before = leftovers(os.environ.get("TMPDIR", "/tmp"))
    if before:
        print("FAIL: left by something else before the test: %s" % ", ".join(before))
        return 1

    cases = [
        ("the command ends with its server running", "leave", None, False),
        ("the command kills its server and ends", "kill", None, False),
        ("the launcher gets SIGTERM", "wait", signal.SIGTERM, False),
        ("the launcher is killed", "wait", signal.SIGKILL, False),
        ("the program that started the launcher is killed", "wait", signal.SIGKILL, True),
    ]
    problems = kept_folders_reachable(sandbox)
    print("folders under /tmp: %s" % ("; ".join(problems) if problems else "the kept and working ones reachable"))
    failed = bool(problems)
    for title, ending, stop_with, through_parent in cases:
        began = time.monotonic()
        left = run_case(sandbox, jackd, ending, stop_with, through_parent)
        print("%s: %s (%.1f s)" % (title, "nothing left" if not left else "LEFT " + ", ".join(left),
                                   time.monotonic() - began))
        failed = failed or bool(left)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
