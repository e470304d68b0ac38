#!/usr/bin/env python3
"""Expected parameter texts, skews and the default saved state, computed from
the instrument's written rules without any of its code. Writes expected.txt.

Single-precision steps are emulated by rounding every intermediate result to
float32; the product or quotient of two float32 values is exact in double
before that rounding, so the emulation is exact."""
import math
import struct

def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]

def f32_bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]

def round_half_even(x):
    return int(round(x))  # Python rounds floats half to even

def round_half_away(x):
    return math.copysign(math.floor(abs(x) + 0.5), x)

def percent(v):
    return "%d %%" % round_half_even(f32(f32(v) * 100.0))

def fixed(d, suffix):
    def form(v):
        scale = f32(10.0 ** d)
        x = f32(f32(v) * scale)
        r = f32(round_half_away(x) / scale)
        r = r + 0.0
        return ("%." + str(d) + "f") % r + suffix
    return form

def glide(v):
    v = f32(v)
    return "Off" if v < 0.5 else "%d ms" % round_half_even(v)

def factor(v):
    return "%.2fx" % f32(v)

def bend(v):
    return "%d st" % round_half_even(f32(v))

FORMS = {
    "percent": percent,
    "fixed2": fixed(2, ""),
    "fixed1dB": fixed(1, " dB"),
    "fixed1Hz": fixed(1, " Hz"),
    "fixed2Hz": fixed(2, " Hz"),
    "fixed2s": fixed(2, " s"),
    "glide": glide,
    "attack": factor,
    "release": factor,
    "bend": bend,
}

# Text rule cases: the rules' own edge cases and a few more.
CASES = [
    ("percent", [0.5, 0.125, 0.375, 0.015, 0.005, 0.0, 1.0, 0.6, 0.255, 0.994, 0.995]),
    ("fixed2", [0.125, -0.005, -0.001, 0.0, -1.0, 1.0, 0.335, -0.125, 0.004999]),
    ("fixed1dB", [-0.04, -0.05, 0.0, 12.0, -24.0, 0.25, -0.25, 3.45]),
    ("fixed1Hz", [440.0, 415.0, 466.0, 440.05, 439.96]),
    ("fixed2Hz", [5.5, 3.0, 8.0, 5.555]),
    ("fixed2s", [0.3, 0.0, 2.0, 1.005]),
    ("glide", [0.4, 0.5, 1.5, 2.5, 150.0, 0.0, 600.0, 0.49999997]),
    ("attack", [1.0, 0.25, 4.0, 0.125, 1.005, 2.675]),
    ("bend", [2.0, 2.5, 12.0, 0.0, 3.5, 0.4]),
]

# id, name, kind, start, end, step, centre (or None), default, form / choices
PARAMS = [
    ("air", "Rosin", 0, 1, 0.01, None, 0.5, "percent"),
    ("tone", "Tone", -1, 1, 0.01, None, 0.0, "fixed2"),
    ("vibrato", "Vibrato", 0, 1, 0.01, None, 0.15, "percent"),
    ("reverb", "Reverb", 0, 1, 0.01, None, 0.25, "percent"),
    ("sa", "Sa", None, None, None, None, 2, ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]),
    ("thaat", "Thaat", None, None, None, None, 10, ["Bilawal", "Kalyan", "Khamaj", "Bhairav", "Poorvi", "Marwa",
                                                     "Kafi", "Asavari", "Bhairavi", "Todi", "Chromatic", "Pentatonic"]),
    ("intonation", "Intonation", None, None, None, None, 0, ["Just", "Equal"]),
    ("off_notes", "Off-raga Notes", None, None, None, None, 0, ["Snap", "Mute"]),
    ("size", "Instrument", None, None, None, None, 0, ["Esraj", "Low Esraj"]),
    ("breath", "Bow Control", None, None, None, None, 0, ["Velocity", "Mod Wheel", "Breath (CC2)",
                                                          "Expression (CC11)", "Aftertouch"]),
    ("a4", "A4 Tuning", 415, 466, 0.1, None, 440.0, "fixed1Hz"),
    ("glide", "Glide", 0, 600, 1, 60, 150.0, "glide"),
    ("attack", "Attack", 0.25, 4, 0.01, 1, 1.0, "attack"),
    ("release", "Release", 0.25, 4, 0.01, 1, 1.0, "release"),
    ("chiff", "Scratch", 0, 1, 0.01, None, 0.2, "percent"),
    ("vib_rate", "Vibrato Rate", 3, 8, 0.01, None, 5.5, "fixed2Hz"),
    ("vib_delay", "Vibrato Delay", 0, 2, 0.01, None, 0.3, "fixed2s"),
    ("vel_curve", "Velocity Curve", -1, 1, 0.01, None, 0.0, "fixed2"),
    ("bend_range", "Bend Range", 0, 12, 1, None, 2.0, "bend"),
    ("volume", "Volume", -24, 12, 0.1, None, 0.0, "fixed1dB"),
    ("room", "Room Size", 0, 1, 0.01, None, 0.45, "percent"),
    ("eq_low", "Bass EQ", -12, 12, 0.1, None, 0.0, "fixed1dB"),
    ("eq_high", "Treble EQ", -12, 12, 0.1, None, 0.0, "fixed1dB"),
    ("tarab", "Tarab", 0, 1, 0.01, None, 0.6, "percent"),
    ("bowing", "Bowing", 0, 1, 0.01, None, 0.3, "percent"),
]

