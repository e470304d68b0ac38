#pragma once

// The main of a benchmark program that uses JUCE: JUCE's GUI set up first
// (typefaces, images and the message manager need it), then what the program
// registers at run time, then Google Benchmark's usual steps.
#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <functional>

namespace morvint::bench
{

inline int runBenchmarks (int argc, char** argv, const std::function<void()>& registerBenchmarks = {})
{
    const juce::ScopedJuceInitialiser_GUI gui;
    if (registerBenchmarks)
        registerBenchmarks();
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace morvint::bench
