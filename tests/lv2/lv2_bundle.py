#!/usr/bin/env python3
"""The built LV2 bundle as real LV2 tools see it.

lv2ls finds the instrument under its absolute URI, lv2info shows its MIDI
(atom) input and two audio outputs, the 25 parameters are declared in the
bundle's Turtle (JUCE writes them as patch:writable properties, not ports),
and every .ttl file passes sord_validate against the LV2 schemas of lv2-dev,
apart from the few errors JUCE's own Turtle writer makes, listed below.

usage: lv2_bundle.py BUNDLE URI LV2LS LV2INFO SORDI SORD_VALIDATE
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

LV2 = "http://lv2plug.in/ns/lv2core#"
ATOM = "http://lv2plug.in/ns/ext/atom#"
MIDI = "http://lv2plug.in/ns/ext/midi#"
PATCH = "http://lv2plug.in/ns/ext/patch#"
RDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#"
RDFS = "http://www.w3.org/2000/01/rdf-schema#"

# id, name, minimum, maximum, default, choices (None for float parameters).
PARAMETERS = [
    ("air", "Rosin", 0, 1, 0.5, None),
    ("tone", "Tone", -1, 1, 0, None),
    ("vibrato", "Vibrato", 0, 1, 0.15, None),
    ("reverb", "Reverb", 0, 1, 0.25, None),
    ("sa", "Sa", 0, 11, 2, ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]),
    ("thaat", "Thaat", 0, 11, 10, ["Bilawal", "Kalyan", "Khamaj", "Bhairav", "Poorvi", "Marwa", "Kafi",
                                   "Asavari", "Bhairavi", "Todi", "Chromatic", "Pentatonic"]),
    ("intonation", "Intonation", 0, 1, 0, ["Just", "Equal"]),
    ("off_notes", "Off-raga Notes", 0, 1, 0, ["Snap", "Mute"]),
    ("size", "Instrument", 0, 1, 0, ["Esraj", "Low Esraj"]),
    ("breath", "Bow Control", 0, 4, 0, ["Velocity", "Mod Wheel", "Breath (CC2)", "Expression (CC11)",
                                        "Aftertouch"]),
    ("a4", "A4 Tuning", 415, 466, 440, None),
    ("glide", "Glide", 0, 600, 150, None),
    ("attack", "Attack", 0.25, 4, 1, None),
    ("release", "Release", 0.25, 4, 1, None),
    ("chiff", "Scratch", 0, 1, 0.2, None),
    ("vib_rate", "Vibrato Rate", 3, 8, 5.5, None),
    ("vib_delay", "Vibrato Delay", 0, 2, 0.3, None),
    ("vel_curve", "Velocity Curve", -1, 1, 0, None),
    ("bend_range", "Bend Range", 0, 12, 2, None),
    ("volume", "Volume", -24, 12, 0, None),
    ("room", "Room Size", 0, 1, 0.45, None),
    ("eq_low", "Bass EQ", -12, 12, 0, None),
    ("eq_high", "Treble EQ", -12, 12, 0, None),
    ("tarab", "Tarab", 0, 1, 0.6, None),
    ("bowing", "Bowing", 0, 1, 0.3, None),
]
CHOICE_IDS = [p[0] for p in PARAMETERS if p[5] is not None]


def known_juce_errors(uri):
    """sord_validate errors that JUCE's LV2 Turtle writer (juce_LV2_Client.cpp
    in juce_audio_plugin_client) always produces, whatever the plug-in: each is
    (message, subject pattern, predicate, object), matched in full."""
    ui = re.escape(uri + ":UI")
    choice = "(" + "|".join(re.escape(uri + ":" + c) for c in CHOICE_IDS) + ")"
    return [
        # JUCE puts doap:maintainer and doap:release on the plug-in but never
        # types it doap:Project, the domain of both properties.
        ("Subject not in domain <http://usefulinc.com/ns/doap#Project>", re.escape(uri),
         "http://usefulinc.com/ns/doap#maintainer", r"b\d+"),
        ("Subject not in domain <http://usefulinc.com/ns/doap#Project>", re.escape(uri),
         "http://usefulinc.com/ns/doap#release", r"b\d+"),
        # JUCE's ui.ttl always lists the feature ui:noUserResize as extension data ...
        ("Object not in range <http://lv2plug.in/ns/lv2core#ExtensionData>", ui,
         LV2 + "extensionData", re.escape("http://lv2plug.in/ns/extensions/ui#noUserResize")),
        # ... and the extension data opts:interface as an optional feature.
        ("Object not in range <http://lv2plug.in/ns/lv2core#Feature>", ui,
         LV2 + "optionalFeature", re.escape("http://lv2plug.in/ns/ext/options#interface")),
        # JUCE marks choice parameters with lv2:portProperty lv2:enumeration,
        # a property whose domain is lv2:Port, while it declares parameters as
        # lv2:Parameter properties.
        ("Subject not in domain <http://lv2plug.in/ns/lv2core#Port>", choice,
         LV2 + "portProperty", re.escape(LV2 + "enumeration")),
        # JUCE stores the program number of its presets in manifest.ttl under
        # "<URI>:Program", a state key that no vocabulary defines.
        ("Use of undefined property", r"b\d+", re.escape(uri + ":Program"), r"\d+"),
        ("Property <%s:Program> has no label" % uri, r"b\d+", re.escape(uri + ":Program"), r"\d+"),
    ]


failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def run(args, env=None, timeout=60):
    proc = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          timeout=timeout)
    return proc.returncode, proc.stdout, proc.stderr


def require_tool(path, package):
    if not path or path.endswith("-NOTFOUND") or shutil.which(path) is None:
        print("FAIL: tool %s is missing: install the Debian package %s (scripts/setup.sh)" % (path, package))
        sys.exit(1)


# N-Triples as sordi writes them: IRIs, blank nodes and literals.
TERM = r'(<[^>]*>|_:\S+|"(?:[^"\\]|\\.)*"(?:\^\^<[^>]*>|@[\w-]+)?)'
TRIPLE = re.compile(r"^%s %s %s \.$" % (TERM, TERM, TERM))


def term_value(term):
    if term.startswith("<"):
        return term[1:-1]
    if term.startswith('"'):
        body = term[1:term.rindex('"')]
        return re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), body)
    return term


def load_triples(sordi, ttl_path):
    url = "file://" + urllib.parse.quote(os.path.abspath(ttl_path))
    rc, out, err = run([sordi, "-i", "turtle", "-o", "ntriples", url])
    if rc != 0:
        fail("sordi cannot read %s: %s" % (ttl_path, err.strip()))
        return []
    triples = []
    for line in out.splitlines():
        if not line.strip():
            continue
        m = TRIPLE.match(line)
        if not m:
            fail("unparsed sordi line in %s: %s" % (ttl_path, line))
            continue
        triples.append(tuple(m.groups()))
    return triples


def check_lv2ls(lv2ls, lv2_path, uri):
    rc, out, err = run([lv2ls], env=dict(os.environ, LV2_PATH=lv2_path))
    listed = out.split()
    if rc != 0 or listed != [uri]:
        fail("lv2ls with LV2_PATH=%s should list only %s; it printed %r (exit %d) %s"
             % (lv2_path, uri, out, rc, err.strip()))
    else:
        print("ok: lv2ls lists %s" % uri)


def check_lv2info(lv2info, lv2_path, uri):
    rc, out, err = run([lv2info, uri], env=dict(os.environ, LV2_PATH=lv2_path))
    if rc != 0:
        fail("lv2info %s failed (exit %d): %s" % (uri, rc, err.strip()))
        return
    if not re.search(r"^\s*Name:\s+Brevalune Esraj\s*$", out, re.M):
        fail("lv2info shows no name \"Brevalune Esraj\"")
    if not re.search(r"^\s*Class:\s+Instrument Plugin\s*$", out, re.M):
        fail("lv2info does not class the plug-in as an Instrument Plugin")

    ports = []
    for block in re.split(r"\n\s*Port \d+:\n", out)[1:]:
        types = set(re.findall(r"http://lv2plug\.in/ns/\S+#(\w+Port)\b", block.split("Symbol:")[0]))
        symbol = re.search(r"Symbol:\s+(\S+)", block)
        ports.append((types, symbol.group(1) if symbol else "?"))
    audio_out = [s for t, s in ports if {"AudioPort", "OutputPort"} <= t]
    audio_in = [s for t, s in ports if {"AudioPort", "InputPort"} <= t]
    atom_in = [s for t, s in ports if {"AtomPort", "InputPort"} <= t]
    if len(audio_out) != 2:
        fail("lv2info should show two audio outputs, it shows %r" % audio_out)
    if audio_in:
        fail("an instrument has no audio inputs; lv2info shows %r" % audio_in)
    if len(atom_in) != 1:
        fail("lv2info should show one atom input for MIDI, it shows %r" % atom_in)
    if len(audio_out) == 2 and len(atom_in) == 1 and not audio_in:
        print("ok: lv2info shows atom input %s and audio outputs %s" % (atom_in[0], ", ".join(audio_out)))
    return atom_in[0] if len(atom_in) == 1 else None


def check_dsp_ttl(sordi, bundle, uri, atom_symbol):
    triples = load_triples(sordi, os.path.join(bundle, "dsp.ttl"))
    plugin = "<%s>" % uri

    def objects(subject, predicate):
        return [o for s, p, o in triples if s == subject and p == "<%s>" % predicate]

    # The MIDI input: the atom input port must accept MIDI events.
    atom_inputs = [port for port in objects(plugin, LV2 + "port")
                   if {"<%s>" % (ATOM + "AtomPort"), "<%s>" % (LV2 + "InputPort")} <= set(objects(port, RDF + "type"))]
    symbols = [term_value(o) for port in atom_inputs for o in objects(port, LV2 + "symbol")]
    supports = [term_value(o) for port in atom_inputs for o in objects(port, ATOM + "supports")]
    if len(atom_inputs) != 1 or MIDI + "MidiEvent" not in supports:
        fail("dsp.ttl should declare one atom input port with atom:supports midi:MidiEvent; "
             "atom inputs %r support %r" % (symbols, supports))
    elif atom_symbol is not None and symbols != [atom_symbol]:
        fail("lv2info's atom input %s is not dsp.ttl's %r" % (atom_symbol, symbols))
    else:
        print("ok: atom input port %s supports midi:MidiEvent" % symbols[0])

    # The maker, whose website and e-mail hosts show as links.
    DOAP, FOAF = "http://usefulinc.com/ns/doap#", "http://xmlns.com/foaf/0.1/"
    makers = objects(plugin, DOAP + "maintainer")
    links = [(term_value(o), prop) for m in makers for prop in ("homepage", "mbox") for o in objects(m, FOAF + prop)]
    want = [("https://brevalune.example", "homepage"), ("mailto:support@brevalune.example", "mbox")]
    if len(makers) != 1 or sorted(links) != want:
        fail("doap:maintainer should link to %r; it links to %r" % (want, sorted(links)))
    else:
        print("ok: the maintainer links to %s and %s" % (want[0][0], want[1][0]))

    declared = {term_value(s) for s, p, o in triples
                if p == "<%s>" % (RDF + "type") and o == "<%s>" % (LV2 + "Parameter")}
    expected = {"%s:%s" % (uri, p[0]) for p in PARAMETERS}
    if declared != expected:
        fail("lv2:Parameter subjects differ: missing %s, unexpected %s"
             % (sorted(expected - declared), sorted(declared - expected)))
    writable = {term_value(o) for o in objects(plugin, PATCH + "writable")}
    if not expected <= writable:
        fail("parameters not declared patch:writable: %s" % sorted(expected - writable))

    bad = 0
    for pid, name, lo, hi, default, choices in PARAMETERS:
        subject = "<%s:%s>" % (uri, pid)
        labels = [term_value(o) for o in objects(subject, RDFS + "label")]
        if labels != [name]:
            fail("parameter %s: rdfs:label %r, expected %r" % (pid, labels, name))
            bad += 1
        for prop, want in (("minimum", lo), ("maximum", hi), ("default", default)):
            got = [float(term_value(o)) for o in objects(subject, LV2 + prop)]
            if len(got) != 1 or abs(got[0] - want) > 1e-6 * max(1.0, abs(want)):
                fail("parameter %s: lv2:%s %r, expected %r" % (pid, prop, got, want))
                bad += 1
        if choices is not None:
            points = []
            for node in objects(subject, LV2 + "scalePoint"):
                value = [float(term_value(o)) for o in objects(node, RDF + "value")]
                label = [term_value(o) for o in objects(node, RDFS + "label")]
                points.append((value[0] if value else float("nan"), label[0] if label else None))
            # Hosts send a scale point's value on the declared range: each
            # choice's value is its index.
            if sorted(points) != list(enumerate(choices)):
                fail("parameter %s: scale points %r, expected %r" % (pid, sorted(points), list(enumerate(choices))))
                bad += 1
    if bad == 0 and declared == expected and expected <= writable:
        print("ok: the 25 parameters are writable with their names, ranges, defaults and choice values")


def schema_files():
    """The LV2 vocabularies as lv2-dev installs them."""
    rc, out, err = run(["dpkg-query", "-L", "lv2-dev"])
    files = sorted(f for f in out.splitlines() if f.endswith(".ttl") and "/lv2/" in f and os.path.isfile(f))
    if rc != 0 or not any(f.endswith("/core.lv2/lv2core.ttl") for f in files):
        print("FAIL: the LV2 schemas of the Debian package lv2-dev are missing (scripts/setup.sh): %s"
              % err.strip())
        sys.exit(1)
    return files


def check_validation(sord_validate, bundle, uri):
    ttl = sorted(os.path.join(bundle, f) for f in os.listdir(bundle) if f.endswith(".ttl"))
    schemas = schema_files()
    rc, out, err = run([sord_validate, "-l"] + schemas + ttl, timeout=120)
    text = (out + err).replace("\n\t", "\t")
    errors = [line[len("error: "):].split("\t") for line in text.splitlines() if line.startswith("error: ")]
    summary = re.search(r"Found (\d+) errors among (\d+) files", text)
    if not summary or int(summary.group(1)) != len(errors):
        fail("cannot read sord_validate's report (exit %d):\n%s" % (rc, text))
        return

    rules = known_juce_errors(uri)
    used = set()
    ours = []
    for e in errors:
        matched = None
        if len(e) == 4:
            for i, (message, s, p, o) in enumerate(rules):
                if e[0] == message and re.fullmatch(s, e[1]) and re.fullmatch(p, e[2]) and re.fullmatch(o, e[3]):
                    matched = i
                    break
        if matched is None:
            ours.append("\t".join(e))
        else:
            used.add(matched)
    print("sord_validate: %d errors among %s files, %d of them known JUCE writer errors"
          % (len(errors), summary.group(2), len(errors) - len(ours)))
    if ours:
        fail("sord_validate finds errors in %s:\n  %s" % (", ".join(os.path.basename(t) for t in ttl),
                                                        "\n  ".join(ours)))
    else:
        print("ok: %s pass sord_validate apart from JUCE's known errors"
              % ", ".join(os.path.basename(t) for t in ttl))
    for i, rule in enumerate(rules):
        if i not in used:
            print("note: known JUCE error no longer reported: %s %s" % (rule[0], rule[2]))


def main():
    if len(sys.argv) != 7:
        print(__doc__)
        return 2
    bundle, uri, lv2ls, lv2info, sordi, sord_validate = sys.argv[1:]
    for tool, package in ((lv2ls, "lilv-utils"), (lv2info, "lilv-utils"), (sordi, "sordi"),
                          (sord_validate, "sordi"), ("dpkg-query", "dpkg")):
        require_tool(tool, package)
    bundle = os.path.abspath(bundle)
    if not os.path.isfile(os.path.join(bundle, "manifest.ttl")):
        print("FAIL: no LV2 bundle at %s (manifest.ttl missing)" % bundle)
        return 1

    with tempfile.TemporaryDirectory(prefix="esraj-lv2-") as folder:
        # The tools search folders that hold bundles: give them one holding only ours.
        os.symlink(bundle, os.path.join(folder, os.path.basename(bundle)))
        check_lv2ls(lv2ls, folder, uri)
        # With the LV2 vocabularies on the path too, lilv knows the plug-in classes.
        vocab_dir = os.path.dirname(os.path.dirname([f for f in schema_files() if f.endswith("/lv2core.ttl")][0]))
        atom_symbol = check_lv2info(lv2info, folder + os.pathsep + vocab_dir, uri)
    check_dsp_ttl(sordi, bundle, uri, atom_symbol)
    check_validation(sord_validate, bundle, uri)

    if failures:
        print("\nlv2_bundle: %d check(s) failed" % len(failures))
        return 1
    print("\nlv2_bundle: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
