#!/usr/bin/env python3
"""Runs a test command in namespaces of its own, so that nothing it starts or
leaves outlives it, however it ends (passing, failing, crashing, Ctrl-C,
SIGTERM or ctest's SIGKILL at its timeout):

- a user namespace, in which the others are made without privileges;
- a PID namespace: when the command ends, every process it left is killed;
- a mount namespace with empty tmpfs mounts on /tmp and /dev/shm, gone with
  the last of its processes: temporary folders, sockets, JACK's registry,
  POSIX shared memory and semaphores, X lock files;
- an IPC namespace for System V shared memory and semaphores;
- a network namespace with only a loopback that is down, so abstract sockets
  (an X server's, say) are its own too.

The command therefore neither sees nor touches the user's JACK or X servers,
sound cards or sound server, and runs beside other copies of itself without
meeting them. Folders given with --keep (the source and build folders) and
the working folder stay reachable at their own paths when they lie under
/tmp. TMPDIR is set to the private /tmp.

Where the machine refuses these namespaces or the privileges in them (a
container runtime's default seccomp profile refuses unshare; Ubuntu's
AppArmor gives a new user namespace no privileges), the command runs
directly instead, as it would without this program: as the same user, with
the real /tmp and /dev/shm. The namespaces are made by a child process, so
the command never runs in ones made halfway. With ESRAJ_SANDBOX=require a
refusal fails instead; any other failure to make the sandbox fails anyway,
with its reason.

usage: sandbox.py [--keep DIR]... -- COMMAND [ARG...]
       sandbox.py --check

--check says in one line whether tests run in sandboxes on this machine,
and fails where a sandbox cannot be made for another reason, or is required
and refused.

The exit status is the command's, or 128 plus the number of the signal that
ended it; 1 where the sandbox fails. SIGINT, SIGTERM and SIGHUP sent to this
program are passed on to the command once, and so is a SIGTERM when the
program that started it ends.
"""
import ctypes
import errno
import os
import select
import signal
import sys

CLONE_NEWNS = 0x00020000
CLONE_NEWIPC = 0x08000000
CLONE_NEWUSER = 0x10000000
CLONE_NEWPID = 0x20000000
CLONE_NEWNET = 0x40000000
MS_NOSUID, MS_NODEV, MS_NOEXEC = 0x2, 0x4, 0x8
MS_BIND, MS_REC, MS_PRIVATE = 0x1000, 0x4000, 0x40000
PR_SET_PDEATHSIG = 1
FORWARDED = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
# How a machine says no: seccomp and chroots answer EPERM, an LSM may answer
# EACCES, and user.max_user_namespaces=0 makes unshare answer ENOSPC.
REFUSED_PRIVILEGES = (errno.EPERM, errno.EACCES)
REFUSED_NAMESPACES = REFUSED_PRIVILEGES + (errno.ENOSPC,)

libc = ctypes.CDLL(None, use_errno=True)


class SandboxError(Exception):
    pass


class Refused(SandboxError):
    """The machine refuses the namespaces or the privileges in them."""


def failure(error, what, refusals):
    kind = Refused if error in refusals else SandboxError
    return kind("%s: %s" % (what, os.strerror(error)))


def check(result, what, refusals=()):
    if result != 0:
        raise failure(ctypes.get_errno(), what, refusals)


def mount(source, target, fstype, flags, data=None, what=None):
    check(libc.mount(source and source.encode(), target.encode(), fstype and fstype.encode(), ctypes.c_ulong(flags),
                     data and data.encode()), what or "mount %s on %s" % (fstype or source, target), REFUSED_PRIVILEGES)


def write(path, text):
    try:
        with open(path, "w") as f:
            f.write(text)
    except OSError as e:
        raise failure(e.errno, "write %s" % path, REFUSED_PRIVILEGES)


def under_tmp(path):
    return path == "/tmp" or path.startswith("/tmp/")


def exit_status(status):
    if os.WIFSIGNALED(status):
        return 128 + os.WTERMSIG(status)
    return os.WEXITSTATUS(status)


# One line each way between the launcher and the processes that make the
# sandbox: "unshared", then "ok", or the failure that stopped them.
def tell(fd, line):
    os.write(fd, (line.replace("\n", " ") + "\n").encode())


def hear(fd):
    line = b""
    while not line.endswith(b"\n"):
        byte = os.read(fd, 1)
        if not byte:
            break
        line += byte
    return line.decode(errors="replace").strip()


