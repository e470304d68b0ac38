// What the format layers cost per block: blocks of 512 samples with a held
// note through the built VST3 module, driven by the SDK's interfaces alone.
// Run as a benchmark, it times them; with --blocks N it plays N blocks and
// stops, for format_layer_cost.sh, which counts under callgrind the
// instructions the layer's own code takes per block beside all of them.
#include "Vst3Host.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

namespace
{
using namespace morvint::test;

constexpr int32 blockSamples = 512;

// A component set up for blocks of 512, its note already sounding.
struct PlayingComponent
{
    PlayingComponent() : out (blockSamples)
    {
        if (! instance.ok() || ! instance.start (blockSamples))
            throw std::runtime_error ("the VST3 component does not start");
        Events on;
        on.note (true, 62, 0);
        instance.process (blockSamples, &out, &on);
    }

    void block() { instance.process (blockSamples, &out); }

    Component instance;
    StereoOut out;
};

void vst3Block (benchmark::State& state)
{
    PlayingComponent playing;
    for (auto _ : state)
    {
        playing.block();
        benchmark::DoNotOptimize (playing.out.left.data()[blockSamples - 1]);
    }
    state.SetItemsProcessed (state.iterations() * blockSamples);
}
BENCHMARK (vst3Block)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    if (argc == 3 && std::strcmp (argv[1], "--blocks") == 0)
    {
        PlayingComponent playing;
        for (int b = std::atoi (argv[2]); b > 0; --b)
            playing.block();
        return 0;
    }
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
