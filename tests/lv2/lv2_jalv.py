#!/usr/bin/env python3
"""The LV2 instrument played by a real host: jalv on a JACK dummy server.

A private jackd (dummy driver, 48 kHz, 512 frames) runs jalv with the
instrument, jack_midiseq plays three long notes into it and jack_rec records
its two outputs. The recording must hold the notes at their pitches (within
10 cents), stay within 1 dB of the offline processor's render of the same
notes (esraj_render on a MIDI file written here) and hold no non-finite
sample.

ctest runs it in tests/support/sandbox.py: JACK keeps its registry, sockets
and semaphores in /dev/shm, names a client's socket by the client's name
alone (so two sessions with a client "lsp" or "jackrec" take each other's),
and jalv makes its folder in /tmp; there all of it is private to the run and
goes with it. Where the machine refuses the sandbox, the server's fixed name
lets a run take over what an interrupted one left, and two runs at once
would meet.

usage: lv2_jalv.py BUNDLE URI ESRAJ_RENDER JACKD JALV JACK_MIDISEQ JACK_REC JACK_CONNECT JACK_LSP
"""
import array
import ctypes
import ctypes.util
import glob
import math
import operator
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

LIBC = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1
RATE = 48000
PERIOD = 512
VELOCITY = 64            # what jack_midiseq sends, on channel 1
# (MIDI note, start, length) in seconds: D4, F#4, A4, long and apart. The
# first note leaves time to connect the sequencer before it plays, even on a
# busy machine.
NOTES = [(62, 2.5, 1.0), (66, 4.0, 1.0), (69, 5.5, 1.0)]
LOOP_SECONDS = 40        # jack_midiseq loops; longer than the recording, so the phrase plays once
RECORD_SECONDS = 10
RELEASE_SECONDS = 0.5    # counted into the level comparison after the last note
PITCH_TOLERANCE_CENTS = 10.0
LEVEL_TOLERANCE_DB = 1.0

# Tuning of the default (Concert) state: A4 440 Hz, Sa on D, just intonation,
# every Sa equal-tempered to A4 and the other degrees just above their own Sa.
A4 = 440.0
SA_PITCH_CLASS = 2
JUST_RATIOS = [1, 16 / 15, 9 / 8, 6 / 5, 5 / 4, 4 / 3, 45 / 32, 3 / 2, 8 / 5, 5 / 3, 9 / 5, 15 / 8]


def expected_hz(note):
    degree = (note - SA_PITCH_CLASS) % 12
    return A4 * 2.0 ** ((note - degree - 69) / 12.0) * JUST_RATIOS[degree]


class TestFailure(Exception):
    pass


def require_tool(path, package):
    if not path or path.endswith("-NOTFOUND") or shutil.which(path) is None:
        raise TestFailure("tool %s is missing: install the Debian package %s (scripts/setup.sh)" % (path, package))


# ---------------------------------------------------------------- files

def write_midi_file(path):
    """A format-0 standard MIDI file with the notes, 960 ticks per second."""
    ticks_per_second = 960
    events = []
    for note, start, length in NOTES:
        events.append((round(start * ticks_per_second), 1, bytes([0x90, note, VELOCITY])))
        events.append((round((start + length) * ticks_per_second), 0, bytes([0x80, note, VELOCITY])))
    events.sort()

    def varlen(value):
        out = [value & 0x7F]
        value >>= 7
        while value:
            out.insert(0, (value & 0x7F) | 0x80)
            value >>= 7
        return bytes(out)

    track = bytearray(b"\x00\xff\x51\x03" + (500000).to_bytes(3, "big"))    # 120 bpm
    now = 0
    for tick, _, message in events:
        track += varlen(tick - now) + message
        now = tick
    track += b"\x00\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480))
        f.write(b"MTrk" + struct.pack(">I", len(track)) + track)


