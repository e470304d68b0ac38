#!/usr/bin/env python3
"""Reference values for the engine core: pitch maps, ring sizes, the
decimator taps, shelves, body modes, the retune, the room reverb, the bow's
friction junction and the fixed preparation coefficients.

Written from the instrument's design notes, independently of the C++ code.
Regenerate with:

    python3 core_oracle.py > core_oracle.txt

Each output line is a key followed by numbers. f32() emulates single
precision where the engine computes in float.
"""

import math
import struct

TWO_PI = 2.0 * math.pi


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def out(key, *values):
    print(key, " ".join(repr(float(v)) for v in values))


def close(a, b, tol):
    assert abs(a - b) <= tol, (a, b)


# --- tables -------------------------------------------------------------------

ROWS = [
    [0, 2, 4, 5, 7, 9, 11],          # Bilawal
    [0, 2, 4, 6, 7, 9, 11],          # Kalyan
    [0, 2, 4, 5, 7, 9, 10],          # Khamaj
    [0, 1, 4, 5, 7, 8, 11],          # Bhairav
    [0, 1, 4, 6, 7, 8, 11],          # Poorvi
    [0, 1, 4, 6, 7, 9, 11],          # Marwa
    [0, 2, 3, 5, 7, 9, 10],          # Kafi
    [0, 2, 3, 5, 7, 8, 10],          # Asavari
    [0, 1, 3, 5, 7, 8, 10],          # Bhairavi
    [0, 1, 3, 6, 7, 8, 11],          # Todi
    list(range(12)),                 # Chromatic
    [0, 2, 4, 7, 9],                 # Pentatonic
]

RATIOS = [1.0, 16 / 15, 9 / 8, 6 / 5, 5 / 4, 4 / 3, 45 / 32, 3 / 2, 8 / 5, 5 / 3, 9 / 5, 15 / 8]


# --- pitch map ------------------------------------------------------------------

def pitch_map(a4, sa, thaat, just, snap, low):
    pc = sa % 12  # Python's modulo is already non-negative
    sa_note = 60 + pc if pc < 7 else 48 + pc
    lo = sa_note - 17 if low else sa_note - 12
    hi = sa_note + 14 if low else sa_note + 19
    row = set(ROWS[thaat] if 0 <= thaat <= 11 else ROWS[0])
    slots = []
    own = {}
    for n in range(lo, hi + 1):
        d = (n - pc) % 12
        if d in row:
            if just:
                hz = a4 * 2.0 ** (((n - d) - 69) / 12.0) * RATIOS[d]
            else:
                hz = a4 * 2.0 ** ((n - 69) / 12.0)
            own[n] = len(slots)
            slots.append((n, hz))
        else:
            own[n] = -1
    table = [-1] * 128
    for n in range(lo, hi + 1):
        s = own[n]
        if s < 0 and snap:
            for k in range(1, 12):
                if n - k >= lo and own[n - k] >= 0:
                    s = own[n - k]
                    break
                if n + k <= hi and own[n + k] >= 0:
                    s = own[n + k]
                    break
        table[n] = s
    return lo, hi, slots, table


# (a4, sa, thaat, just, snap, low)
PITCH_CASES = [
    (440.0, 2, 10, False, True, False),   # default scale, equal
    (440.0, 2, 10, True, True, False),    # the defaults as they are
    (440.0, 7, 0, True, True, False),     # Sa G, Esraj
    (440.0, 7, 0, True, True, True),      # Sa G, Low Esraj
    (440.0, 6, 0, True, True, False),     # Sa F#
    (440.0, 0, 0, True, True, False),     # Sa C Bilawal just
    (440.0, 0, 0, True, True, True),      # Low Esraj Sa C
    (440.0, 0, 3, True, True, False),     # Bhairav snap
    (440.0, 0, 3, True, False, False),    # Bhairav mute
    (440.0, 5, 3, True, True, True),      # Low Esraj rows without degree 2
    (440.0, 5, 3, True, False, True),
    (442.0, 9, 4, False, True, True),
    (442.0, 9, 4, False, False, True),
    (440.0, 1, 5, True, True, True),
    (440.0, 3, 8, True, False, True),
    (430.0, 10, 9, True, True, True),
    (440.0, 2, 11, True, True, False),    # Pentatonic
    (440.0, 2, 11, True, False, False),
    (440.0, 2, 12, True, True, False),    # out-of-range rows use Bilawal
    (440.0, 2, -1, True, True, False),
    (440.0, 14, 0, True, True, False),    # sa reduced modulo 12
    (440.0, -3, 6, True, True, False),    # negative sa
    (415.0, 7, 0, True, True, True),      # lowest open pitch of the instrument
    (466.0, 11, 7, False, False, True),
    (432.0, 4, 1, True, True, False),
    (450.0, 8, 2, False, True, False),
]

