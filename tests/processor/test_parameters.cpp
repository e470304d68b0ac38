/*
 * Tests the parameter set against an independent oracle table and checks how ParamSnapshot reads
 * it. The text tests run each value-to-text rule over the oracle's "text" rows, and feed typed
 * strings, including ones that are no finite number, back through getValueForText. The layout test
 * walks the oracle's "float" and "choice" rows by parameter index and checks IDs, names, ranges,
 * skews, defaults and texts. The snapshot tests set every parameter, capture, and compare each
 * field through the fields table, also with non-finite values stored straight into the parameter
 * tree. Each test builds its own processor over a fresh TempFolder.
 */
#include "ParameterLayout.h"
#include "ProcessorFixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

namespace morvint::test
{

namespace
{
// Maps the form name in the first column of an oracle row to the formatter it names, so that each
// row is checked against the rule it describes.
ValueToText formNamed (const std::string& name)
{
    if (name == "percent")
        return percent();
    if (name == "fixed2")
        return fixed (2, "");
    if (name == "fixed1dB")
        return fixed (1, " dB");
    if (name == "fixed1Hz")
        return fixed (1, " Hz");
    if (name == "fixed2Hz")
        return fixed (2, " Hz");
    if (name == "fixed2s")
        return fixed (2, " s");
    if (name == "glide")
        return glideText;
    // Attack and release share one rule, so both names map to the same formatter.
    if (name == "attack" || name == "release")
        return factorText;
    if (name == "bend")
        return bendText;
    // An unknown name fails the test without aborting it; percent is returned only so that the
    // caller still has a formatter to call.
    ADD_FAILURE() << "unknown form " << name;
    return percent();
}

// Returns the raw bit pattern of a float. memcpy avoids the aliasing a pointer cast would break,
// and lets a skew be compared exactly against the hex column instead of through a decimal that may
// round.
uint32_t bitsOf (float f)
{
    uint32_t u;
    std::memcpy (&u, &f, sizeof u);
    return u;
}
} // namespace

TEST (ParameterText, EveryRuleMatchesTheIndependentTable)
{
    int checked = 0;
    // Each row holds the form name, the value as text, and the text that rule must produce for it.
    for (const auto& row : processorOracle().textRows ("text"))
    {
        const float value = std::stof (row[1]);
        // The formatter is called with 0 as its second argument; the row's form name and value are
        // streamed so that a failing row can be found in the table.
        EXPECT_EQ (formNamed (row[0]) (value, 0).toStdString(), row[2]) << row[0] << " of " << row[1];
        ++checked;
    }
    // Guards against an empty or truncated table passing without checking anything: more than 50
    // rows must have been compared.
    EXPECT_GT (checked, 50);
}

TEST (ParameterText, PercentFieldsReadTypedNumbersAsPercent)
{
    TempFolder temp;
    MorvintEsrajProcessor p (temp.folder);
    // A bare number, a number with a percent sign and one with a leading space must all read as 50
    // percent, that is a plain reverb value of 0.5, not as the plain value 50.
    for (const char* typed : { "50 %", "50", " 50%" })
        EXPECT_FLOAT_EQ (parameter (p, "reverb")->convertFrom0to1 (parameter (p, "reverb")->getValueForText (typed)),
                         0.5f)
            << typed;
    // The volume field reads its dB unit: "-6 dB" gives a plain value of -6.
    EXPECT_FLOAT_EQ (parameter (p, "volume")->convertFrom0to1 (parameter (p, "volume")->getValueForText ("-6 dB")),
                     -6.0f);
}

TEST (ParameterLayout, OrderIdsNamesRangesSkewsDefaultsAndTexts)
{
    TempFolder temp;
    MorvintEsrajProcessor p (temp.folder);
    const auto& params = p.getParameters();
    // Asserted rather than expected, since the rows below index into params by the number in their
    // first column.
    ASSERT_EQ (params.size(), 25);

    const auto& floats = processorOracle().textRows ("float");
    const auto& choices = processorOracle().textRows ("choice");
    // The two tables together must have exactly as many rows as there are parameters.
    EXPECT_EQ (floats.size() + choices.size(), params.size()) << "every parameter has a row";

    // Index, ID and name lead every row; the same for every kind of parameter.
    const auto checked = [&params] (const std::vector<std::string>& row) -> juce::RangedAudioParameter* {
        // row[0] is the index into getParameters. A parameter that is not ranged gives nullptr,
        // and dynamic_cast of nullptr to the concrete kind stays nullptr, so the caller's
        // ASSERT_NE catches it.
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[std::stoi (row[0])]);
        if (param == nullptr)
            return nullptr;
        EXPECT_EQ (param->paramID.toStdString(), row[1]);
        // 100 is the maximum length asked for, so a name is only shortened if it is longer than
        // that.
        EXPECT_EQ (param->getName (100).toStdString(), row[2]);
        EXPECT_EQ (param->getVersionHint(), 1);
        EXPECT_EQ (param->getLabel(), juce::String());
        EXPECT_TRUE (param->isAutomatable());
        EXPECT_FALSE (param->isMetaParameter());
        return param;
    };

