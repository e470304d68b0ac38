#!/usr/bin/env python3
"""Where the machine refuses namespaces, the sandbox runs the command
directly; any other failure to make it still fails.

The launcher runs under a seccomp filter that makes one system call fail
with one error: unshare with EPERM (a container runtime's default profile),
mount with EPERM (Ubuntu's AppArmor: the namespaces are made, without
privileges in them), unshare with ENOSPC (user.max_user_namespaces=0). The
command must then run as this test would run it itself: in this test's own
namespaces (not in ones the launcher made halfway), as the same user, with
the real /tmp and the same signals ignored; and its exit status must come
back. With ESRAJ_SANDBOX=require each refusal fails instead,
and so does a failure that is no refusal (EINVAL), without running the
command. Not itself sandboxed: the filter is what it needs.

usage: test_sandbox_fallback.py SANDBOX_PY
"""
import ctypes
import errno
import os
import platform
import subprocess
import sys
import tempfile

SYSCALLS = {"x86_64": {"unshare": 272, "mount": 165}, "aarch64": {"unshare": 97, "mount": 40}}
NAMESPACES = ("user", "mnt", "pid", "ipc", "net")
EXIT = 7
# What the command prints: its namespaces, its user, the signals it ignores,
# and whether it sees a file this test made in /tmp.
COMMAND = ('for ns in %s; do readlink /proc/self/ns/$ns; done; id -u; grep SigIgn /proc/self/status; '
           '[ -e "$1" ] && echo real-tmp; exit %d' % (" ".join(NAMESPACES), EXIT))


class SockFilter(ctypes.Structure):
    _fields_ = [("code", ctypes.c_ushort), ("jt", ctypes.c_ubyte), ("jf", ctypes.c_ubyte), ("k", ctypes.c_uint)]


class SockFprog(ctypes.Structure):
    _fields_ = [("len", ctypes.c_ushort), ("filter", ctypes.POINTER(SockFilter))]


def failing(call, error):
    """A function for subprocess's preexec_fn: from then on, `call` fails
    with `error` in that process and all it starts."""
    number = SYSCALLS[platform.machine()][call]

    def install():
        program = (SockFilter * 4)(
            SockFilter(0x20, 0, 0, 0),                     # load the call's number
            SockFilter(0x15, 0, 1, number),                # that call?
            SockFilter(0x06, 0, 0, 0x00050000 | error),    # fail it with the error
            SockFilter(0x06, 0, 0, 0x7fff0000))            # allow the rest
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.prctl(38, 1, 0, 0, 0) != 0 or libc.prctl(22, 2, ctypes.byref(SockFprog(4, program)), 0, 0) != 0:
            raise OSError(ctypes.get_errno(), "seccomp")  # PR_SET_NO_NEW_PRIVS, PR_SET_SECCOMP with a filter

    return install


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    sandbox = os.path.abspath(sys.argv[1])
    if platform.machine() not in SYSCALLS:
        print("FAIL: no system call numbers for %s" % platform.machine())
        return 1
    sys.path.insert(0, os.path.dirname(sandbox))
    import sandbox as launcher
    # Where the machine refuses namespaces itself, a failure this test makes
    # after the refusal is never reached.
    refused_here = launcher.machine_refusal()

    with tempfile.NamedTemporaryFile(prefix="esraj-fallback-", dir="/tmp") as marker:
        # As the command prints it when this test runs it itself.
        direct = subprocess.run(["sh", "-c", COMMAND, "sh", marker.name], stdout=subprocess.PIPE, text=True).stdout
        return run_cases(sandbox, marker.name, direct, refused_here)


def run_cases(sandbox, marker, direct, refused_here):
    cases = [
        # call, error, ESRAJ_SANDBOX=require, runs directly
        ("unshare", errno.EPERM, False, True),
        ("mount", errno.EPERM, False, True),
        ("unshare", errno.ENOSPC, False, True),
        ("unshare", errno.EPERM, True, False),
        ("mount", errno.EPERM, True, False),
    ]
    if refused_here:
        print("note: %s; failures other than a refusal cannot be made here" % refused_here)
    else:
        cases += [("unshare", errno.EINVAL, False, False), ("mount", errno.EINVAL, False, False)]

    failed = False
    for call, error, require, runs in cases:
        env = dict(os.environ)
        env.pop("ESRAJ_SANDBOX", None)
        if require:
            env["ESRAJ_SANDBOX"] = "require"
        result = subprocess.run([sys.executable, sandbox, "--", "sh", "-c", COMMAND, "sh", marker], env=env,
                                preexec_fn=failing(call, error), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True, timeout=30)
        title = "%s failing with %s%s" % (call, errno.errorcode[error], ", sandbox required" if require else "")
        if runs:
            problem = None if (result.returncode, result.stdout) == (EXIT, direct) else "expected exit %d with %r" % (
                EXIT, direct)
        else:
            refused = result.returncode == 1 and not result.stdout and os.strerror(error) in result.stderr
            problem = None if refused else "expected exit 1 with the reason, without running the command"
        if problem:
            print("%s: FAIL, %s (exit %d, output %r, errors %r)" % (title, problem, result.returncode, result.stdout,
                                                                   result.stderr))
        else:
            print("%s: %s" % (title, "ran directly" if runs else "failed: " + result.stderr.strip()))
        failed = failed or bool(problem)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
