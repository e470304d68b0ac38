#!/usr/bin/env python3
"""Reference values for the engine's event handling, voice envelopes and
output stage, written from the instrument's design notes without looking at
the C++ code. Run it to regenerate performance_oracle.txt:

    python3 performance_oracle.py > performance_oracle.txt

Each output line is a key followed by numbers. Single-precision arithmetic is
emulated where the engine works in float and the test compares bit for bit.
"""

import math
import struct


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def out(key, *values):
    print(key, " ".join(repr(float(v)) for v in values))


# --- soft clip ---------------------------------------------------------------

def soft_clip(v):
    v = f32(v)
    k = f32(1.0 - f32(0.8))
    a = abs(v)
    if a <= f32(0.8):
        return v
    t = f32(f32(a - f32(0.8)) / k)
    r = f32(f32(0.8) + f32(f32(k * t) / f32(1.0 + t)))
    return r if v > 0 else -r


for x in [0.0, 0.5, -0.5, 0.8, -0.8, 0.80001, 0.9, 1.0, -1.0, 2.0, -2.0, 10.0, 1e6, -1e6, 1e30]:
    out("softclip", x, soft_clip(x))


# --- velocity curve ----------------------------------------------------------

for byte in [1, 32, 64, 100, 127]:
    for curve in [-1.0, -0.5, 0.0, 0.5, 1.0]:
        v = byte / 127.0
        out("velcurve", byte, curve, min(v, 1.0) ** (2.0 ** (-curve)))


# --- bow-pressure targets ----------------------------------------------------
# (source, velocity byte, mod wheel, breath, expression, pressure bytes) with
# curve 0 and a new stroke, so the stroke velocity is byte / 127.

def pressure_target(source, vel, c):
    if source == 0:
        return (0.05 + 0.55 * vel) * (0.25 + 0.75 * c[3])
    return 0.66 * c[source]


for source, vbyte, cc in [
    (0, 100, (0, 0, 127, 0)),
    (0, 100, (0, 0, 0, 0)),
    (0, 127, (0, 0, 64, 0)),
    (0, 1, (0, 0, 127, 0)),
    (1, 100, (90, 20, 30, 40)),
    (2, 100, (90, 20, 30, 40)),
    (3, 100, (90, 20, 30, 40)),
    (4, 100, (90, 20, 30, 40)),
    (1, 100, (127, 0, 0, 0)),
]:
    c = [0.0] + [b / 127.0 for b in cc]
    out("pressure", source, vbyte, *cc, pressure_target(source, vbyte / 127.0, c))


# --- pitch bend ----------------------------------------------------------------

for lsb, msb in [(0, 0), (0, 64), (127, 127), (0, 96), (0, 32), (1, 64)]:
    b = ((msb * 128 + lsb) - 8192) / 8192.0
    out("bend", lsb, msb, max(-1.0, min(1.0, b)))


# --- engine noise source ---------------------------------------------------------

def xorshift(x):
    x ^= (x << 13) & 0xFFFFFFFF
    x ^= x >> 17
    x ^= (x << 5) & 0xFFFFFFFF
    return x & 0xFFFFFFFF


state = 59296
draws = []
for _ in range(16):
    state = xorshift(state)
    draws.append((state >> 8) * 2.0 ** -24 * 2.0 - 1.0)
out("noise", *draws)

# State after a number of draws: each voice tick with no bow change draws 7.
for count in [7 * 100, 14 * 100]:
    s = 59296
    for _ in range(count):
        s = xorshift(s)
    out("noisestate", count, s)


# --- DC blocker -------------------------------------------------------------------
# Unit step in; d = (y - x1) + 0.9995 y1.

x1 = y1 = 0.0
resp = []
for i in range(2001):
    d = f32(f32(1.0 - x1) + f32(f32(0.9995) * y1))
    x1, y1 = 1.0, d
    resp.append(d)
out("dcstep", resp[0], resp[1], resp[10], resp[1000], resp[2000])


# --- pressure envelope ----------------------------------------------------------------
# Host 48 kHz, voice at 96 kHz. A new stroke at velocity byte 100 (curve 0,
# expression 1), then a note-off after `on` ticks. The voice keeps these
# states in single precision, and a float smoother settles a little short of
# its target, so every step is rounded to float here as it is there.