    for (const auto& row : floats)
    {
        SCOPED_TRACE (row[1]);
        // Float rows go on with start, end and interval in columns 3 to 5, the skew's bits in hex
        // in 6, the default in 7, its text in 8, and in 9 the default exactly as it reads after
        // the round trip through the normalised form.
        auto* f = dynamic_cast<juce::AudioParameterFloat*> (checked (row));
        ASSERT_NE (f, nullptr);
        const auto& r = f->getNormalisableRange();
        EXPECT_EQ (r.start, std::stof (row[3]));
        EXPECT_EQ (r.end, std::stof (row[4]));
        EXPECT_EQ (r.interval, std::stof (row[5]));
        // Bit for bit, so a skew that differs only in its last bits still fails.
        EXPECT_EQ (bitsOf (r.skew), static_cast<uint32_t> (std::stoul (row[6], nullptr, 16)));
        EXPECT_FALSE (r.symmetricSkew);
        // The default as the host sees it: through the normalised form and back.
        EXPECT_EQ (f->convertFrom0to1 (static_cast<juce::AudioProcessorParameter*> (f)->getDefaultValue()),
                   std::stof (row[9]));
        // The stored value must equal column 9 exactly, while column 7 need only be within a few
        // ULPs, since normalising and converting back can move the last bits.
        EXPECT_EQ (f->get(), std::stof (row[9]));
        EXPECT_FLOAT_EQ (f->get(), std::stof (row[7]));
        EXPECT_EQ (f->getCurrentValueAsText().toStdString(), row[8]);
    }

    for (const auto& row : choices)
    {
        SCOPED_TRACE (row[1]);
        auto* c = dynamic_cast<juce::AudioParameterChoice*> (checked (row));
        ASSERT_NE (c, nullptr);
        // Choice rows give the default index in column 3 and all choices joined by "|" in column
        // 4.
        EXPECT_EQ (c->getIndex(), std::stoi (row[3]));
        EXPECT_EQ (c->choices.joinIntoString ("|").toStdString(), row[4]);
        // A choice's text is the entry at its index, with no formatting of its own.
        EXPECT_EQ (c->getCurrentValueAsText(), c->choices[c->getIndex()]);
    }
}

TEST (ParamSnapshot, FreshProcessorCapturesTheEngineDefaults)
{
    TempFolder temp;
    MorvintEsrajProcessor p (temp.folder);

    // A capture from a fresh processor is compared with a default-constructed snapshot, so the
    // parameter defaults must match what the engine itself starts from.
    const auto defaults = ParamSnapshot::capture (p);
    const ParamSnapshot initial;
    EXPECT_EQ (defaults.a4, initial.a4);
    EXPECT_EQ (defaults.glide, initial.glide);
    EXPECT_EQ (defaults.sa, initial.sa);
    EXPECT_EQ (defaults.thaat, initial.thaat);
    EXPECT_FLOAT_EQ (defaults.tarab, initial.tarab);
    EXPECT_FLOAT_EQ (defaults.vibrato, initial.vibrato);
    EXPECT_EQ (defaults.breath, initial.breath);
    // The exception is helmholtzGuide: the snapshot starts at 0, while capture gives 0.7. Per the
    // bowing row below, that is one minus the bowing default of 0.3.
    EXPECT_FLOAT_EQ (defaults.helmholtzGuide, 0.7f);
    EXPECT_EQ (initial.helmholtzGuide, 0.0f);
}