for i, (a4, sa, thaat, just, snap, low) in enumerate(PITCH_CASES):
    lo, hi, slots, table = pitch_map(a4, sa, thaat, just, snap, low)
    out("pm_case", i, a4, sa, thaat, int(just), int(snap), int(low), lo, hi, len(slots))
    out("pm_slots", i, *[v for slot in slots for v in slot])
    out("pm_table", i, *table)

# The worked examples, checked here so the oracle agrees with the notes.
lo, hi, slots, table = pitch_map(440.0, 2, 10, False, True, False)
assert (lo, hi, len(slots)) == (50, 81, 32) and slots[0][0] == 50
close(slots[0][1], 146.832, 1e-3)
assert table[49] == -1 and table[50] == 0 and table[81] == 31 and table[82] == -1
lo, hi, slots, table = pitch_map(440.0, 0, 0, True, True, False)
assert len(slots) == 19 and slots[0][0] == 48
hz = dict(slots)
close(hz[48], 130.8128, 1e-4)
close(hz[52], 163.516, 1e-3)
close(hz[55], 196.219, 1e-3)
close(hz[60], 261.6256, 1e-4)
assert pitch_map(440.0, 7, 0, True, True, False)[:2] == (43, 74)
assert pitch_map(440.0, 7, 0, True, True, True)[:2] == (38, 69)
assert pitch_map(440.0, 6, 0, True, True, False)[:2] == (54, 85)
# Bhairav: degrees 2, 3, 6, 9, 10 snap to 1, 4, 5, 8, 11
_, _, slots, table = pitch_map(440.0, 0, 3, True, True, False)
for deg, to in [(2, 1), (3, 4), (6, 5), (9, 8), (10, 11)]:
    assert slots[table[60 + deg]][0] == 60 + to


# --- ring sizes -------------------------------------------------------------------

def pow2(m):
    size = 1
    while size < m:
        size *= 2
    return size


for host in [44100.0, 48000.0, 79999.0, 80000.0, 96000.0, 192000.0, 22050.0, 8000.0]:
    over = 2 if host < 80000.0 else 1
    rate = over * host
    n = math.trunc(rate / 55.0)
    nut = pow2(math.trunc(rate / 27.5) + 16)
    bridge = pow2(math.trunc((n + 8) / 3) + 8)
    tarab = pow2(math.trunc(rate / 120.0) + 16)
    out("rings", host, over, rate, nut, bridge, tarab)


# --- decimator taps ------------------------------------------------------------------

def bessel_i0(x):
    total = 1.0
    for m in range(1, 50):
        term = ((x / 2.0) ** m / math.factorial(m)) ** 2
        total += term
        if term < 1e-12 * total:
            break
    return total


raw = []
for n in range(63):
    k = n - 31
    h = 0.5 if k == 0 else math.sin(math.pi * k / 2.0) / (math.pi * k)
    w = bessel_i0(8.0 * math.sqrt(max(0.0, 1.0 - (k / 31.0) ** 2))) / bessel_i0(8.0)
    raw.append(h * w)
total = sum(raw)
taps = [r / total for r in raw]
out("taps", *taps)


# --- shelves ---------------------------------------------------------------------------

