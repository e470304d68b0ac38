/*
 * Builds the processor's parameter layout: display formatters for plain values, a percent parser,
 * and helpers that add float and choice parameters, each with parameter ID version 1. Every float
 * parameter parses typed text back to a value and takes its default when the text gives no finite
 * number. createLayout registers all parameters with their ranges, defaults and formatters.
 */
#include "ParameterLayout.h"
#include "PluginProcessor.h"

#include <cmath>

namespace morvint
{

ValueToText percent()
{
    // Percent parameters hold fractions from 0 to 1: 0.15 shows as "15 %".
    return [] (float value, int) { return juce::String (juce::roundToInt (value * 100.0f)) + " %"; };
}

ValueToText fixed (int decimals, const char* suffix)
{
    return [decimals, suffix] (float value, int) {
        // For example, decimals 2 and value -0.004 give x = -0.4, which rounds to -0; dividing
        // keeps -0, and adding +0 turns it into +0, so it shows as "0.00", not "-0.00".
        const float scale = std::pow (10.0f, static_cast<float> (decimals));
        const float x = value * scale;
        // Half away from zero, then +0 so a value that rounds to zero shows no minus sign.
        float r = std::round (x) / scale;
        r += 0.0f;
        return juce::String (static_cast<double> (r), decimals) + suffix;
    };
}

juce::String glideText (float value, int)
{
    // Values below half a millisecond show as "Off"; 149.6 shows as "150 ms".
    if (value < 0.5f)
        return "Off";
    return juce::String (juce::roundToInt (value)) + " ms";
}

juce::String factorText (float value, int)
{
    // Always two decimals: 1.0 shows as "1.00x".
    return juce::String (static_cast<double> (value), 2) + "x";
}

juce::String bendText (float value, int)
{
    return juce::String (juce::roundToInt (value)) + " st";
}

float percentFromText (const juce::String& text)
{
    // getFloatValue reads the leading number, so "15 %" gives 15 and then 0.15, the inverse of
    // percent().
    return text.trim().getFloatValue() / 100.0f;
}

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

juce::NormalisableRange<float> range (float start, float end, float step)
{
    // No skew, so the knob's travel maps linearly across the range.
    return { start, end, step };
}

juce::NormalisableRange<float> centredRange (float start, float end, float step, float centre)
{
    juce::NormalisableRange<float> r { start, end, step };
    // The skew puts `centre` at mid-travel: for glide, 60 ms sits halfway on a 0 to 600 ms range.
    r.setSkewForCentre (centre);
    return r;
}

void addFloat (Layout& layout, const char* id, const char* name, juce::NormalisableRange<float> r, float defaultValue,
               ValueToText toText, bool isPercent = false)
{
    // JUCE reads "nan" and "inf" as numbers, and its range limits let NaN
    // through: typed text that gives no finite number means the default.
    const auto fromText = [isPercent, defaultValue] (const juce::String& text) {
        // Percent text is divided by 100 before the finiteness check, so "nan %" also falls back
        // to the default.
        const float value = isPercent ? percentFromText (text) : text.getFloatValue();
        return std::isfinite (value) ? value : defaultValue;
    };
    const auto attributes = juce::AudioParameterFloatAttributes()
                                .withStringFromValueFunction (std::move (toText))
                                .withValueFromStringFunction (fromText);
    layout.add (
        std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, r, defaultValue, attributes));
}

void addPercent (Layout& layout, const char* id, const char* name, float defaultValue)
{
    addFloat (layout, id, name, range (0.0f, 1.0f, 0.01f), defaultValue, percent(), true);
}

void addChoice (Layout& layout, const char* id, const char* name, juce::StringArray choices, int defaultIndex)
{
    // defaultIndex is a position in `choices`.
    layout.add (
        std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, choices, defaultIndex));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout MorvintEsrajProcessor::createLayout()
{
    // Parameters enter the layout in the order of the calls below.
    Layout layout;
    addPercent (layout, "air", "Rosin", 0.5f);
    addFloat (layout, "tone", "Tone", range (-1.0f, 1.0f, 0.01f), 0.0f, fixed (2, ""));
    addPercent (layout, "vibrato", "Vibrato", 0.15f);
    addPercent (layout, "reverb", "Reverb", 0.25f);
    // Default index 2 is "D"; for thaat below, 10 is "Chromatic".
    addChoice (layout, "sa", "Sa", { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }, 2);
    addChoice (layout, "thaat", "Thaat",
               { "Bilawal", "Kalyan", "Khamaj", "Bhairav", "Poorvi", "Marwa", "Kafi", "Asavari", "Bhairavi", "Todi",
                 "Chromatic", "Pentatonic" },
               10);
    addChoice (layout, "intonation", "Intonation", { "Just", "Equal" }, 0);
    addChoice (layout, "off_notes", "Off-raga Notes", { "Snap", "Mute" }, 0);
    addChoice (layout, "size", "Instrument", { "Esraj", "Low Esraj" }, 0);
    addChoice (layout, "breath", "Bow Control",
               { "Velocity", "Mod Wheel", "Breath (CC2)", "Expression (CC11)", "Aftertouch" }, 0);
    // Steps of 0.1 Hz from 415 to 466, shown with one decimal, e.g. "440.0 Hz".
    addFloat (layout, "a4", "A4 Tuning", range (415.0f, 466.0f, 0.1f), 440.0f, fixed (1, " Hz"));
    addFloat (layout, "glide", "Glide", centredRange (0.0f, 600.0f, 1.0f, 60.0f), 150.0f, glideText);
    addFloat (layout, "attack", "Attack", centredRange (0.25f, 4.0f, 0.01f, 1.0f), 1.0f, factorText);
    addFloat (layout, "release", "Release", centredRange (0.25f, 4.0f, 0.01f, 1.0f), 1.0f, factorText);
    addPercent (layout, "chiff", "Scratch", 0.2f);
    addFloat (layout, "vib_rate", "Vibrato Rate", range (3.0f, 8.0f, 0.01f), 5.5f, fixed (2, " Hz"));
    addFloat (layout, "vib_delay", "Vibrato Delay", range (0.0f, 2.0f, 0.01f), 0.3f, fixed (2, " s"));
    addFloat (layout, "vel_curve", "Velocity Curve", range (-1.0f, 1.0f, 0.01f), 0.0f, fixed (2, ""));
    // A step of 1 keeps the bend range in whole semitones, 0 to 12.
    addFloat (layout, "bend_range", "Bend Range", range (0.0f, 12.0f, 1.0f), 2.0f, bendText);
    addFloat (layout, "volume", "Volume", range (-24.0f, 12.0f, 0.1f), 0.0f, fixed (1, " dB"));
    addPercent (layout, "room", "Room Size", 0.45f);
    addFloat (layout, "eq_low", "Bass EQ", range (-12.0f, 12.0f, 0.1f), 0.0f, fixed (1, " dB"));
    addFloat (layout, "eq_high", "Treble EQ", range (-12.0f, 12.0f, 0.1f), 0.0f, fixed (1, " dB"));
    addPercent (layout, "tarab", "Tarab", 0.6f);
    // The snapshot capture reads this one inverted, as helmholtzGuide = 1 - bowing: the default
    // 0.3 gives 0.7.
    addPercent (layout, "bowing", "Bowing", 0.3f);
    return layout;
}

} // namespace morvint