namespace
{
// Every snapshot field with the parameter it comes from, two sets of values
// with what the field must read for them, and what it reads with the
// parameter at its default. No two fields share their pair of set values, so
// a field read from the wrong parameter fails; the three two-way choices take
// three of the four pairs their indices allow. Bowing arrives as one minus
// the parameter.
using Read = double (*) (const ParamSnapshot&);
struct Field
{
    const char* id;
    // Each field is read out as a double, so float, integer and boolean fields compare alike.
    Read read;
    float set[2];
    double expected[2];
    // What the field must read with its parameter at the default; it is also what a non-finite
    // value in the tree must be captured as.
    double byDefault;
};
// Must have one row per parameter; the capture test asserts the count.
const Field fields[] {
    { "a4", [] (const ParamSnapshot& s) -> double { return s.a4; }, { 432.5f, 451.2f }, { 432.5, 451.2 }, 440.0 },
    { "air", [] (const ParamSnapshot& s) -> double { return s.air; }, { 0.71f, 0.12f }, { 0.71, 0.12 }, 0.5 },
    { "tone", [] (const ParamSnapshot& s) -> double { return s.tone; }, { -0.37f, 0.64f }, { -0.37, 0.64 }, 0.0 },
    { "vibrato", [] (const ParamSnapshot& s) -> double { return s.vibrato; }, { 0.83f, 0.27f }, { 0.83, 0.27 }, 0.15 },
    { "reverb", [] (const ParamSnapshot& s) -> double { return s.reverb; }, { 0.06f, 0.58f }, { 0.06, 0.58 }, 0.25 },
    { "room", [] (const ParamSnapshot& s) -> double { return s.room; }, { 0.93f, 0.34f }, { 0.93, 0.34 }, 0.45 },
    { "glide", [] (const ParamSnapshot& s) -> double { return s.glide; }, { 275.0f, 600.0f }, { 275.0, 600.0 }, 150.0 },
    { "attack", [] (const ParamSnapshot& s) -> double { return s.attack; }, { 2.35f, 0.55f }, { 2.35, 0.55 }, 1.0 },
    { "release", [] (const ParamSnapshot& s) -> double { return s.release; }, { 3.15f, 0.45f }, { 3.15, 0.45 }, 1.0 },
    { "chiff", [] (const ParamSnapshot& s) -> double { return s.chiff; }, { 0.44f, 0.79f }, { 0.44, 0.79 }, 0.2 },
    { "vib_rate", [] (const ParamSnapshot& s) -> double { return s.vibRate; }, { 6.75f, 3.9f }, { 6.75, 3.9 }, 5.5 },
    { "vib_delay",
      [] (const ParamSnapshot& s) -> double { return s.vibDelay; },
      { 1.45f, 0.65f },
      { 1.45, 0.65 },
      0.3 },
    { "vel_curve",
      [] (const ParamSnapshot& s) -> double { return s.velCurve; },
      { -0.52f, 0.16f },
      { -0.52, 0.16 },
      0.0 },
    { "volume", [] (const ParamSnapshot& s) -> double { return s.volume; }, { -7.5f, -24.0f }, { -7.5, -24.0 }, 0.0 },
    { "eq_low", [] (const ParamSnapshot& s) -> double { return s.eqLow; }, { 3.5f, -9.2f }, { 3.5, -9.2 }, 0.0 },
    { "eq_high", [] (const ParamSnapshot& s) -> double { return s.eqHigh; }, { -5.5f, 7.7f }, { -5.5, 7.7 }, 0.0 },
    { "bend_range", [] (const ParamSnapshot& s) -> double { return s.bendRange; }, { 9.0f, 5.0f }, { 9.0, 5.0 }, 2.0 },
    { "sa", [] (const ParamSnapshot& s) -> double { return s.sa; }, { 7.0f, 11.0f }, { 7.0, 11.0 }, 2.0 },
    { "thaat", [] (const ParamSnapshot& s) -> double { return s.thaat; }, { 4.0f, 11.0f }, { 4.0, 11.0 }, 10.0 },
    { "intonation", [] (const ParamSnapshot& s) -> double { return s.intonation; }, { 1.0f, 0.0f }, { 1.0, 0.0 }, 0.0 },
    { "off_notes", [] (const ParamSnapshot& s) -> double { return s.offNotes; }, { 0.0f, 1.0f }, { 0.0, 1.0 }, 0.0 },
    { "size", [] (const ParamSnapshot& s) -> double { return s.size; }, { 1.0f, 1.0f }, { 1.0, 1.0 }, 0.0 },
    { "tarab", [] (const ParamSnapshot& s) -> double { return s.tarab; }, { 0.38f, 0.97f }, { 0.38, 0.97 }, 0.6 },
    { "bowing",
      [] (const ParamSnapshot& s) -> double { return s.helmholtzGuide; },
      { 0.25f, 0.8f },
      { 0.75, 0.2 },
      0.7 },
    { "breath", [] (const ParamSnapshot& s) -> double { return s.breath; }, { 3.0f, 4.0f }, { 3.0, 4.0 }, 0.0 },
};

::testing::AssertionResult reads (const Field& f, const ParamSnapshot& s, double expected)
{
    const double actual = f.read (s);
    // Relative tolerance with a floor of 1: for 451.2 the bound is about 0.0045, for 0.12 it is
    // 1e-5. This absorbs the float-to-double gap, such as 0.71f against 0.71.
    if (std::abs (actual - expected) <= 1.0e-5 * std::max (1.0, std::abs (expected)))
        return ::testing::AssertionSuccess();
    // The message names the field, since the caller's loop covers every field.
    return ::testing::AssertionFailure() << f.id << " reads " << actual << ", not " << expected;
}
} // namespace

