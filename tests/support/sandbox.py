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

usage: sandbox.py [--keep DIR]... -- COMMAND [ARG...]

The exit status is the command's, or 128 plus the number of the signal that
ended it. SIGINT, SIGTERM and SIGHUP sent to this program are passed on to
the command once, and so is a SIGTERM when the program that started it ends.
"""
import ctypes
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

libc = ctypes.CDLL(None, use_errno=True)


class SandboxError(Exception):
    pass


def check(result, what):
    if result != 0:
        error = ctypes.get_errno()
        raise SandboxError("%s: %s" % (what, os.strerror(error)))


def mount(source, target, fstype, flags, data=None):
    check(libc.mount(source and source.encode(), target.encode(), fstype and fstype.encode(), ctypes.c_ulong(flags),
                     data and data.encode()), "mount %s on %s" % (fstype or source, target))


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def under_tmp(path):
    return path == "/tmp" or path.startswith("/tmp/")


def enter_namespaces(keep):
    uid, gid = os.getuid(), os.getgid()
    # Folders under /tmp to mount again inside the private /tmp, reached by
    # descriptors opened before it hides them. A folder inside another kept
    # one comes with it.
    kept = sorted({os.path.realpath(k) for k in keep if under_tmp(os.path.realpath(k)) and os.path.isdir(k)})
    kept = [k for k in kept if not any(k.startswith(other + "/") for other in kept if other != k)]

    # Root keeps every user and group (tests run as root hand files to an
    # ordinary user and become that user): only a process outside may map
    # more than its own id, so a helper that stays outside writes the maps.
    helper, mapped = None, False
    if uid == 0:
        go_read, go_write = os.pipe()
        helper = os.fork()
        if helper == 0:
            os.close(go_write)
            os.read(go_read, 1)
            try:
                for kind in ("uid", "gid"):
                    write("/proc/%d/%s_map" % (os.getppid(), kind), "0 0 4294967295\n")
            except OSError:
                os._exit(1)
            os._exit(0)
        os.close(go_read)

    if libc.unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWIPC | CLONE_NEWNET | CLONE_NEWPID) != 0:
        error = ctypes.get_errno()
        raise SandboxError("cannot make namespaces for the test (%s): the tests need user namespaces, which "
                           "Debian allows by default (sysctl kernel.unprivileged_userns_clone=1 and "
                           "user.max_user_namespaces above 0)" % os.strerror(error))
    if helper:
        os.write(go_write, b"x")
        os.close(go_write)
        mapped = exit_status(os.waitpid(helper, 0)[1]) == 0
    if not mapped:
        # Anyone else (or root in a container that maps only some users)
        # stays themselves inside; other owners show as nobody.
        write("/proc/self/setgroups", "deny")
        write("/proc/self/uid_map", "%d %d 1\n" % (uid, uid))
        write("/proc/self/gid_map", "%d %d 1\n" % (gid, gid))

    # Nothing mounted here shows outside.
    mount(None, "/", None, MS_REC | MS_PRIVATE)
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


def exit_status(status):
    if os.WIFSIGNALED(status):
        return 128 + os.WTERMSIG(status)
    return os.WEXITSTATUS(status)


def run_init(command, parent_alive):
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

    child = os.fork()
    if child == 0:
        os.close(parent_alive)
        for number in FORWARDED:
            signal.signal(number, signal.SIG_DFL)
        try:
            os.execvp(command[0], command)
        except OSError as e:
            print("sandbox: cannot run %s: %s" % (command[0], e), file=sys.stderr)
        os._exit(127)

    for number in FORWARDED:
        signal.signal(number, lambda n, frame: os.kill(child, n))
    while True:
        pid, status = os.wait()
        if pid == child:
            os._exit(exit_status(status))


def main(argv):
    keep = []
    args = argv[1:]
    while args and args[0] == "--keep" and len(args) > 1:
        keep.append(args[1])
        args = args[2:]
    if not args or args[0] != "--" or len(args) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    command = args[1:]

    # Ends with whatever started it (ctest, a terminal): SIGTERM, passed on
    # like any other.
    parent = os.getppid()
    check(libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0), "prctl")
    if os.getppid() != parent:
        return 1

    try:
        # The working folder stays reachable by its path too.
        enter_namespaces(keep + [os.getcwd()])
    except (SandboxError, OSError) as e:
        print("sandbox: %s" % e, file=sys.stderr)
        return 1
    os.environ["TMPDIR"] = "/tmp"
    # Nor the user's sound server, session bus or Wayland display, which
    # live in the runtime folder.
    for name in ("XDG_RUNTIME_DIR", "PULSE_SERVER", "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR",
                 "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY"):
        os.environ.pop(name, None)

    parent_alive, alive_write = os.pipe()
    sys.stdout.flush()
    sys.stderr.flush()
    init = os.fork()
    if init == 0:
        os.close(alive_write)
        try:
            run_init(command, parent_alive)
        except BaseException as e:  # never return into the launcher's code
            print("sandbox: %s" % e, file=sys.stderr)
        os._exit(1)
    os.close(parent_alive)

    for number in FORWARDED:
        signal.signal(number, lambda n, frame: os.kill(init, n))
    _, status = os.waitpid(init, 0)
    return exit_status(status)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
