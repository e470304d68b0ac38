#include "PluginProcessor.h"

namespace morvint
{

ParamSnapshot ParamSnapshot::capture (const MorvintEsrajProcessor& processor)
{
    const auto& tree = processor.parameters;
    const auto value = [&tree] (const char* id) { return tree.getRawParameterValue (id)->load(); };
    const auto index = [&value] (const char* id) { return static_cast<int32_t> (juce::roundToInt (value (id))); };

    ParamSnapshot s;
    s.a4 = value ("a4");
    s.air = value ("air");
    s.tone = value ("tone");
    s.vibrato = value ("vibrato");
    s.reverb = value ("reverb");
    s.room = value ("room");
    s.glide = value ("glide");
    s.attack = value ("attack");
    s.release = value ("release");
    s.chiff = value ("chiff");
    s.vibRate = value ("vib_rate");
    s.vibDelay = value ("vib_delay");
    s.velCurve = value ("vel_curve");
    s.volume = value ("volume");
    s.eqLow = value ("eq_low");
    s.eqHigh = value ("eq_high");
    s.bendRange = value ("bend_range");
    s.sa = index ("sa");
    s.thaat = index ("thaat");
    s.intonation = index ("intonation");
    s.offNotes = index ("off_notes");
    s.size = index ("size");
    s.tarab = value ("tarab");
    s.helmholtzGuide = 1.0f - value ("bowing");
    s.breath = index ("breath");
    return s;
}

} // namespace morvint