TEST (ParamSnapshot, CaptureReadsEveryFieldFromItsOwnParameter)
{
    TempFolder temp;
    MorvintEsrajProcessor p (temp.folder);
    // Adding a parameter without a row in fields fails here, before any value is compared.
    ASSERT_EQ (std::size (fields), static_cast<size_t> (p.getParameters().size())) << "a row for every parameter";

    // Two rounds with different values for every field, so a capture that kept the first round's
    // values fails the second.
    for (int round = 0; round < 2; ++round)
    {
        // All fields are set before capturing, so a field that reads another field's parameter
        // sees that other value and fails.
        for (const auto& f : fields)
            setPlain (p, f.id, f.set[round]);

        const auto s = ParamSnapshot::capture (p);
        for (const auto& f : fields)
            EXPECT_TRUE (reads (f, s, f.expected[round])) << "in round " << round + 1;
    }
}

// JUCE's range limits let a host's NaN through into the parameter tree.
// Whatever is not a finite number there is captured as its parameter's
// default, so the engine never sees it and plays on; good values count again
// at the next capture.
TEST (ParamSnapshot, ValuesThatAreNotFiniteAreCapturedAsTheDefaults)
{
    TempFolder temp;
    MorvintEsrajProcessor p (temp.folder);
    // The engine is only created by prepareToPlay, so it must run before processBlock.
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    // Plays one note for 20 blocks of 512 samples. It returns the peak, or NaN if any sample was
    // not finite; since NaN compares false, the caller's EXPECT_GT then fails.
    const auto play = [&p, &buffer] {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 62, static_cast<juce::uint8> (100)), 0);
        float peak = 0.0f;
        bool finite = true;
        for (int block = 0; block < 20; ++block)
        {
            p.processBlock (buffer, midi);
            // The note-on is sent only in the first block.
            midi.clear();
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    finite = finite && std::isfinite (buffer.getSample (c, i));
                    peak = std::max (peak, std::abs (buffer.getSample (c, i)));
                }
        }
        juce::MidiBuffer off;
        off.addEvent (juce::MidiMessage::allNotesOff (1), 0);
        // All notes off, so that the next call does not find this note still held.
        p.processBlock (buffer, off);
        return finite ? peak : std::numeric_limits<float>::quiet_NaN();
    };

    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (bad);
        // Away from the defaults first, so that a default is not what was
        // there before.
        for (const auto& f : fields)
            setPlain (p, f.id, f.set[0]);
        // Writes straight into the atomic behind each parameter, bypassing the parameter's range
        // handling, as a host's unchecked value would land.
        for (const auto& f : fields)
            p.parameters.getRawParameterValue (f.id)->store (bad);

        const auto s = ParamSnapshot::capture (p);
        for (const auto& f : fields)
            EXPECT_TRUE (reads (f, s, f.byDefault));
        // The engine, fed the defaults, must still produce finite and audible output.
        EXPECT_GT (play(), 1.0e-3f) << "finite and audible";

        // Good values after the bad ones must be read again, rather than staying at the defaults.
        for (const auto& f : fields)
            setPlain (p, f.id, f.set[1]);
        const auto again = ParamSnapshot::capture (p);
        for (const auto& f : fields)
            EXPECT_TRUE (reads (f, again, f.expected[1]));
        EXPECT_GT (play(), 1.0e-3f) << "finite and audible with good values back";
    }
}

// Typed text that reads as no finite number means the default.
TEST (ParameterText, TextsThatAreNoFiniteNumberGiveTheDefault)
{
    TempFolder temp;
    MorvintEsrajProcessor p (temp.folder);
    const auto& floats = processorOracle().textRows ("float");
    // 19 float parameters; the other 6 of the 25 are choices.
    ASSERT_EQ (floats.size(), 19u);
    for (const auto& row : floats)
    {
        auto* param = parameter (p, row[1].c_str());
        ASSERT_NE (param, nullptr) << row[1];
        // "1e999" and "-1e40" overflow a float to infinity, and "NaN %" tries a percent suffix on
        // NaN. Each must give the exact round-trip default in column 9.
        for (const char* typed : { "nan", "NaN %", "inf", "-inf", "1e999", "-1e40" })
            EXPECT_EQ (param->convertFrom0to1 (param->getValueForText (typed)), std::stof (row[9]))
                << row[1] << " typed as \"" << typed << "\"";
    }
}

} // namespace morvint::test