def tell_failure(fd, e):
    tell(fd, "%s %s" % ("refused" if isinstance(e, Refused) else "error", str(e) or type(e).__name__))


def heard_failure(line):
    kind, _, text = line.partition(" ")
    if kind == "refused":
        return Refused(text)
    return SandboxError(text if kind == "error" else "the sandbox ended before the command started")


def fork_telling(report, run, *unused):
    """Starts a child that closes the descriptors it does not use, runs
    `run` and ends with the status it returns, or tells the launcher on
    `report` what stopped it. It never returns into the caller's code."""
    sys.stdout.flush()
    sys.stderr.flush()
    pid = os.fork()
    if pid == 0:
        try:
            for fd in unused:
                os.close(fd)
            os._exit(run())
        except BaseException as e:
            tell_failure(report, e)
        finally:
            os._exit(1)
    return pid


def map_users(pid, uid, gid):
    """Written from outside, where root may give the namespace every user and
    group (tests run as root hand files to an ordinary user and become that
    user). Anyone else, or root in a container that maps only some users,
    stays themselves inside; other owners show as nobody."""
    for kind, own in (("uid", uid), ("gid", gid)):
        path = "/proc/%d/%s_map" % (pid, kind)
        if uid == 0:
            try:
                write(path, "0 0 4294967295\n")
                continue
            except SandboxError:
                pass
        if kind == "gid":
            write("/proc/%d/setgroups" % pid, "deny")
        write(path, "%d %d 1\n" % (own, own))


def private_mounts(kept):
    # Nothing mounted here shows outside.
    mount(None, "/", None, MS_REC | MS_PRIVATE, what="making / private")
    # Opened in this mount namespace: a bind mount takes its source from here.
    handles = [(k, os.open(k, os.O_PATH | os.O_DIRECTORY)) for k in kept]
    for folder in ("/tmp", "/dev/shm"):
        mount("tmpfs", folder, "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777")
    for path, handle in handles:
        os.makedirs(path, exist_ok=True)
        mount("/proc/self/fd/%d" % handle, path, None, MS_BIND | MS_REC)
        os.close(handle)
    # No sound cards: the Standalone app opens the default audio device.
    if os.path.isdir("/dev/snd"):
        mount("tmpfs", "/dev/snd", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=755")


def run_command(command):
    """Becomes the command, with the signals as a program started by ctest
    has them (Python ignores SIGPIPE and SIGXFSZ)."""
    for number in FORWARDED + (signal.SIGPIPE, signal.SIGXFSZ):
        signal.signal(number, signal.SIG_DFL)
    try:
        os.execvp(command[0], command)
    except OSError as e:
        print("sandbox: cannot run %s: %s" % (command[0], e), file=sys.stderr)
    return 127


def run_init(command, parent_alive, report):
    """The first process of the PID namespace: starts the command, passes
    signals on to it, reaps whatever ends, and leaves when the command has
    ended, which ends every other process in the namespace."""
    check(libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0), "prctl")
    # The parent may have died before the line above: then its end of the
    # pipe is closed already.
    if select.select([parent_alive], [], [], 0)[0]:
        os._exit(1)
    # Own session: a signal from the terminal reaches the command once,
    # through the launcher, not also directly.
    os.setsid()
    mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC)
    tell(report, "ok")
    os.close(report)

    child = os.fork()
    if child == 0:
        os.close(parent_alive)
        os._exit(run_command(command))

    for number in FORWARDED:
        signal.signal(number, lambda n, frame: os.kill(child, n))
    while True:
        pid, status = os.wait()
        if pid == child:
            os._exit(exit_status(status))


def run_namespaces(command, kept, launcher, mapped, report):
    """The launcher's child: makes the namespaces, has the launcher map the
    users, mounts the private folders, then starts the namespace's first
    process and returns its exit status."""
    check(libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0), "prctl")
    if os.getppid() != launcher:
        os._exit(1)
    check(libc.unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWIPC | CLONE_NEWNET | CLONE_NEWPID), "unshare",
          REFUSED_NAMESPACES)
    tell(report, "unshared")
    if os.read(mapped, 1) != b"x":
        os._exit(1)  # the launcher knows why
    os.close(mapped)
    private_mounts(kept)
    os.environ["TMPDIR"] = "/tmp"

    parent_alive, alive_write = os.pipe()
    init = fork_telling(report, lambda: run_init(command, parent_alive, report), alive_write)
    os.close(parent_alive)
    os.close(report)

    for number in FORWARDED:
        signal.signal(number, lambda n, frame: os.kill(init, n))
    _, status = os.waitpid(init, 0)
    return exit_status(status)


