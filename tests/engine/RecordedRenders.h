#pragma once

// Performances rendered through the engine, hashed bit for bit. Their
// hashes were recorded from the engine as it stood before any speed-up
// (oracle/record_render_checksums.sh rebuilds that engine and prints them):
// a faster engine must give the very same samples. The hashes also depend
// on the C library's exp, log, sin, cos and atan2, like every bit-exact
// render of this engine.

#include "EsrajEngine.h"
#include "HeldNotes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace morvint::test
{

struct Step
{
    double time;               // seconds from the start
    std::vector<uint8_t> midi; // a message, or empty for a settings change
    int change = 0;            // which change (see applyChange), or -1 for reset
};

struct Scenario
{
    const char* name;
    double rate;
    double seconds;
    int settings;
    std::vector<Step> steps;
};

struct Result
{
    uint64_t hash = 0xcbf29ce484222325ull;
    float peak = 0.0f;
};

inline void applySettings (ParamSnapshot& p, int which)
{
    switch (which)
    {
        case 1: // the Helmholtz guide, vibrato from the start, bright and chiffy
            p.helmholtzGuide = 0.7f;
            p.vibrato = 0.4f;
            p.vibDelay = 0.0f;
            p.tone = 0.5f;
            p.chiff = 0.8f;
            break;
        case 2: // dry, shelves on
            p.reverb = 0.0f;
            p.eqLow = 6.0f;
            p.eqHigh = -4.0f;
            break;
        case 3: // breath controller, Low Esraj, equal temperament, Bhairav in G
            p.breath = 2;
            p.size = 1;
            p.intonation = 1;
            p.thaat = 3;
            p.sa = 7;
            p.air = 0.9f;
            break;
        case 4: // aftertouch bowing, curved velocity, wide bends
            p.breath = 4;
            p.velCurve = 0.5f;
            p.bendRange = 7.0f;
            p.helmholtzGuide = 1.0f;
            p.glide = 0.0f;
            break;
        default: break;
    }
}

inline void applyChange (ParamSnapshot& p, int which)
{
    switch (which)
    {
        case 1: // snap legato, darker, slower attack
            p.glide = 0.0f;
            p.tone = -0.5f;
            p.attack = 2.0f;
            break;
        case 2: p.reverb = 0.5f; break;
        case 3: p.room = 0.9f; break;
        case 4: p.a4 = 432.0f; break; // retunes everything
        case 5:
            p.helmholtzGuide = 0.3f;
            p.chiff = 0.0f;
            break;
        default: break;
    }
}

inline std::vector<Scenario> scenarios()
{
    const std::vector<uint8_t> none;
    return {
        { "defaults at 44.1 kHz",
          44100.0,
          3.0,
          0,
          { { 0.0, { 0x90, 62, 100 } },
            { 0.5, { 0x90, 66, 90 } },
            { 0.6, { 0x80, 62, 0 } },
            { 0.9, { 0xE0, 0, 90 } },
            { 1.0, { 0xB0, 1, 80 } },
            { 1.6, { 0x80, 66, 0 } },
            { 1.8, { 0x90, 57, 40 } },
            { 2.4, { 0xB0, 123, 0 } } } },
        { "guide and vibrato at 96 kHz, then a change of settings",
          96000.0,
          2.5,
          1,
          { { 0.0, { 0x90, 62, 110 } },
            { 0.4, { 0x90, 64, 100 } },
            { 0.8, { 0x80, 62, 0 } },
            { 1.0, none, 1 },
            { 1.1, { 0x90, 67, 100 } },
            { 1.5, none, 5 },
            { 1.6, { 0x80, 64, 0 } },
            { 2.0, { 0x80, 67, 0 } } } },
        { "one tick per sample at 80 kHz, the room turned on and resized",
          80000.0,
          2.5,
          2,
          { { 0.0, { 0x90, 69, 127 } },
            { 1.0, none, 2 },
            { 1.2, { 0x90, 71, 60 } },
            { 1.5, none, 3 },
            { 1.9, { 0x80, 69, 0 } },
            { 2.0, { 0x80, 71, 0 } } } },
        { "breath control at 48 kHz with a reset",
          48000.0,
          3.0,
          3,
          { { 0.0, { 0x90, 55, 100 } },
            { 0.05, { 0xB0, 2, 40 } },
            { 0.3, { 0xB0, 2, 100 } },
            { 0.7, { 0x90, 59, 100 } },
            { 1.0, { 0xB0, 2, 127 } },
            { 1.5, none, -1 },
            { 1.6, { 0x90, 62, 80 } },
            { 1.65, { 0xB0, 2, 90 } },
            { 2.5, { 0xB0, 2, 0 } } } },
        { "string crossings and bends at 22.05 kHz, then a new A4",
          22050.0,
          3.0,
          4,
          { { 0.0, { 0xD0, 100 } },
            { 0.0, { 0x90, 62, 50 } },
            { 0.4, { 0x90, 74, 127 } },
            { 0.6, { 0xE0, 127, 127 } },
            { 0.9, { 0x80, 74, 0 } },
            { 1.0, none, 4 },
            { 1.2, { 0xE0, 0, 0 } },
            { 1.4, { 0xD0, 30 } },
            { 2.2, { 0x80, 62, 0 } } } },
    };
}

// Renders a scenario in blocks of 300 samples with settings applied at
// every block start, rendering up to each step as block processing does.
inline Result render (const Scenario& scenario)
{
    ParamSnapshot p;
    applySettings (p, scenario.settings);
    auto engine = morvint::EsrajEngine::create (scenario.rate, p);
    morvint::HeldNotes held;

    const int total = static_cast<int> (scenario.rate * scenario.seconds);
    const int blockSize = 300;
    std::vector<float> l (blockSize), r (blockSize);
    Result result;

    const auto emit = [&] (int from, int to) {
        if (to <= from)
            return;
        engine->render (l.data() + from, r.data() + from, to - from);
        for (int i = from; i < to; ++i)
            result.peak = std::max (result.peak, std::fabs (l[static_cast<size_t> (i)]));
    };
    const auto hash = [&] (const std::vector<float>& x, int n) {
        for (int i = 0; i < n; ++i)
        {
            uint32_t bits;
            std::memcpy (&bits, &x[static_cast<size_t> (i)], sizeof bits);
            for (int b = 0; b < 4; ++b)
            {
                result.hash ^= (bits >> (8 * b)) & 0xff;
                result.hash *= 0x100000001b3ull;
            }
        }
    };

    size_t next = 0;
    for (int start = 0; start < total; start += blockSize)
    {
        const int n = std::min (blockSize, total - start);
        engine->setParameters (p);
        int done = 0;
        while (next < scenario.steps.size())
        {
            const Step& step = scenario.steps[next];
            const int at = static_cast<int> (step.time * scenario.rate) - start;
            if (at >= n)
                break;
            emit (done, at);
            done = std::max (done, at);
            if (! step.midi.empty())
                engine->handleMidiEvent (step.midi.data(), static_cast<int> (step.midi.size()), held);
            else if (step.change < 0)
                engine->reset();
            else
                applyChange (p, step.change); // takes effect at the next block
            ++next;
        }
        emit (done, n);
        hash (l, n);
        hash (r, n);
    }
    return result;
}

} // namespace morvint::test