def low_shelf(rate, fc, db):
    A = 10.0 ** (db / 40.0)
    w = TWO_PI * fc / rate
    al = math.sin(w) / math.sqrt(2.0)
    c = math.cos(w)
    sa = 2.0 * math.sqrt(A) * al
    b0 = A * ((A + 1) - (A - 1) * c + sa)
    b1 = 2 * A * ((A - 1) - (A + 1) * c)
    b2 = A * ((A + 1) - (A - 1) * c - sa)
    a0 = (A + 1) + (A - 1) * c + sa
    a1 = -2 * ((A - 1) + (A + 1) * c)
    a2 = (A + 1) + (A - 1) * c - sa
    return [f32(v / a0) for v in (b0, b1, b2, a1, a2)]


def high_shelf(rate, fc, db):
    A = 10.0 ** (db / 40.0)
    w = TWO_PI * fc / rate
    al = math.sin(w) / math.sqrt(2.0)
    c = math.cos(w)
    sa = 2.0 * math.sqrt(A) * al
    b0 = A * ((A + 1) + (A - 1) * c + sa)
    b1 = -2 * A * ((A - 1) + (A + 1) * c)
    b2 = A * ((A + 1) + (A - 1) * c - sa)
    a0 = (A + 1) - (A - 1) * c + sa
    a1 = 2 * ((A - 1) - (A + 1) * c)
    a2 = (A + 1) - (A - 1) * c - sa
    return [f32(v / a0) for v in (b0, b1, b2, a1, a2)]


# Shelf frequencies are held below 0.45 of the host rate.
for host in [44100.0, 48000.0, 96000.0, 8000.0, 6000.0]:
    for db in [-12.0, -4.5, 0.0, 3.0, 12.0]:
        out("lowshelf", host, db, *low_shelf(host, min(150.0, 0.45 * host), db))
        out("highshelf", host, db, *high_shelf(host, min(4000.0, 0.45 * host), db))


# --- body modes and fixed filters ----------------------------------------------------------

BODY = [(154, 10, -37.6), (1062, 9, -14.6), (1064, 10, 0.4), (1342, 10, -1.5), (1341, 9.7, -14.9),
        (2933, 9.1, -11.0), (678, 2.4, -31.5), (2149, 10, -6.5), (3698, 10, -7.9)]

for host in [44100.0, 48000.0, 96000.0, 4000.0, 3000.0]:
    rate = (2 if host < 80000 else 1) * host
    for i, (freq, q, gain) in enumerate(BODY):
        f = min(freq, 0.45 * rate)
        w = TWO_PI * f / rate
        r = math.exp(-w / (2 * q))
        g = 10.0 ** (gain / 20.0)
        out("body", host, i, f32(0.5 * (1 - r * r) * g), f32(2 * r * math.cos(w)), f32(-r * r))

    wanders = []
    for f in (0.8, 8.0):
        c = f32(1 - math.exp(-TWO_PI * f / rate))
        a = 1 - c
        gain = f32(1 / math.sqrt((1 + a * a) * c ** 4 / (3 * (1 - a * a) ** 3)))
        wanders += [c, gain]
    out("wanders", host, *wanders)
    poles = [f32(math.exp(-TWO_PI * fc / rate)) for fc in (4000, 2500, 8988, 4000, 12000)]
    out("onepoles", host, *poles)
    w = TWO_PI * 450 / rate
    al = math.sin(w) / math.sqrt(2)
    a0 = 1 + al
    b0 = (1 + math.cos(w)) / 2 / a0
    out("bodyhp", host, f32(b0), f32(-(1 + math.cos(w)) / a0), f32(b0), f32(-2 * math.cos(w) / a0),
        f32((1 - al) / a0))
    out("pressurecoeff", host, f32(1 - math.exp(-1 / (0.05 * rate))))


# --- output gain -------------------------------------------------------------------------------

for vol in [-24.0, -6.0, 0.0, 5.5, 12.0]:
    out("gain", vol, f32(f32(0.22) * f32(10.0 ** f32(f32(0.05) * f32(vol)))))