def run_in_sandbox(command, keep):
    """Runs the command in the sandbox and returns its exit status, or raises
    Refused or SandboxError before the command has started. This process
    never enters the namespaces: its child makes them and ends with the
    command, or with the failure that stopped it, taking them along."""
    # Folders under /tmp to mount again inside the private /tmp, reached by
    # descriptors opened before it hides them. A folder inside another kept
    # one comes with it.
    kept = sorted({os.path.realpath(k) for k in keep if under_tmp(os.path.realpath(k)) and os.path.isdir(k)})
    kept = [k for k in kept if not any(k.startswith(other + "/") for other in kept if other != k)]

    report_read, report_write = os.pipe()
    mapped_read, mapped_write = os.pipe()
    launcher = os.getpid()
    child = fork_telling(report_write, lambda: run_namespaces(command, kept, launcher, mapped_read, report_write),
                         report_read, mapped_write)
    os.close(report_write)
    os.close(mapped_read)

    try:
        line = hear(report_read)
        if line == "unshared":
            map_users(child, os.getuid(), os.getgid())
            os.write(mapped_write, b"x")
            line = hear(report_read)
        if line != "ok":
            raise heard_failure(line)
    except BaseException:
        # Whatever stopped it, the child goes, and its namespaces with it.
        os.close(mapped_write)
        os.kill(child, signal.SIGKILL)
        os.waitpid(child, 0)
        raise
    finally:
        os.close(report_read)
    os.close(mapped_write)

    # Passed on while the command runs, then as they were.
    previous = {number: signal.signal(number, lambda n, frame: os.kill(child, n)) for number in FORWARDED}
    try:
        _, status = os.waitpid(child, 0)
    finally:
        for number, handler in previous.items():
            signal.signal(number, handler)
    return exit_status(status)


def required():
    return os.environ.get("ESRAJ_SANDBOX") == "require"


def refusal(e):
    return "this machine refuses user namespaces or the privileges in them (%s)" % e


def machine_refusal():
    """Why this machine refuses sandboxes, or None where a command runs in
    one. Raises SandboxError where one fails for another reason."""
    try:
        status = run_in_sandbox(["true"], [os.getcwd()])
    except Refused as e:
        return refusal(e)
    if status != 0:
        raise SandboxError("a command in it failed (exit %d)" % status)
    return None


def check_machine():
    """The one line the test command prints before its tests."""
    try:
        refused = machine_refusal()
    except (SandboxError, OSError) as e:
        print("sandbox: cannot be made: %s" % e)
        return 1
    if refused and required():
        print("sandbox: required (ESRAJ_SANDBOX=require), but %s" % refused)
        return 1
    if refused:
        print("sandbox: none: %s, so tests run directly, with the real /tmp and /dev/shm. Run one test suite at a "
              "time on this machine: lv2_jalv's JACK server is named esraj-lv2. sandbox_leaves_nothing is skipped."
              % refused)
    else:
        print("sandbox: every test but the engine's runs in namespaces of its own (tests/support/sandbox.py)")
    return 0


def main(argv):
    keep = []
    args = argv[1:]
    if args == ["--check"]:
        return check_machine()
    while args and args[0] == "--keep" and len(args) > 1:
        keep.append(args[1])
        args = args[2:]
    if not args or args[0] != "--" or len(args) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    command = args[1:]

    # Ends with whatever started it (ctest, a terminal): SIGTERM, passed on
    # like any other, and kept by the command when it runs directly.
    parent = os.getppid()
    check(libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0), "prctl")
    if os.getppid() != parent:
        return 1

    # Nor the user's sound server, session bus or Wayland display, which
    # live in the runtime folder.
    for name in ("XDG_RUNTIME_DIR", "PULSE_SERVER", "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR",
                 "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY"):
        os.environ.pop(name, None)

    try:
        # The working folder stays reachable by its path too.
        return run_in_sandbox(command, keep + [os.getcwd()])
    except Refused as e:
        if required():
            print("sandbox: required (ESRAJ_SANDBOX=require), but %s" % refusal(e), file=sys.stderr)
            return 1
    except (SandboxError, OSError) as e:
        print("sandbox: %s" % e, file=sys.stderr)
        return 1

    # Refused: said once by the test command, not here for every test.
    return run_command(command)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
