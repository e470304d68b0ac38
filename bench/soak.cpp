// Ten minutes of random playing at 48 kHz through every factory preset in
// turn: peak, non-finite samples and the cost per sample over time (a slow
// creep would point at denormals or growing state). Not part of CI.
#include "OfflineRender.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

using namespace morvint;

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // An optional first argument sets the length in minutes. atof gives 0 for text it cannot read,
    // and then no blocks run.
    const double minutes = argc > 1 ? std::atof (argv[1]) : 10.0;
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    // Each window is 30 s of blocks: 48000 * 30 / 256 = 5625 blocks per report window.
    const int blocksPerReport = static_cast<int> (rate * 30.0 / blockSize);
    // Ten minutes gives 10 * 60 * 48000 / 256 = 112,500 blocks, which is 20 windows.
    const long totalBlocks = static_cast<long> (minutes * 60.0 * rate / blockSize);

    MorvintEsrajProcessor processor (juce::File {});
    processor.prepareToPlay (rate, blockSize);
    const auto& factory = processor.presets.factory;

    // A fixed seed makes every run play the same sequence of events.
    std::mt19937 random (20261216);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);

    float peak = 0.0f, windowPeak = 0.0f;
    long nonFinite = 0;
    double windowSeconds = 0.0;
    int held = -1;

    std::printf ("%8s  %-16s %10s %10s %12s\n", "time", "preset", "peak", "non-finite", "ns/sample");
    for (long block = 0; block < totalBlocks; ++block)
    {
        // Each window plays one factory preset, cycling through the list, and the preset is
        // applied on the window's first block.
        const auto& preset =
            factory[static_cast<size_t> ((block / blocksPerReport) % static_cast<long> (factory.size()))];
        if (block % blocksPerReport == 0)
            processor.applyPreset (preset);

        midi.clear();
        std::uniform_int_distribution<int> chance (0, 99), position (0, blockSize - 1);
        // About 6% of blocks start a note. In 70% of those the previous note is also released;
        // otherwise it keeps sounding, while held tracks only the newest note.
        if (chance (random) < 6)
        {
            const int note = std::uniform_int_distribution<int> (36, 90) (random);
            midi.addEvent (
                juce::MidiMessage::noteOn (
                    1, note, static_cast<juce::uint8> (std::uniform_int_distribution<int> (1, 127) (random))),
                position (random));
            if (held >= 0 && chance (random) < 70)
                midi.addEvent (juce::MidiMessage::noteOff (1, held), position (random));
            held = note;
        }
        if (chance (random) < 3 && held >= 0)
        {
            midi.addEvent (juce::MidiMessage::noteOff (1, held), position (random));
            held = -1;
        }
        // About 4% of blocks send one of controllers 1, 2 or 11, with a value from 28 to 127.
        if (chance (random) < 4)
            midi.addEvent (
                juce::MidiMessage::controllerEvent (1, (int[]) { 1, 2, 11 }[chance (random) % 3], chance (random) + 28),
                position (random));
        if (chance (random) < 2)
            midi.addEvent (juce::MidiMessage::pitchWheel (1, std::uniform_int_distribution<int> (0, 16383) (random)),
                           position (random));
        if (chance (random) < 1)
        {
            // The index runs from 0 to 24, so only the first 25 parameters are ever moved.
            auto* param = processor.getParameters()[chance (random) % 25];
            param->setValueNotifyingHost (std::uniform_real_distribution<float> (0.0f, 1.0f) (random));
        }

        const auto start = std::chrono::steady_clock::now();
        processor.processBlock (buffer, midi);
        // Only processBlock is timed; the event generation and the sample scan are not.
        windowSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                const float s = buffer.getSample (c, i);
                if (! std::isfinite (s))
                    ++nonFinite;
                else
                    windowPeak = std::max (windowPeak, std::abs (s));
            }

        // At the end of each window, the window's peak joins the overall peak. The time per sample
        // is the window's seconds divided by 5625 * 256 samples.
        if ((block + 1) % blocksPerReport == 0)
        {
            peak = std::max (peak, windowPeak);
            std::printf ("%7.1fs  %-16s %10.4f %10ld %12.1f\n", (block + 1) * blockSize / rate, preset.name.toRawUTF8(),
                         windowPeak, nonFinite, windowSeconds * 1e9 / (blocksPerReport * blockSize));
            std::fflush (stdout);
            windowPeak = 0.0f;
            windowSeconds = 0.0;
        }
    }
    std::printf ("overall peak %.4f, non-finite samples %ld\n", peak, nonFinite);
    // The exit status is 1 if any sample was non-finite or the recorded peak exceeded 1.0.
    return nonFinite == 0 && peak <= 1.0f ? 0 : 1;
}
