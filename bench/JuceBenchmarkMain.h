#pragma once

// The main of a benchmark program that uses JUCE: JUCE's GUI set up first
// (typefaces, images and the message manager need it), then what the program
// registers at run time, then Google Benchmark's usual steps.
#include "BenchmarkMain.h"

#include <juce_events/juce_events.h>

#include <functional>

namespace morvint::bench
{

inline int runBenchmarks (int argc, char** argv, const std::function<void()>& registerBenchmarks = {})
{
    const juce::ScopedJuceInitialiser_GUI gui;
    if (registerBenchmarks)
        registerBenchmarks();
    return runRegisteredBenchmarks (argc, argv);
}

} // namespace morvint::bench