# --- retune ------------------------------------------------------------------------------------

CENTS = [1.5, -2, 0.5, 2, -1, -0.5, 1, -1.5, 2, 0, -2, 1.5, -0.5]


def phase_delay(a, w):
    return math.atan2(a * math.sin(w), 1 - a * math.cos(w)) / w


def retune(host, a4, sa, thaat, intonation, size):
    rate = (2 if host < 80000 else 1) * host
    just = intonation == 0
    _, _, slots, _ = pitch_map(f32(a4), sa, thaat, just, True, size == 1)
    open0 = f32(slots[0][1])
    open1 = f32(open0 * (4 / 3 if just else 2 ** (5 / 12)))
    row = set(ROWS[thaat] if 0 <= thaat <= 11 and thaat != 10 else ROWS[0])
    offsets = []
    k = 0
    while len(offsets) < 13:
        if k % 12 in row:
            offsets.append(k)
        k += 1
    base = 2 * open0
    damping = f32(math.exp(-TWO_PI * min(0.45 * rate, 4000) / rate))
    smoothing = f32(1 - math.exp(-1 / (0.05 * rate)))
    tarabs = []
    for i, k in enumerate(offsets):
        o, d = divmod(k, 12)
        ratio = RATIOS[d] if just else 2 ** (d / 12)
        f = f32(2 ** o * base * ratio)
        fd = f32(f * f32(2 ** f32(f32(CENTS[i]) / f32(1200))))
        T = 6 * math.sqrt(300 / fd)
        w = TWO_PI * fd / rate
        target = f32(max(2, rate / fd - phase_delay(damping, w)))
        gain = f32(10 ** (-3 / (fd * T)))
        tarabs.append((k, fd, target, gain))
    strings = []
    for f in (open0, open1):
        period = f32(rate / f)
        max_bow = f32(max(f32(f32(0.1) * period), 3))
        bridge_damp = f32(math.exp(-TWO_PI * min(9000 * math.sqrt(f / 440), 0.45 * rate) / rate))
        nut_damp = f32(math.exp(-TWO_PI * min(0.45 * rate, 12000) / rate))
        omega = TWO_PI * f / rate
        dist = min(f32(f32(0.2) * period), max_bow)
        bridge_len = max(2.0, f32(dist - f32(phase_delay(bridge_damp, omega))))
        nut_len = max(2.0, f32(f32(period - dist) - f32(phase_delay(nut_damp, omega))))
        strings.append((f, max_bow, bridge_damp, nut_damp, bridge_len, nut_len, f32(dist / period)))
    return rate, damping, smoothing, tarabs, strings


# (host rate, a4, sa, thaat, intonation, size)
RETUNE_CASES = [
    (48000.0, 440.0, 2, 0, 0, 0),     # the worked example
    (48000.0, 440.0, 2, 10, 0, 0),    # default Chromatic: tarabs as Bilawal
    (48000.0, 440.0, 2, 11, 0, 0),    # Pentatonic reaches 28 semitones
    (48000.0, 440.0, 0, 0, 0, 1),     # Low Esraj Sa C: base on the G below
    (44100.0, 415.0, 7, 3, 1, 1),     # lowest open pitch, equal
    (96000.0, 466.0, 11, 8, 0, 0),
    (192000.0, 440.0, 5, 6, 1, 0),
]

for i, case in enumerate(RETUNE_CASES):
    rate, damping, smoothing, tarabs, strings = retune(*case)
    out("rt_case", i, *case, rate, damping, smoothing)
    for j, s in enumerate(strings):
        out("rt_string", i, j, *s)
    for j, t in enumerate(tarabs):
        out("rt_tarab", i, j, *t)