def skew_for_centre(start, end, centre):
    # ln 0.5 over the single-precision log of the centre's proportion
    proportion = f32(f32(centre - start) / f32(end - start))
    return f32(f32(math.log(0.5)) / f32(math.log(proportion)))

def applied(start, end, step, centre, v):
    """A value after it went through the host's normalised form and back,
    as a preset or the host sets it: snapped to the step, then mapped to
    0..1 (with the skew) and back, then snapped again, all in float32."""
    start, end, step = f32(start), f32(end), f32(step)
    skew = 1.0 if centre is None else skew_for_centre(start, end, centre)
    def snap(x):
        x = f32(start + f32(step * math.floor(f32(f32(x - start) / step) + 0.5)))
        return start if x <= start else end if x >= end else x
    def to01(x):
        p = min(1.0, max(0.0, f32(f32(x - start) / f32(end - start))))
        return p if skew == 1.0 else f32(p ** skew)
    def from01(p):
        if skew != 1.0 and p > 0:
            p = f32(math.exp(f32(f32(math.log(p)) / skew)))
        return f32(start + f32(f32(end - start) * p))
    return snap(from01(to01(snap(f32(v)))))

def serialise_double(x):
    """How the saved state writes a number: integral values with one decimal,
    others with a number of decimals set by magnitude, trailing zeros cut."""
    a = abs(x)
    if float(int(x)) == x:
        return "%.1f" % x
    if a < 1.0:
        places = 16 if a >= 0.1 else 17 if a >= 0.01 else 18 if a >= 1e-3 else 19 if a >= 1e-4 else 20
    elif a < 10: places = 15
    elif a < 100: places = 14
    elif a < 1000: places = 13
    elif a < 1e4: places = 12
    elif a < 1e5: places = 11
    else: places = 10
    text = ("%." + str(places) + "f") % x
    text = text.rstrip("0")
    if text.endswith("."):
        text += "0"
    return text

def main():
    out = []
    for form, values in CASES:
        for v in values:
            out.append("text\t%s\t%.9g\t%s" % (form, f32(v), FORMS[form](v)))
    for i, (pid, name, start, end, step, centre, default, form) in enumerate(PARAMS):
        if isinstance(form, list):
            out.append("choice\t%d\t%s\t%s\t%d\t%s" % (i, pid, name, default, "|".join(form)))
        else:
            skew = 1.0 if centre is None else skew_for_centre(start, end, centre)
            out.append("float\t%d\t%s\t%s\t%.9g\t%.9g\t%.9g\t0x%08X\t%.9g\t%s\t%.9g" % (
                i, pid, name, f32(start), f32(end), f32(step), f32_bits(skew), f32(default), FORMS[form](default),
                applied(start, end, step, centre, default)))
    # The state a processor writes before anything changed it.
    attrs = 'uiScale="%s" showKeys="1" preset="factory/Concert" presetDirty="0"' % serialise_double(f32(0.8))
    def current(p):
        pid, _, start, end, step, centre, default, form = p
        return float(default) if isinstance(form, list) else applied(start, end, step, centre, default)
    children = "".join('<PARAM id="%s" value="%s"/>' % (p[0], serialise_double(current(p)))
                       for p in sorted(PARAMS, key=lambda p: p[0].encode()))
    xml = '<?xml version="1.0" encoding="UTF-8"?> <MorvintEsraj %s>%s</MorvintEsraj>' % (attrs, children)
    out.append("state\t" + xml)
    with open(__file__.replace("expected.py", "expected.txt"), "w") as f:
        f.write("\n".join(out) + "\n")

main()
