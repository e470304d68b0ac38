#pragma once

#include "PluginProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace morvint::render
{

struct TimedMidi
{
    double seconds = 0.0;
    uint8_t bytes[3] {};
    int size = 0;
};

// A raga phrase in D of about 26 seconds, then four seconds for the tarabs
// to ring out: new strokes, legato glides, string crossings, vibrato from
// the mod wheel. With `lengthSeconds` above its own length the phrase is
// repeated to fill it.
std::vector<TimedMidi> builtInPhrase (double lengthSeconds = 0.0);

// Larger MIDI files are refused. Reading and playing one take time and memory
// in proportion to its events: a file this size, however dense, takes about
// two seconds and a few hundred MB.
constexpr int64_t maxMidiFileBytes = 4 * 1024 * 1024;

// The channel-voice messages of every track of a standard MIDI file, in time
// order, as JUCE's MidiFile reads and times them (with the note-offs it adds
// before a note-on that repeats a held note). Empty with `error` set when the
// file cannot be read, is larger than maxMidiFileBytes, or cannot be played as
// it stands: a time division of 0, an SMPTE frame rate other than 24, 25, 29
// or 30, a tempo of 0, or no note at all.
std::vector<TimedMidi> readMidiFile (const juce::File& file, juce::String& error);

// Adds to `midi`, at their positions within the block, the events from
// index `next` on that fall before `blockStart` + `numSamples` (earlier ones
// at the block's first sample). Positions are 64-bit sample counts. They go
// after whatever `midi` holds, which must not lie later. Returns the index of
// the first event left.
size_t collectBlockEvents (const std::vector<TimedMidi>& events, size_t next, int64_t blockStart, int numSamples,
                           double rate, juce::MidiBuffer& midi);

struct RenderStats
{
    double wallSeconds = 0.0;
    float peak = 0.0f;
    bool finite = true;
};

// Receives each rendered block in order with the sample it starts at; false
// stops the render.
using BlockSink = std::function<bool (const juce::AudioBuffer<float>& block, int64_t start)>;

// Plays the events through the processor at `rate` in blocks of
// `blockSize`, each event at its own sample, until `totalSamples` have been
// rendered, handing every block to `sink` as it is made: memory stays the same
// whatever the length. False when the sink stopped it.
bool renderBlocks (MorvintEsrajProcessor& processor, const std::vector<TimedMidi>& events, double rate,
                   int64_t totalSamples, int blockSize, const BlockSink& sink, RenderStats& stats);

// The number of samples that `seconds` take at `rate`, rounded up.
int64_t samplesFor (double seconds, double rate);

struct Result : RenderStats
{
    juce::AudioBuffer<float> audio;
};

// The same render kept whole in memory, for tests and short renders.
Result renderOffline (MorvintEsrajProcessor& processor, const std::vector<TimedMidi>& events, double rate,
                      double seconds, int blockSize = 512);

// The tarabs and the room ring on after the last event.
constexpr double ringOutSeconds = 4.0;

// The preset a name chooses: the factory preset of that name, else the user
// preset of that name (the library's key order); null when there is none.
const Preset* findPresetNamed (const PresetLibrary& presets, const juce::String& name);

} // namespace morvint::render