rate, damping, smoothing, tarabs, strings = retune(*RETUNE_CASES[0])
close(strings[0][0], 146.8324, 1e-4)
close(strings[1][0], 195.7765, 1e-4)
close(strings[0][1], 65.38, 0.01)
close(strings[1][1], 49.04, 0.01)
close(strings[0][2], 0.7116, 1e-4)
close(strings[0][3], 0.4559, 1e-4)
close(tarabs[0][1], 293.9193, 1e-3)
close(tarabs[0][2], 323.29, 0.01)
close(tarabs[0][3], 0.99613, 1e-5)
close(tarabs[12][1], 978.5999, 1e-3)
close(smoothing, 0.000208, 1e-6)
assert [t[0] for t in retune(*RETUNE_CASES[2])[3]] == [0, 2, 4, 7, 9, 12, 14, 16, 19, 21, 24, 26, 28]


# --- room reverb ---------------------------------------------------------------------------------

LINE_MS = [31.3, 37.9, 41.5, 47.3, 53.1, 59.7, 67.9, 73.1]
DIFF_MS = [4.77, 3.59, 5.31, 2.93]


def reverb_sizes(r):
    r = f32(r)
    per_ms = f32(r * f32(0.001))
    lines = [max(math.trunc(f32(per_ms * f32(2 * f32(m)))), -4) + 12 for m in LINE_MS]
    delays = [math.trunc(f32(f32(r * f32(m)) * f32(0.001))) for m in DIFF_MS]
    return lines, delays, [max(n, 2) + 6 for n in delays]


def set_room(r, room):
    r = f32(r)
    room = f32(room)
    t60 = max(f32(f32(f32(2.7) * room) + f32(0.8)), f32(0.1))
    scale = min(max(f32(f32(f32(1.3) * room) + f32(0.5)), f32(0.3)), f32(2.0))
    per_ms = f32(f32(0.001) * r)
    delays = [f32(f32(scale * f32(m)) * per_ms) for m in LINE_MS]
    gains = [f32(10.0 ** f32(f32(f32(-3.0) * d) / f32(t60 * r))) for d in delays]
    damping = f32(1 - f32(math.exp(f32(f32(f32(-TWO_PI) * f32(10575)) / r))))
    return t60, scale, delays, gains, damping


for r in [48000.0, 44100.0, 96000.0, 8000.0, 100.0]:
    lines, delays, buffers = reverb_sizes(r)
    out("rv_sizes", r, *lines, *delays, *buffers)
    for room in [0.0, 0.45, 1.0, 0.8]:
        t60, scale, dl, gains, damping = set_room(r, room)
        out("rv_room", r, room, t60, scale, damping, *dl, *gains)

lines, delays, buffers = reverb_sizes(48000.0)
assert lines == [3016, 3650, 3996, 4552, 5109, 5743, 6530, 7029], lines
assert delays == [228, 172, 254, 140] and buffers == [234, 178, 260, 146]
assert reverb_sizes(44100.0)[1] == [210, 158, 234, 129]
t60, scale, dl, gains, damping = set_room(48000.0, 0.0)
close(dl[0], 751.2, 1e-3)
close(dl[7], 1754.4, 1e-3)
close(gains[0], 0.8736, 1e-4)
close(gains[7], 0.72935, 1e-5)
t60, scale, dl, gains, damping = set_room(48000.0, 1.0)
close(dl[0], 2704.32, 1e-2)
close(dl[7], 6315.84, 1e-2)
close(gains[0], 0.89476, 1e-5)
close(gains[7], 0.77129, 1e-5)
close(damping, 0.74949, 1e-5)
close(set_room(44100.0, 0.5)[4], 0.77836, 1e-5)


