// Time the render tool takes for dense MIDI files, from reading the file to
// the last block rendered (the WAV writing aside): many events at one instant,
// and a tempo change on every tick. Each file plays a few seconds, so what is
// measured is the cost of the events, which should grow about in proportion
// to their number.
#include "OfflineRender.h"

#include "JuceBenchmarkMain.h"

#include <benchmark/benchmark.h>

using namespace morvint;

namespace
{
// Written once per benchmark, as JUCE writes a sequence.
juce::File writeMidiFile (const juce::MidiMessageSequence& track, const juce::String& name)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    file.addTrack (track);
    const auto path = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    path.deleteFile();
    juce::FileOutputStream out (path);
    if (! out.openedOk() || ! file.writeTo (out))
        return {};
    return path;
}

// Note-ons all at tick 0, through every key of every channel in turn.
juce::File eventsAtOneInstant (int count)
{
    juce::MidiMessageSequence track;
    for (int i = 0; i < count; ++i)
        track.addEvent (juce::MidiMessage::noteOn (1 + (i / 128) % 16, i % 128, static_cast<juce::uint8> (1 + i % 127)),
                        0.0);
    return writeMidiFile (track, "esraj-bench-instant-" + juce::String (count) + ".mid");
}

// One note held while the tempo changes on every tick, from 1,200 to 1,206
// microseconds a quarter: 0.5 s in all for 200,000 ticks.
juce::File tempoOnEveryTick (int count)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (100)), 0.0);
    for (int i = 0; i < count; ++i)
        track.addEvent (juce::MidiMessage::tempoMetaEvent (1200 + i % 7), 1.0 + i);
    track.addEvent (juce::MidiMessage::noteOff (1, 60), static_cast<double> (count));
    return writeMidiFile (track, "esraj-bench-tempo-" + juce::String (count) + ".mid");
}

void renderFile (benchmark::State& state, const juce::File& file)
{
    if (file == juce::File())
    {
        state.SkipWithError ("cannot write the MIDI file");
        return;
    }
    constexpr double rate = 48000.0;
    MorvintEsrajProcessor processor (juce::File {});
    size_t events = 0;
    double seconds = 0.0;
    for (auto _ : state)
    {
        juce::String error;
        const auto midi = render::readMidiFile (file, error);
        if (error.isNotEmpty())
        {
            state.SkipWithError (error.toRawUTF8());
            break;
        }
        seconds = midi.back().seconds + render::ringOutSeconds;
        render::RenderStats stats;
        render::renderBlocks (
            processor, midi, rate, render::samplesFor (seconds, rate), 512,
            [] (const juce::AudioBuffer<float>& block, int64_t) {
                benchmark::DoNotOptimize (block.getReadPointer (0));
                return true;
            },
            stats);
        events = midi.size();
    }
    state.counters["events"] = static_cast<double> (events);
    state.counters["audio s"] = seconds;
    state.SetLabel ((juce::String (file.getSize() / 1024) + " KiB").toStdString());
    file.deleteFile();
}

void atOneInstant (benchmark::State& state)
{
    renderFile (state, eventsAtOneInstant (static_cast<int> (state.range (0))));
}

void tempoChanges (benchmark::State& state)
{
    renderFile (state, tempoOnEveryTick (static_cast<int> (state.range (0))));
}
} // namespace

BENCHMARK (atOneInstant)->ArgName ("events")->Arg (1)->Arg (100000)->Arg (500000)->Unit (benchmark::kMillisecond);
BENCHMARK (tempoChanges)->ArgName ("tempos")->Arg (200000)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    return morvint::bench::runBenchmarks (argc, argv);
}
