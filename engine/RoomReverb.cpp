/*
 * An eight-line feedback room: each side's input passes two allpass diffusers, even lines take the
 * left and odd lines the right, and each line's output is low-pass damped, scaled by its decay
 * gain and mixed back through a Householder reflection. The constructor sizes every buffer;
 * setRoom sets delays, gains and damping; process runs once per sample.
 */
#include "RoomReverb.h"

#include <algorithm>
#include <cmath>

namespace morvint
{

namespace
{
constexpr float lineMs[8] = { 31.3f, 37.9f, 41.5f, 47.3f, 53.1f, 59.7f, 67.9f, 73.1f };
constexpr float diffuserMs[4] = { 4.77f, 3.59f, 5.31f, 2.93f };
} // namespace

float ReverbLine::read (float delay) const
{
    float a, b, c, e, t;
    fetch (delay, a, b, c, e, t);
    return catmullRom (a, b, c, e, t);
}

RoomReverb::RoomReverb (float sampleRate)
{
    lines.reserve (8);
    const float perMs = sampleRate * 0.001f;

    // Room for twice the nominal delay: the largest room scale is 2.
    for (float ms : lineMs)
    {
        const auto samples = static_cast<int64_t> (perMs * (2.0f * ms));
        ReverbLine line;
        line.buffer.assign (static_cast<size_t> (std::max<int64_t> (samples, -4) + 12), 0.0f);
        lines.push_back (std::move (line));
    }

    for (int k = 0; k < 4; ++k)
    {
        const auto n = static_cast<int64_t> (sampleRate * diffuserMs[k] * 0.001f);
        diffusers[k].buffer.assign (static_cast<size_t> (std::max<int64_t> (n, 2) + 6), 0.0f);
        diffusers[k].writeIndex = 0;
        diffusers[k].delay = n;
    }

    rate = sampleRate;
}

void RoomReverb::setRoom (float room)
{
    // t60 runs from 0.8 s at room 0 to 3.5 s at room 1, and the delay scale runs from 0.5 to 1.8.
    const float t60 = std::max (2.7f * room + 0.8f, 0.1f);
    const float scale = std::clamp (1.3f * room + 0.5f, 0.3f, 2.0f);
    const float perMs = 0.001f * rate;

    for (int i = 0; i < 8; ++i)
    {
        delay[i] = scale * lineMs[i] * perMs;
        decayGain[i] = std::pow (10.0f, -3.0f * delay[i] / (t60 * rate));
    }

    // Damping coefficient of a one-pole low-pass at 10575 Hz, the same for every room size.
    damping = 1.0f - std::exp (-static_cast<float> (twoPi) * 10575.0f / rate);
}

std::pair<float, float> RoomReverb::process (float inLeft, float inRight)
{
    const float diffLeft = diffusers[1].process (diffusers[0].process (inLeft));
    const float diffRight = diffusers[3].process (diffusers[2].process (inRight));

    // The eight lines side by side: each line's own arithmetic, in plain
    // loops over the lines that the compiler may run four lanes at a time.
    float a[8], b[8], c[8], e[8], t[8];
    for (int i = 0; i < 8; ++i)
        lines[static_cast<size_t> (i)].fetch (delay[i], a[i], b[i], c[i], e[i], t[i]);

    float y[8];
    for (int i = 0; i < 8; ++i)
    {
        const float read = catmullRom (a[i], b[i], c[i], e[i], t[i]);
        y[i] = flushTiny (dampingState[i] + damping * (read - dampingState[i]));
        dampingState[i] = y[i];
    }

    // Householder reflection I - J/4 of the gained outputs.
    float sum = 0.0f;
    for (int j = 0; j < 8; ++j)
        sum += decayGain[j] * y[j];
    // With eight lines J/4 equals 2J/8, so the mix is orthogonal and only the decay gains remove
    // energy.
    const float feedback = -0.25f * sum;

    float next[8];
    for (int i = 0; i < 8; ++i)
    {
        const float dry = 0.5f * ((i & 1) == 0 ? diffLeft : diffRight);
        next[i] = dry + decayGain[i] * y[i] + feedback;
    }

    // Writes come after every line has been read, so each read sees the previous sample's state.
    for (int i = 0; i < 8; ++i)
    {
        auto& line = lines[static_cast<size_t> (i)];
        line.buffer[line.writeIndex] = next[i];
        if (++line.writeIndex == line.buffer.size())
            line.writeIndex = 0;
    }

    // Each side sums four lines with alternating signs: left the even lines, right the odd ones.
    return { 0.5f * ((y[0] - y[2]) + y[4] - y[6]), 0.5f * ((y[1] - y[3]) + y[5] - y[7]) };
}

void RoomReverb::clear()
{
    for (auto& line : lines)
        std::fill (line.buffer.begin(), line.buffer.end(), 0.0f);
    for (auto& diffuser : diffusers)
        std::fill (diffuser.buffer.begin(), diffuser.buffer.end(), 0.0f);
    for (auto& state : dampingState)
        state = 0.0f;
}

} // namespace morvint