class Reverb:
    def __init__(self, r, room):
        lines, delays, buffers = reverb_sizes(r)
        self.lines = [[0.0] * n for n in lines]
        self.lw = [0] * 8
        self.diff = [[0.0] * n for n in buffers]
        self.dw = [0] * 4
        self.dd = delays
        self.state = [0.0] * 8
        _, _, self.delay, self.gain, self.damping = set_room(r, room)

    def diffuse(self, k, x):
        buf = self.diff[k]
        rd = self.dw[k] - self.dd[k]
        if rd < 0:
            rd += len(buf)
        d = buf[rd]
        v = f32(x + f32(f32(0.6) * d))
        buf[self.dw[k]] = 0.0 if abs(v) < 1e-15 else v
        self.dw[k] = (self.dw[k] + 1) % len(buf)
        return f32(d - f32(f32(0.6) * v))

    def read(self, i, delay):
        buf = self.lines[i]
        n_size = len(buf)
        d = 2.0 if delay < 2 else min(delay, float(n_size - 3))
        n = math.trunc(d)
        t = f32(d - n)
        w = self.lw[i]
        at = lambda j: buf[j + n_size if j < 0 else j]
        a, b, c, e = at(w - n + 1), at(w - n), at(w - n - 1), at(w - n - 2)
        k1 = f32(f32(c - a) * f32(0.5))
        k2 = f32(f32(f32(a - f32(f32(2.5) * b)) + f32(f32(2.0) * c)) - f32(f32(0.5) * e))
        k3 = f32(f32(f32(1.5) * f32(b - c)) + f32(f32(e - a) * f32(0.5)))
        return f32(f32(f32(f32(f32(f32(k3 * t) + k2) * t) + k1) * t) + b)

    def process(self, left, right):
        dl = self.diffuse(1, self.diffuse(0, left))
        dr = self.diffuse(3, self.diffuse(2, right))
        y = []
        for i in range(8):
            a = self.read(i, self.delay[i])
            v = f32(self.state[i] + f32(self.damping * f32(a - self.state[i])))
            v = 0.0 if abs(v) < 1e-15 else v
            self.state[i] = v
            y.append(v)
        s = 0.0
        for j in range(8):
            s = f32(s + f32(self.gain[j] * y[j]))
        fb = f32(f32(-0.25) * s)
        for i in range(8):
            dry = f32(f32(0.5) * (dl if i % 2 == 0 else dr))
            self.lines[i][self.lw[i]] = f32(f32(dry + f32(self.gain[i] * y[i])) + fb)
            self.lw[i] = (self.lw[i] + 1) % len(self.lines[i])
        wl = f32(f32(0.5) * f32(f32(f32(y[0] - y[2]) + y[4]) - y[6]))
        wr = f32(f32(0.5) * f32(f32(f32(y[1] - y[3]) + y[5]) - y[7]))
        return wl, wr


# Impulse on the left, a later impulse on the right, at a low rate so the
# response comes round the lines several times.
rv = Reverb(8000.0, 0.45)
for step in range(1200):
    left = 1.0 if step == 0 else 0.0
    right = 0.5 if step == 7 else 0.0
    wl, wr = rv.process(left, right)
    if step % 10 == 0 or step < 40:
        out("rv_impulse", step, wl, wr)


# --- friction junction ------------------------------------------------------------------------------

MUS, MUD, VC = f32(0.8), f32(0.3), f32(0.1)


def xorshift(x):
    x ^= (x << 13) & 0xFFFFFFFF
    x ^= x >> 17
    x ^= (x << 5) & 0xFFFFFFFF
    return x


def junction(stuck, slip, threshold, rng, spread, dv, force, guide_stick, g, noise):
    dv, force, g, noise = f32(dv), f32(force), f32(g), f32(noise)
    spread, threshold, slip = f32(spread), f32(threshold), f32(slip)
    adv = abs(dv)

    def draw(rng):
        rng = xorshift(rng)
        r = f32(f32((rng >> 8) * 2.0 ** -23) - 1)
        return rng, max(f32(MUS * f32(1 + f32(spread * r))), MUD)

    if force <= 1e-6:
        stuck, slip, w, slipping = 0, adv, 0.0, True
    elif stuck == 1 and adv <= f32(threshold * force):
        w, slipping = dv, False
    else:
        d = f32(f32(VC + f32(force * MUD)) - adv)
        c = f32(f32(VC * f32(f32(force * MUD) - adv)) + f32(f32(f32(MUS - MUD) * force) * VC))
        disc = f32(f32(d * d) - f32(4 * c))
        v = f32(f32(f32(math.sqrt(disc)) - d) * f32(0.5)) if disc >= 0 else 0.0
        if disc < 0 or v <= 0:
            stuck, slip = 1, 0.0
            rng, threshold = draw(rng)
            w, slipping = dv, False
        else:
            stuck, slip = 0, v
            w = f32(dv - (v if dv >= 0 else -v))
            slipping = True
    if force > 1e-6 and g > 0:
        if guide_stick:
            w = f32(w + f32(f32(dv - w) * g))
            if g >= 1:
                stuck, slip, slipping = 1, 0.0, False
        else:
            lim = f32(force * MUD)
            c = min(max(dv, -lim), lim)
            w = f32(w + f32(f32(c - w) * g))
            if g >= 1:
                stuck, slip, slipping = 0, abs(f32(dv - c)), True
    if slipping:
        w = f32(w + f32(noise * slip))
    return w, stuck, slip, threshold, rng