def read_wav(path):
    """(rate, [channel sample lists as floats], count of INT32_MIN samples)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise TestFailure("%s is not a WAV file" % path)
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            tag, channels, rate = struct.unpack_from("<HHI", body)
            bits = struct.unpack_from("<H", body, 14)[0]
            if tag == 0xFFFE:
                tag = struct.unpack_from("<H", body, 24)[0]
            fmt = (tag, channels, rate, bits)
        elif cid == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise TestFailure("%s has no fmt or data chunk" % path)
    tag, channels, rate, bits = fmt
    markers = 0
    if tag == 3 and bits == 32:
        values = array.array("f", samples[:len(samples) // 4 * 4])
    elif tag == 1 and bits == 32:
        ints = array.array("i", samples[:len(samples) // 4 * 4])
        markers = ints.count(-2 ** 31)
        values = array.array("f", (v / 2 ** 31 for v in ints))
    elif tag == 1 and bits == 24:
        ints = [int.from_bytes(samples[i:i + 3], "little", signed=True) for i in range(0, len(samples) - 2, 3)]
        values = array.array("f", (v / 2 ** 23 for v in ints))
    else:
        raise TestFailure("%s: unsupported WAV format %d with %d bits" % (path, tag, bits))
    return rate, [list(values[c::channels]) for c in range(channels)], markers


def check_sndfile_marks_non_finite():
    """jack_rec writes 32-bit integer PCM through libsndfile without clipping:
    libsndfile turns a non-finite sample (and one at or past full scale) into
    INT32_MIN. Checked here on this machine's libsndfile, since the recording's
    non-finite check rests on it."""
    name = ctypes.util.find_library("sndfile")
    if not name:
        raise TestFailure("libsndfile (jack_rec's writer) not found")
    lib = ctypes.CDLL(name)

    class Info(ctypes.Structure):
        _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int), ("channels", ctypes.c_int),
                    ("format", ctypes.c_int), ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]

    lib.sf_open.restype = ctypes.c_void_p
    lib.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(Info)]
    lib.sf_writef_float.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_float), ctypes.c_int64]
    lib.sf_close.argtypes = [ctypes.c_void_p]
    values = [float("nan"), float("inf"), float("-inf"), 0.5]
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "marks.wav")
        info = Info(0, RATE, 1, 0x010000 | 0x0004, 0, 0)            # SF_FORMAT_WAV | SF_FORMAT_PCM_32
        handle = lib.sf_open(path.encode(), 0x20, ctypes.byref(info))  # SFM_WRITE
        if not handle:
            raise TestFailure("libsndfile cannot write %s" % path)
        lib.sf_writef_float(handle, (ctypes.c_float * len(values))(*values), len(values))
        lib.sf_close(handle)
        _, channels, markers = read_wav(path)
    if markers != 3 or abs(channels[0][3] - 0.5) > 1e-6:
        raise TestFailure("libsndfile does not write non-finite samples as INT32_MIN here: "
                          "the recording's non-finite check would not hold")


# ---------------------------------------------------------------- analysis

def rms(x):
    return math.sqrt(sum(map(operator.mul, x, x)) / len(x)) if x else 0.0


def onset_of(x, relative=1e-3):
    """The first sample louder than `relative` times the peak."""
    threshold = relative * max(map(abs, x))
    return next((i for i, v in enumerate(x) if abs(v) > threshold), None) if threshold > 0 else None


def period_of(x, min_lag, max_lag):
    """Period in samples by normalised autocorrelation: the first peak within
    90 % of the highest, refined by parabolic interpolation."""
    n = len(x) - max_lag - 1
    head = x[:n]
    e0 = sum(map(operator.mul, head, head))
    nac = {}
    for lag in range(min_lag - 1, max_lag + 2):
        seg = x[lag:lag + n]
        energy = sum(map(operator.mul, seg, seg))
        nac[lag] = sum(map(operator.mul, head, seg)) / math.sqrt(e0 * energy) if e0 > 0 and energy > 0 else 0.0
    top = max(nac[lag] for lag in range(min_lag, max_lag + 1))
    for lag in range(min_lag, max_lag + 1):
        if nac[lag] >= 0.9 * top and nac[lag] >= nac[lag - 1] and nac[lag] >= nac[lag + 1]:
            a, b, c = nac[lag - 1], nac[lag], nac[lag + 1]
            denom = a - 2 * b + c
            return lag + (0.5 * (a - c) / denom if denom != 0 else 0.0), b
    return float("nan"), top


def note_pitch(mono, onset):
    """Mean frequency over the steady middle of a note starting at `onset`
    (samples): three whole cycles of the default 5.5 Hz vibrato from 0.3 s
    in, so that the vibrato averages out. The period is found over the full
    range once, then followed in short overlapping windows."""
    start = onset + int(0.3 * RATE)
    end = start + int(3 / 5.5 * RATE)
    coarse, clarity = period_of(mono[start:start + 4096], RATE // 1000, RATE // 100)
    if not math.isfinite(coarse):
        return float("nan"), float("nan"), float("nan"), clarity
    lo_lag, hi_lag = int(coarse * 0.92), int(coarse * 1.08) + 1
    size = 2048 + hi_lag
    freqs = []
    for w in range(start, end - size + 1, 256):
        period, c = period_of(mono[w:w + size], lo_lag, hi_lag)
        freqs.append(RATE / period)
        clarity = min(clarity, c)
    return sum(freqs) / len(freqs), min(freqs), max(freqs), clarity


def cents(f, reference):
    return 1200.0 * math.log2(f / reference) if f > 0 and reference > 0 else float("inf")


# ---------------------------------------------------------------- JACK session

class Session:
    """The processes this test starts, each ended by its own pid."""

    # How long each may take to leave before it is killed. Ended as stop()
    # does, each leaves in well under a second.
    GRACE_SECONDS = 5

    def __init__(self, folder, env):
        self.folder, self.env, self.procs = folder, env, []
        self.stop_seconds = {}

    def start(self, name, args, stdin=subprocess.DEVNULL):
        log = open(os.path.join(self.folder, name + ".log"), "wb")
        # Each goes with this test however it ends, ctest's SIGKILL included,
        # so that where there is no sandbox no server of this name outlives
        # it to fail the next run. Killed: a server told to stop while its
        # clients go at once can wait for them well past 10 s; the next
        # server of the name takes over what a killed one leaves.
        proc = subprocess.Popen(args, stdin=stdin, stdout=log, stderr=subprocess.STDOUT, env=self.env,
                                start_new_session=True,
                                preexec_fn=lambda: LIBC.prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0))
        self.procs.append((name, proc, log))
        return proc

    def run(self, args, timeout=10):
        # Only standard output: libjack warns on standard error, for one
        # that it cannot lock its memory without the right to.
        return subprocess.run(args, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              timeout=timeout)

    def stop(self):
        """Ends the server first, then its clients. In --sync mode a client
        that leaves a running server can stall it. A signal that reaches
        jalv while it deactivates (its standard input closed) interrupts
        libjack's wait for the server's answer; libjack gives up on it and
        stops the client's process thread, while the server, still
        deactivating the client, waits the client timeout (5 s) in every
        cycle for that thread. A server told to stop while a departure is
        still being handled stops its clock first and then waits up to 10 s
        for a cycle that never comes. Stopped first, with every client
        healthy, jackd finishes its cycle and leaves; jalv then leaves when
        its standard input closes, and the other clients on SIGTERM, with no
        server to wait for."""
        order = sorted(self.procs, key=lambda entry: entry[0] != "jackd")
        for name, proc, log in order:
            if proc.poll() is None:
                began = time.monotonic()
                if proc.stdin:
                    proc.stdin.close()
                else:
                    proc.terminate()
                try:
                    proc.wait(timeout=self.GRACE_SECONDS)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
                    print("note: %s had to be killed, %g s after it was told to stop" % (name, self.GRACE_SECONDS))
                else:
                    self.stop_seconds[name] = time.monotonic() - began
            log.close()
        self.procs = []
        # The server, stopped first, leaves the semaphores of the clients
        # still on it in /dev/shm. A later run would take them over; without
        # the sandbox they would stay on the machine until then.
        for path in glob.glob("/dev/shm/jack_sem.%d_%s_*" % (os.getuid(), self.env["JACK_DEFAULT_SERVER"])):
            os.unlink(path)

    def logs(self):
        out = []
        for name in ("jackd", "jalv", "jack_rec", "jack_midiseq"):
            path = os.path.join(self.folder, name + ".log")
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    out.append("--- %s.log\n%s" % (name, "".join(f.readlines()[-15:])))
        return "\n".join(out)


def wait_until(what, predicate, timeout, session, proc=None):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return
        if proc is not None and proc.poll() is not None:
            raise TestFailure("%s: the process ended (exit %s)\n%s" % (what, proc.returncode, session.logs()))
        time.sleep(0.1)
    raise TestFailure("%s: timed out after %g s\n%s" % (what, timeout, session.logs()))


def record_with_jalv(tools, folder, uri):
    server = "esraj-lv2"
    env = dict(os.environ, JACK_DEFAULT_SERVER=server, JACK_NO_START_SERVER="1", JACK_NO_AUDIO_RESERVATION="1",
               LV2_PATH=os.path.join(folder, "lv2"),
               # The plug-in finds its user folders under HOME: keep it away from the real one.
               HOME=folder)
    session = Session(folder, env)
    recording = os.path.join(folder, "jalv.wav")

    def ports(*flags):
        result = session.run([tools["jack_lsp"]] + list(flags))
        return result.stdout if result.returncode == 0 else ""

    try:
        # Synchronous mode: the server waits for every client each cycle. In
        # the default asynchronous mode a client that is late on a busy
        # machine misses the cycle, and a note from the sequencer is lost.
        jackd = session.start("jackd", [tools["jackd"], "--no-realtime", "--sync", "--timeout", "5000",
                                        "-n", server, "-d", "dummy", "-r", str(RATE), "-p", str(PERIOD)])
        wait_until("jackd %s starting" % server, lambda: "system:playback_1" in ports(), 15, session, jackd)

        # jalv leaves at once when its standard input closes: keep a pipe open.
        jalv = session.start("jalv", [tools["jalv"], "-x", "-n", "inst", uri], stdin=subprocess.PIPE)
        wanted = ("inst:in", "inst:audio_out_1", "inst:audio_out_2")
        wait_until("jalv showing its ports", lambda: all(p in ports().split() for p in wanted), 20, session, jalv)

        rec = session.start("jack_rec", [tools["jack_rec"], "-f", recording, "-d", str(RECORD_SECONDS),
                                         "-b", "32", "inst:audio_out_1", "inst:audio_out_2"])

        def recorder_connected():
            listing = ports("-c").splitlines()
            connected = set()
            for i, line in enumerate(listing[:-1]):
                if line.startswith("inst:audio_out_") and listing[i + 1].startswith((" ", "\t")):
                    connected.add(line.strip())
            return connected == {"inst:audio_out_1", "inst:audio_out_2"}

        wait_until("jack_rec connecting to jalv", recorder_connected, 10, session, rec)

        args = [tools["jack_midiseq"], "seq", str(LOOP_SECONDS * RATE)]
        for note, start, length in NOTES:
            args += [str(round(start * RATE)), str(note), str(round(length * RATE))]
        started = time.monotonic()
        seq = session.start("jack_midiseq", args)
        wait_until("jack_midiseq showing its port", lambda: "seq:out" in ports().split(), 10, session, seq)
        connect = session.run([tools["jack_connect"], "seq:out", "inst:in"])
        connected_after = time.monotonic() - started
        if connect.returncode != 0:
            raise TestFailure("jack_connect seq:out inst:in failed: %s%s\n%s" % (connect.stdout, connect.stderr,
                                                                               session.logs()))
        print("jack_midiseq connected %.2f s after it started (first note at %.2f s)" % (connected_after,
                                                                                          NOTES[0][1]))
        if connected_after > NOTES[0][1] - 0.2:
            raise TestFailure("connecting the sequencer took %.2f s: the first note may be lost" % connected_after)

        try:
            rec.wait(timeout=RECORD_SECONDS + 20)
        except subprocess.TimeoutExpired:
            raise TestFailure("jack_rec did not finish within %d s\n%s" % (RECORD_SECONDS + 20, session.logs()))
        if rec.returncode != 0 or not os.path.exists(recording):
            raise TestFailure("jack_rec failed (exit %s)\n%s" % (rec.returncode, session.logs()))
        if jalv.poll() is not None:
            raise TestFailure("jalv ended during the recording (exit %s)\n%s" % (jalv.returncode, session.logs()))
        # With the dummy driver, a late cycle only delays the clock; a client
        # that misses its cycle loses data.
        with open(os.path.join(folder, "jackd.log"), errors="replace") as f:
            log = f.read()
        late, missed = log.count("JackTimedDriver::Process XRun"), log.count("was not finished")
        if late or missed:
            print("note: jackd reported %d late cycles and %d missed client cycles" % (late, missed))
    finally:
        session.stop()
        print("session ended: %s" % ", ".join("%s in %.2f s" % entry for entry in session.stop_seconds.items()))
    return recording


# ---------------------------------------------------------------- test

def main():
    if len(sys.argv) != 10:
        print(__doc__)
        return 2
    bundle, uri, render = sys.argv[1:4]
    tools = dict(zip(("jackd", "jalv", "jack_midiseq", "jack_rec", "jack_connect", "jack_lsp"), sys.argv[4:10]))
    # ctest's timeout and Ctrl-C end the run through the cleanup below.
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda number, frame: sys.exit("lv2_jalv: stopped by signal %d" % number))

    began = time.monotonic()
    try:
        require_tool(render, "(the project's esraj_render target)")
        for name, package in (("jackd", "jackd2"), ("jalv", "jalv"), ("jack_midiseq", "jackd2"),
                              ("jack_rec", "jackd2"), ("jack_connect", "jackd2"), ("jack_lsp", "jackd2")):
            require_tool(tools[name], package)
        if not os.path.isfile(os.path.join(bundle, "manifest.ttl")):
            raise TestFailure("no LV2 bundle at %s" % bundle)
        check_sndfile_marks_non_finite()
    except TestFailure as e:
        print("FAIL: %s" % e)
        return 1

    folder = tempfile.mkdtemp(prefix="esraj-jalv-")
    try:
        os.mkdir(os.path.join(folder, "lv2"))
        os.symlink(os.path.abspath(bundle), os.path.join(folder, "lv2", os.path.basename(bundle)))
        midi = os.path.join(folder, "notes.mid")
        write_midi_file(midi)

        recording = record_with_jalv(tools, folder, uri)
        recorded_at = time.monotonic()

        offline = os.path.join(folder, "offline.wav")
        result = subprocess.run([render, "--midi", midi, "-o", offline, "-b", "32", "-r", str(RATE),
                                 "--block", str(PERIOD)], cwd=folder, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, timeout=120)
        if result.returncode != 0:
            raise TestFailure("esraj_render failed (exit %d): %s" % (result.returncode, result.stdout))

        rec_rate, rec, markers = read_wav(recording)
        off_rate, off, _ = read_wav(offline)
        if rec_rate != RATE or off_rate != RATE or len(rec) != 2 or len(off) != 2:
            raise TestFailure("recording %d Hz x%d, render %d Hz x%d: expected stereo at %d Hz"
                              % (rec_rate, len(rec), off_rate, len(off), RATE))
        if len(rec[0]) != RECORD_SECONDS * RATE:
            raise TestFailure("jack_rec wrote %d frames, expected %d" % (len(rec[0]), RECORD_SECONDS * RATE))

        failures = []
        if markers:
            failures.append("the recording holds %d non-finite (or full-scale) samples" % markers)
        if not all(map(math.isfinite, off[0] + off[1])):
            failures.append("the offline render holds non-finite samples")

        rec_mono = [0.5 * (a + b) for a, b in zip(*rec)]
        off_mono = [0.5 * (a + b) for a, b in zip(*off)]

        # Where the phrase starts in the recording: both files are silent
        # until the first note, so its onset (the first sample above -60 dB of
        # the peak) gives the offset.
        first = int(NOTES[0][1] * RATE)
        last = int((NOTES[-1][1] + NOTES[-1][2] + RELEASE_SECONDS) * RATE)
        rec_onset, off_onset = onset_of(rec_mono), onset_of(off_mono)
        if rec_onset is None or off_onset is None:
            raise TestFailure("no note found in the %s" % ("recording" if rec_onset is None else "offline render"))
        if abs(off_onset - first) > RATE // 20:
            raise TestFailure("the offline render's first note starts at %.3f s, not at %.3f s"
                              % (off_onset / RATE, NOTES[0][1]))
        offset = rec_onset - off_onset
        print("first note at %.3f s in the recording, %.3f s in the render" % (rec_onset / RATE, off_onset / RATE))
        if offset + last > len(rec_mono) or offset + first < 0:
            raise TestFailure("the notes do not fit the recording (offset %.3f s)" % (offset / RATE))

        for note, start, length in NOTES:
            onset = int(start * RATE)
            want = expected_hz(note)
            f_rec, lo, hi, clarity = note_pitch(rec_mono, onset + offset)
            f_off = note_pitch(off_mono, onset)[0]
            print("note %d: expected %.2f Hz; jalv %.2f Hz (%+.1f cents, windows %.2f..%.2f Hz, clarity %.2f); "
                  "offline %.2f Hz (%+.1f cents)" % (note, want, f_rec, cents(f_rec, want), lo, hi, clarity,
                                                     f_off, cents(f_off, want)))
            if not abs(cents(f_rec, want)) <= PITCH_TOLERANCE_CENTS:
                failures.append("note %d plays at %.2f Hz under jalv, %+.1f cents from %.2f Hz"
                                % (note, f_rec, cents(f_rec, want), want))

        # Level over the notes and their release, both channels.
        level_rec = rms(rec[0][first + offset:last + offset] + rec[1][first + offset:last + offset])
        level_off = rms(off[0][first:last] + off[1][first:last])
        diff = 20 * math.log10(level_rec / level_off) if level_rec > 0 and level_off > 0 else float("inf")
        print("level over the notes: jalv %.1f dBFS, offline %.1f dBFS, difference %+.2f dB"
              % (20 * math.log10(max(level_rec, 1e-12)), 20 * math.log10(max(level_off, 1e-12)), diff))
        if not abs(diff) <= LEVEL_TOLERANCE_DB:
            failures.append("the recording's level differs from the offline render by %+.2f dB" % diff)

        print("jalv session %.1f s, whole test %.1f s" % (recorded_at - began, time.monotonic() - began))
        if failures:
            raise TestFailure("; ".join(failures))
    except (TestFailure, subprocess.TimeoutExpired) as e:
        print("FAIL: %s" % e)
        return 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("lv2_jalv: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
