// What the format layers cost per block: blocks of 512 samples with a held
// note through the built VST3 and LV2 modules, driven by the SDK's
// interfaces and the lv2 headers alone. Run as a benchmark, it times them;
// with --blocks N it plays N blocks of each and stops, for
// format_layer_cost.sh, which counts under callgrind the instructions the
// layers' own code takes per block beside all of them.
#include "BenchmarkMain.h"
#include "Lv2Host.h"
#include "Vst3Host.h"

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

// An LV2 instance prepared for runs of 512, its note already sounding.
struct PlayingInstance
{
    PlayingInstance() : instance (intLength (blockSamples), blockSamples)
    {
        if (instance.get() == nullptr)
            throw std::runtime_error ("the LV2 instance is not made");
        instance.run (blockSamples, { noteOn });
    }

    float block() { return instance.run (blockSamples); }

    Instance instance;
};

void lv2Run (benchmark::State& state)
{
    PlayingInstance playing;
    for (auto _ : state)
        benchmark::DoNotOptimize (playing.block());
    state.SetItemsProcessed (state.iterations() * blockSamples);
}
BENCHMARK (lv2Run)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    if (argc == 3 && std::strcmp (argv[1], "--blocks") == 0)
    {
        PlayingComponent vst3;
        PlayingInstance lv2;
        for (int b = std::atoi (argv[2]); b > 0; --b)
        {
            vst3.block();
            lv2.block();
        }
        return 0;
    }
    return morvint::bench::runRegisteredBenchmarks (argc, argv);
}