# (name, stuck, slipVelocity, threshold, rngState, spread, dv, force, guideStick, g, noise)
JUNCTION_CASES = [
    ("stick", 1, 0.0, 0.8, 24301, 0.25, 0.5, 1.0, 0, 0.0, 0.3),
    ("stick_negative", 1, 0.0, 0.8, 24301, 0.25, -0.79, 1.0, 0, 0.0, 0.3),
    ("breakaway", 1, 0.0, 0.8, 24301, 0.25, 1.2, 1.0, 0, 0.0, 0.0),
    ("breakaway_noise", 1, 0.0, 0.8, 24301, 0.25, 1.2, 1.0, 0, 0.0, 0.2),
    ("breakaway_negative", 1, 0.0, 0.8, 24301, 0.25, -1.5, 0.5, 0, 0.0, -0.1),
    ("keeps_slipping", 0, 0.3, 0.8, 24301, 0.25, 0.7, 1.0, 0, 0.0, 0.0),
    ("keeps_sticking", 1, 0.0, 0.8, 24301, 0.25, 0.7, 1.0, 0, 0.0, 0.0),
    ("recaptured", 0, 0.3, 0.8, 24301, 0.25, 0.6, 1.0, 0, 0.0, 0.5),
    ("no_solution_redraws", 1, 0.0, 0.5, 24301, 0.25, 0.6, 1.0, 0, 0.0, 0.0),
    ("no_solution_spread0", 1, 0.0, 0.5, 32220, 0.0, 0.6, 1.0, 0, 0.0, 0.0),
    ("no_solution_floor", 1, 0.0, 0.5, 22222, 3.0, 0.6, 1.0, 0, 0.0, 0.0),
    ("bow_off", 1, 0.0, 0.8, 24301, 0.25, -0.4, 0.0, 1, 1.0, 0.5),
    ("bow_off_tiny", 0, 0.0, 0.8, 24301, 0.25, 0.25, 1e-7, 0, 0.0, 1.0),
    ("guide_stick_full", 0, 0.5, 0.8, 24301, 0.25, 1.2, 1.0, 1, 1.0, 0.4),
    ("guide_slip_full", 1, 0.0, 0.8, 24301, 0.25, 0.5, 1.0, 0, 1.0, 0.1),
    ("guide_slip_full_neg", 1, 0.0, 0.8, 24301, 0.25, -2.0, 2.0, 0, 1.0, 0.0),
    ("guide_slip_inside", 1, 0.0, 0.8, 24301, 0.25, 0.2, 1.0, 0, 1.0, 0.3),
    ("guide_half_on_slip", 1, 0.0, 0.8, 24301, 0.25, 1.2, 1.0, 1, 0.5, 0.2),
    ("guide_half_on_stick", 1, 0.0, 0.8, 24301, 0.25, 0.5, 1.0, 0, 0.5, 0.2),
]

for case in JUNCTION_CASES:
    name, rest = case[0], case[1:]
    w, stuck, slip, threshold, rng = junction(*rest)
    out("junction_" + name, *rest, w, stuck, slip, threshold, rng)
