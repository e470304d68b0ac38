#include "PluginProcessor.h"

#include <cmath>

namespace morvint
{

namespace
{
// Every field from the plain value of its parameter as `plain` reads it by
// ID; a field whose value is not a finite number takes its own from
// `fallback`. The integer fields are checked before they are rounded.
template <typename Plain>
ParamSnapshot snapshotOf (const Plain& plain, const ParamSnapshot& fallback)
{
    const auto value = [&plain] (const char* id, float otherwise) {
        const float v = plain (id);
        return std::isfinite (v) ? v : otherwise;
    };
    const auto index = [&plain] (const char* id, int32_t otherwise) {
        const float v = plain (id);
        return std::isfinite (v) ? static_cast<int32_t> (juce::roundToInt (v)) : otherwise;
    };
    const auto& d = fallback;

    ParamSnapshot s;
    s.a4 = value ("a4", d.a4);
    s.air = value ("air", d.air);
    s.tone = value ("tone", d.tone);
    s.vibrato = value ("vibrato", d.vibrato);
    s.reverb = value ("reverb", d.reverb);
    s.room = value ("room", d.room);
    s.glide = value ("glide", d.glide);
    s.attack = value ("attack", d.attack);
    s.release = value ("release", d.release);
    s.chiff = value ("chiff", d.chiff);
    s.vibRate = value ("vib_rate", d.vibRate);
    s.vibDelay = value ("vib_delay", d.vibDelay);
    s.velCurve = value ("vel_curve", d.velCurve);
    s.volume = value ("volume", d.volume);
    s.eqLow = value ("eq_low", d.eqLow);
    s.eqHigh = value ("eq_high", d.eqHigh);
    s.bendRange = value ("bend_range", d.bendRange);
    s.sa = index ("sa", d.sa);
    s.thaat = index ("thaat", d.thaat);
    s.intonation = index ("intonation", d.intonation);
    s.offNotes = index ("off_notes", d.offNotes);
    s.size = index ("size", d.size);
    s.tarab = value ("tarab", d.tarab);
    const float bowing = plain ("bowing");
    s.helmholtzGuide = std::isfinite (bowing) ? 1.0f - bowing : d.helmholtzGuide;
    s.breath = index ("breath", d.breath);
    return s;
}
} // namespace

ParamSnapshot defaultSnapshot (const juce::AudioProcessorValueTreeState& tree)
{
    const auto plainDefault = [&tree] (const char* id) {
        const auto* parameter = tree.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getDefaultValue());
    };
    return snapshotOf (plainDefault, ParamSnapshot {});
}

ParamSnapshot ParamSnapshot::capture (const MorvintEsrajProcessor& processor)
{
    // JUCE's range limits let a host's NaN through into the tree: such a
    // value plays as the parameter's default, so the engine never sees it
    // and a good value counts again at the next capture.
    const auto& tree = processor.parameters;
    const auto raw = [&tree] (const char* id) { return tree.getRawParameterValue (id)->load(); };
    return snapshotOf (raw, processor.parameterDefaults);
}

} // namespace morvint
