#pragma once

// Small helpers for tests that drive the engine with MIDI bytes and listen
// to what it renders.

#include "EngineOracles.h"
#include "EsrajEngine.h"
#include "HeldNotes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace morvint::test
{

// Default settings with vibrato and the room off and the Helmholtz guide at
// full weight (Bowing 0 %), so that a note sits at its pitch.
inline ParamSnapshot plainSettings()
{
    ParamSnapshot p;
    p.vibrato = 0.0f;
    p.reverb = 0.0f;
    p.helmholtzGuide = 1.0f;
    return p;
}

struct Player
{
    std::unique_ptr<EsrajEngine> engine;
    HeldNotes held;

    explicit Player (double hostRate, const ParamSnapshot& p = plainSettings())
        : engine (EsrajEngine::create (hostRate, p))
    {
    }

    EsrajEngine& e() { return *engine; }

    void send (std::initializer_list<int> bytes)
    {
        uint8_t data[8] = {};
        int n = 0;
        for (int b : bytes)
            data[n++] = static_cast<uint8_t> (b);
        engine->handleMidiEvent (data, n, held);
    }

    void noteOn (int note, int velocity = 100, int channel = 0) { send ({ 0x90 | channel, note, velocity }); }
    void noteOff (int note, int channel = 0) { send ({ 0x80 | channel, note, 0 }); }
    void controller (int number, int value) { send ({ 0xB0, number, value }); }

    void setParameters (const ParamSnapshot& p) { engine->setParameters (p); }

    // Renders n host samples; returns left and right.
    std::pair<std::vector<float>, std::vector<float>> render (int n)
    {
        std::vector<float> l (static_cast<size_t> (n)), r (static_cast<size_t> (n));
        engine->render (l.data(), r.data(), n);
        return { std::move (l), std::move (r) };
    }

    std::vector<float> renderLeft (int n) { return render (n).first; }

    // Voice ticks, for tests that follow the voice state tick by tick.
    void ticks (int n)
    {
        for (int i = 0; i < n; ++i)
            engine->tickVoice();
    }
};

inline float peak (const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    float m = 0.0f;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        m = std::max (m, std::fabs (x[i]));
    return m;
}

// Periodicity of a steady stretch of audio through its normalised square
// difference function (1 at a lag where the signal repeats exactly).
class Periodicity
{
public:
    Periodicity (const std::vector<float>& x, size_t from, size_t to)
        : s (x.data() + from), n (static_cast<int> (to - from))
    {
    }

    double at (int lag) const
    {
        double acf = 0.0, energy = 0.0;
        for (int i = 0; i + lag < n; ++i)
        {
            acf += static_cast<double> (s[i]) * s[i + lag];
            energy += static_cast<double> (s[i]) * s[i] + static_cast<double> (s[i + lag]) * s[i + lag];
        }
        return energy > 0.0 ? 2.0 * acf / energy : 0.0;
    }

    // Period in samples: the best lag within `reach` of `guess`, interpolated,
    // then refined over 2, 4, 8, ... periods so that the error is shared out
    // over many of them.
    double periodNear (double guess, double reach) const
    {
        double estimate = peakNear (static_cast<int> (std::lround (guess)), static_cast<int> (std::ceil (reach)));
        for (int m = 2; m * estimate < n / 3.0; m *= 2)
            estimate = peakNear (static_cast<int> (std::lround (m * estimate)), 2) / m;
        return estimate;
    }

private:
    double peakNear (int centre, int reach) const
    {
        int bestLag = centre;
        double bestValue = -2.0;
        for (int lag = std::max (1, centre - reach); lag <= centre + reach; ++lag)
        {
            const double v = at (lag);
            if (v > bestValue)
            {
                bestValue = v;
                bestLag = lag;
            }
        }
        const double a = at (bestLag - 1), c = at (bestLag + 1);
        const double denom = a - 2.0 * bestValue + c;
        return bestLag + (denom != 0.0 ? 0.5 * (a - c) / denom : 0.0);
    }

    const float* s;
    int n;
};

inline double cents (double measured, double expected)
{
    return 1200.0 * std::log2 (measured / expected);
}

} // namespace morvint::test