rate = 96000.0
dt = 1.0 / rate
dt32 = f32(dt)


def attack_tau(attack, vel, chiff):
    return f32(f32(f32(f32(0.06) * f32(attack)) * f32(f32(1.3) - f32(f32(0.6) * vel)))
               * f32(2.0 ** f32(1.0 - f32(2.0 * f32(chiff)))))


def envelope(ticks, on, attack, release, chiff, vel, target, cap=None):
    """Pressure after each tick, and the tick on which the bow travel (a
    whole bow at pressure 1 lasts 3 s) is used up."""
    vel = f32(vel)
    target = f32(target)
    stage = p = 0.0
    travel = 1.0
    change = None
    trace = []
    for i in range(ticks):
        tgt = target if i < on else 0.0
        if tgt > p:
            tau = attack_tau(attack, vel, chiff)
        else:
            tau = f32(f32(0.05) * f32(release))
        if cap is not None and tgt > 0:
            tau = min(tau, f32(cap))
        k = f32(math.exp(f32(f32(-2.0 * dt32) / tau)))
        stage = f32(stage + f32(f32(tgt - stage) * f32(1.0 - k)))
        p = f32(p + f32(f32(stage - p) * f32(1.0 - k)))
        travel = f32(travel - f32(f32(dt32 * p) / f32(3.0)))
        if change is None and travel <= 0.0:
            change = i + 1
        trace.append(p)
    return trace, change


vel = 100 / 127.0

# Mod wheel at 127 drives the bow (target 0.66 x 127/127): the slow attack
# is shortened to 50 ms, and the first automatic bow change comes when the
# travel is used up.
tr, change = envelope(600000, 600000, 4.0, 1.0, 0.2, vel, 0.66, cap=0.05)
out("envelopecap", 4.0, 0.66, tr[479], tr[2399], tr[9599])
out("autobow", 0.66, change)

target = (0.05 + 0.55 * vel) * 1.0
for attack, release, chiff in [(1.0, 1.0, 0.2), (0.25, 4.0, 0.0), (4.0, 0.25, 1.0)]:
    tr, _ = envelope(19200, 9600, attack, release, chiff, vel, target)
    out("envelope", attack, release, chiff, target, tr[479], tr[2399], tr[9599], tr[9600 + 479], tr[9600 + 4799])


# --- glide and snap ----------------------------------------------------------------------
# Legato from D3 (146.8324 Hz, Just Sa) to E3 (9/8 above) on the lower string.

f_from = 440.0 * 2.0 ** ((50 - 69) / 12.0)
f_to = f_from * 9.0 / 8.0
for glide in [150.0, 1.0, 30.0]:
    tg = max(0.001 * glide, 0.002)
    c = 1.0 - math.exp(-3.0 * dt / tg)
    ticks = [int(round(tg * rate)), int(round(0.5 * tg * rate))]
    vals = []
    for n in ticks:
        vals.append(math.log(f_to) + (math.log(f_from) - math.log(f_to)) * (1.0 - c) ** n)
    out("glide", glide, f_from, f_to, ticks[0], vals[0], ticks[1], vals[1])

snap = 199.99998
c = min(3.0 * snap * dt, 1.0)
n95 = math.ceil(math.log(0.05) / math.log(1.0 - c))
out("snap", c, n95)


# --- bow change -----------------------------------------------------------------------
# The ramp runs from 1 to -1 in steps of dt / 0.015 (float); the direction
# flips on the tick the ramp first reaches 0 or below; the change ends on the
# tick it reaches -1 or below.

step = f32(f32(f32(1.0) / f32(rate)) / f32(0.015))
ramp = f32(1.0)
flip = end = None
for i in range(1, 10000):
    old = ramp
    ramp = f32(old - step)
    if old > 0 and ramp <= 0 and flip is None:
        flip = i
    if ramp <= -1.0:
        end = i
        break
out("bowchange", flip, end)


# --- onset scratch on a quiet string --------------------------------------------------------

