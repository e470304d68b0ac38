#!/usr/bin/env python3
"""Writes resources/factory.json, the fourteen factory presets.

The text is indented by one space per level, one key per line, ": " after
each key, LF line ends and a final line break. Choice indices are written as
integers, continuous values as numbers with a fraction.
"""
import json
import os
import sys

# (name, category, description, params in file order)
PRESETS = [
    ("Concert", "Classic",
     "An esraj in D (main string G3, Sa string D3), every fret playable, "
     "the tarabs tuned to Bilawal. Mod wheel adds vibrato.",
     []),
    ("Mod Wheel Bow", "Classic",
     "The mod wheel is the bow: push it to bow louder, pull it back to fade. "
     "Velocity only for the first bite.",
     [("breath", 1)]),
    ("Expression Bow", "Classic",
     "An expression pedal (CC11) is the bow.",
     [("breath", 3)]),
    ("Yaman", "Raga",
     "Kalyan thaat (tivra Ma): melody and tarabs. Other notes snap to the raga.",
     [("thaat", 1), ("glide", 200.0)]),
    ("Bhairavi", "Raga",
     "Bhairavi thaat (all komal): melody and tarabs, long meend.",
     [("thaat", 8), ("glide", 220.0)]),
    ("Kafi", "Raga",
     "Kafi thaat (komal Ga and Ni): melody and tarabs.",
     [("thaat", 6), ("glide", 180.0)]),
    ("Bhairav", "Raga",
     "Bhairav thaat (komal Re and Dha): melody and tarabs, a morning colour.",
     [("thaat", 3), ("glide", 200.0)]),
    ("Halo", "Character",
     "The tarabs turned right up: every note leaves a ringing halo.",
     [("tarab", 1.0), ("reverb", 0.3)]),
    ("Dry Strings", "Character",
     "No tarabs: just the bowed string and its skin.",
     [("tarab", 0.0)]),
    ("Silken", "Character",
     "A light bow and little rosin: soft, airy, close to the voice.",
     [("tone", -0.6), ("air", 0.25), ("chiff", 0.05)]),
    ("Pressed", "Character",
     "A heavy bow: nasal, edgy and loud, with a strong bite.",
     [("tone", 0.6), ("air", 0.6), ("chiff", 0.5)]),
    ("Low Esraj", "Classic",
     "A fourth lower (Sa A3): darker and calmer.",
     [("size", 1), ("reverb", 0.3)]),
    ("Close and Dry", "Room",
     "No room at all, for your own reverb.",
     [("reverb", 0.0)]),
    ("Concert Hall", "Room",
     "A long, open space.",
     [("reverb", 0.45), ("room", 0.9)]),
]


def document():
    return {"presets": [
        {"name": name, "category": category, "tags": [],
         "description": description, "params": dict(params)}
        for name, category, description, params in PRESETS
    ]}


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resources", "factory.json")
    text = json.dumps(document(), indent=1, ensure_ascii=False) + "\n"
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    print(f"{out}: {len(text.encode('utf-8'))} bytes")


if __name__ == "__main__":
    main()
