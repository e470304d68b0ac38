#pragma once

// Shared by the fuzz targets: JUCE set up once on the fuzzer's thread (which
// acts as the message thread), a failed check that the fuzzer reports as a
// crash, a host's small thread stack for the readers of outside text, and
// the invariants every processor keeps whatever its input.

#include "PluginProcessor.h"
#include "SmallStack.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace morvint::fuzz
{

[[noreturn]] inline void fail (const char* what, const juce::String& detail)
{
    std::fprintf (stderr, "\n*** check failed: %s: %s\n", what, detail.toRawUTF8());
    std::abort();
}

inline void require (bool ok, const char* what, const juce::String& detail = {})
{
    if (! ok)
        fail (what, detail);
}

// Kept for the whole run and reachable to the end, so it is no leak.
inline void initialiseJuce()
{
    static auto* gui = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (gui);
}

// Runs one input's work on a new thread with the smallest stack hosts give,
// made the message thread while it runs, so that a parser recursing too deep
// for such a host shows as a crash (the fuzzer's own thread has megabytes).
inline void runOnHostStack (const std::function<void()>& work)
{
    const bool ran = test::runOnSmallStack ([&work] {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        work();
    });
    require (ran, "starting a thread with a small stack");
}

// Every parameter finite and inside its range, both as the host sees it
// (normalised) and as the audio thread's snapshot reads it (plain), and the
// window scale inside its limits.
inline void checkParameters (MorvintEsrajProcessor& p)
{
    for (auto* param : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        require (ranged != nullptr, "parameter without a range", param->getName (64));

        const auto normalised = ranged->getValue();
        require (std::isfinite (normalised) && normalised >= 0.0f && normalised <= 1.0f, "normalised parameter value",
                 ranged->paramID + " = " + juce::String (normalised));

        const auto plain = p.parameters.getRawParameterValue (ranged->paramID)->load();
        const auto& range = ranged->getNormalisableRange();
        require (std::isfinite (plain) && plain >= range.start && plain <= range.end, "plain parameter value",
                 ranged->paramID + " = " + juce::String (plain));
    }

    const auto scale = p.uiScale.load();
    require (scale >= 0.75f && scale <= 2.0f, "window scale", juce::String (scale));
}

} // namespace morvint::fuzz
