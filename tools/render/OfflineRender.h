#pragma once

#include "PluginProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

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

// The channel-voice messages of every track of a standard MIDI file, in time
// order. Empty with `error` set when the file cannot be read.
std::vector<TimedMidi> readMidiFile (const juce::File& file, juce::String& error);

// Adds to `midi`, at their positions within the block, the events from
// index `next` on that fall before `blockStart` + `numSamples` (earlier ones
// at the block's first sample). Returns the index of the first event left.
size_t collectBlockEvents (const std::vector<TimedMidi>& events, size_t next, int64_t blockStart, int numSamples,
                           double rate, juce::MidiBuffer& midi);

struct Result
{
    juce::AudioBuffer<float> audio;
    double wallSeconds = 0.0;
    float peak = 0.0f;
    bool finite = true;
};

// Plays the events through the processor at `rate` in blocks of
// `blockSize`, each event at its own sample, until `seconds` have been
// rendered.
Result renderOffline (MorvintEsrajProcessor& processor, const std::vector<TimedMidi>& events, double rate,
                      double seconds, int blockSize = 512);

// Applies the factory preset of that name; false when there is none.
bool applyFactoryPreset (MorvintEsrajProcessor& processor, const juce::String& name);

} // namespace morvint::render