for chiff, byte in [(0.2, 100), (1.0, 127), (0.5, 20)]:
    v = byte / 127.0
    out("scratch", chiff, byte, chiff * (0.4 + 0.6 * v))


# --- playable pitches ----------------------------------------------------------------------
# Sa D, Chromatic, a4 440. Esraj plays 50..81, Low Esraj 45..76.

ratios = [1, 16 / 15, 9 / 8, 6 / 5, 5 / 4, 4 / 3, 45 / 32, 3 / 2, 8 / 5, 5 / 3, 9 / 5, 15 / 8]


def pitch(n, just, pc=2, a4=440.0):
    d = (n - pc) % 12
    if just:
        return a4 * 2.0 ** (((n - d) - 69) / 12.0) * ratios[d]
    return a4 * 2.0 ** ((n - 69) / 12.0)


for low in [0, 1]:
    notes = [45, 48, 52, 57, 61, 66, 71, 76] if low else [50, 53, 57, 62, 66, 71, 76, 81]
    for just in [1, 0]:
        for n in notes:
            out("pitch", low, just, n, pitch(n, just))


# --- open-string damping of a released string ------------------------------------------
# The lower string, Sa D Just (open pitch = the lowest playable pitch,
# rounded to float), at a voice rate of 96 kHz.

open_low = f32(pitch(50, True))
limit = 0.45 * rate
out("releasedamping", open_low,
    f32(math.exp(-2 * math.pi * min(limit, 9000 * math.sqrt(open_low / 440.0)) / rate)),
    f32(math.exp(-2 * math.pi * min(limit, 12000.0) / rate)))


# --- body ------------------------------------------------------------------------------------
# Unit impulse into the body at a voice rate of 96 kHz: nine two-pole modes,
# the direct path through an 8988 Hz one-pole high-pass at -18.7 dB, the
# 450 Hz cookbook high-pass (Q 1/sqrt 2) and the 12 kHz one-pole low-pass.

body_table = [(154, 10, -37.6), (1062, 9, -14.6), (1064, 10, 0.4), (1342, 10, -1.5), (1341, 9.7, -14.9),
              (2933, 9.1, -11.0), (678, 2.4, -31.5), (2149, 10, -6.5), (3698, 10, -7.9)]
modes = []
for freq, q, gain in body_table:
    f = min(freq, 0.45 * rate)
    w = 2 * math.pi * f / rate
    r = math.exp(-w / (2 * q))
    g = 10 ** (gain / 20)
    modes.append([0.5 * (1 - r * r) * g, 2 * r * math.cos(w), -r * r, 0.0, 0.0, 0.0, 0.0])

direct_p = math.exp(-2 * math.pi * 8988 / rate)
w = 2 * math.pi * 450 / rate
alpha = math.sin(w) / math.sqrt(2)
a0 = 1 + alpha
hb0 = (1 + math.cos(w)) / 2 / a0
hb1 = -(1 + math.cos(w)) / a0
ha1 = -2 * math.cos(w) / a0
ha2 = (1 - alpha) / a0
lp_c = math.exp(-2 * math.pi * 12000 / rate)

direct_state = direct_last = 0.0
hx1 = hx2 = hy1 = hy2 = 0.0
lp = 0.0
response = []
for n in range(2001):
    x = 1.0 if n == 0 else 0.0
    body = 0.0
    for m in modes:
        b0, a1, a2, x1, x2, y1, y2 = m
        y = b0 * (x - x2) + a1 * y1 + a2 * y2
        m[3], m[4], m[5], m[6] = x, x1, y, y1
        body += y
    direct_state = direct_p * (direct_state + x - direct_last)
    direct_last = x
    body += 0.11614484 * direct_state
    z = hb0 * body + hb1 * hx1 + hb0 * hx2 - ha1 * hy1 - ha2 * hy2
    hx2, hx1, hy2, hy1 = hx1, body, hy1, z
    lp = (1 - lp_c) * z + lp_c * lp
    response.append(lp)

picks = [0, 1, 2, 5, 10, 50, 200, 1000, 2000]
out("body", *[v for n in picks for v in (n, response[n])])
