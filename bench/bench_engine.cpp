// Cost of rendering per host sample, against a peer: STK's Bowed instrument.
// Run pinned to one core, e.g. bench/run.sh.
#include "EsrajEngine.h"
#include "HeldNotes.h"

#include <benchmark/benchmark.h>
#include <stk/Bowed.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>
#include <xmmintrin.h>

using namespace morvint;

namespace
{
constexpr int blockSize = 512;

void flushDenormals()
{
    // The bits are ORed into the calling thread's SSE control register, and its other settings
    // stay as they were. Each benchmark calls this itself, so the setting applies on the thread
    // that renders.
    _mm_setcsr (_mm_getcsr() | 0x8040);
}

void engineRender (benchmark::State& state, double rate, bool held)
{
    flushDenormals();
    auto engine = EsrajEngine::create (rate, ParamSnapshot {});
    HeldNotes heldNotes;
    std::vector<float> left (blockSize), right (blockSize);
    // The 200 warm-up blocks of 512 are 102,400 samples. That is about 2.3 s at 44.1 kHz and 1.07
    // s at 96 kHz, all rendered before timing starts.
    if (held)
    {
        // A raw MIDI note-on on the first channel, for note 62 at velocity 100.
        const uint8_t noteOn[] = { 0x90, 62, 100 };
        engine->handleMidiEvent (noteOn, 3, heldNotes);
        for (int i = 0; i < 200; ++i) // past the attack
            engine->render (left.data(), right.data(), blockSize);
    }
    for (auto _ : state)
    {
        engine->render (left.data(), right.data(), blockSize);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }
    // Counting samples as items makes the library report items_per_second, which MedianReporter
    // turns into ns per sample.
    state.SetItemsProcessed (state.iterations() * blockSize);
}

void stkBowed (benchmark::State& state)
{
    stk::Stk::setSampleRate (48000.0);
    stk::Bowed bowed;
    bowed.noteOn (220.0, 0.8);
    double sum = 0.0;
    // One second of output at 48 kHz runs before timing, as the engine's warm-up does. Summing the
    // ticks keeps them from being optimised away.
    for (int i = 0; i < 48000; ++i)
        sum += bowed.tick();
    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
            sum += bowed.tick();
        benchmark::DoNotOptimize (sum);
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
    // This is the mean output over every tick, the warm-up included, since the denominator also
    // counts the 48,000 warm-up ticks.
    state.counters["level"] = sum / static_cast<double> (state.iterations() * blockSize + 48000);
}

// Keeps the median of the repetitions of every benchmark, in ns per sample.
struct MedianReporter : benchmark::ConsoleReporter
{
    std::map<std::string, double> nsPerSample;

    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
            {
                const auto items = run.counters.find ("items_per_second");
                // Only the median aggregate is kept, keyed by the benchmark name, such as
                // engineRender/held_48k. At 20 million items a second, the entry is 1e9 / 2e7 = 50
                // ns.
                if (items != run.counters.end() && items->second.value > 0)
                    nsPerSample[run.run_name.function_name] = 1e9 / items->second.value;
            }
        ConsoleReporter::ReportRuns (runs);
    }
};
} // namespace

BENCHMARK_CAPTURE (engineRender, idle_44k, 44100.0, false)->MinTime (0.5);
BENCHMARK_CAPTURE (engineRender, held_44k, 44100.0, true)->MinTime (0.5);
BENCHMARK_CAPTURE (engineRender, idle_48k, 48000.0, false)->MinTime (0.5);
BENCHMARK_CAPTURE (engineRender, held_48k, 48000.0, true)->MinTime (0.5);
BENCHMARK_CAPTURE (engineRender, idle_96k, 96000.0, false)->MinTime (0.5);
BENCHMARK_CAPTURE (engineRender, held_96k, 96000.0, true)->MinTime (0.5);
BENCHMARK (stkBowed)->MinTime (0.5);

int main (int argc, char** argv)
{
    std::vector<char*> args (argv, argv + argc);
    // This string must outlive args, which holds a pointer into it.
    std::string repetitions = "--benchmark_repetitions=5";
    // rfind from position 0 is a prefix test, so any repetitions flag the user gives suppresses
    // the default of 5.
    if (std::none_of (args.begin(), args.end(),
                      [] (const char* a) { return std::string (a).rfind ("--benchmark_repetitions", 0) == 0; }))
        args.push_back (repetitions.data());
    int count = static_cast<int> (args.size());
    benchmark::Initialize (&count, args.data());

    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    const auto& ns = reporter.nsPerSample;
    std::printf ("\nns per host sample (median):\n");
    for (const auto& [name, value] : ns)
        std::printf ("  %-28s %8.1f\n", name.c_str(), value);
    const auto held = ns.find ("engineRender/held_48k"), peer = ns.find ("stkBowed");
    // The ratio is printed only when both benchmarks ran and produced a median, for instance when
    // a filter has not dropped one of them.
    if (held != ns.end() && peer != ns.end())
        std::printf ("esraj held note at 48 kHz costs %.1f times STK Bowed per sample\n", held->second / peer->second);
    benchmark::Shutdown();
    return 0;
}
