#pragma once

#include "Memo.h"
#include "SignalMath.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace morvint
{

// One feedback line of the room, read with Catmull-Rom interpolation.
struct ReverbLine
{
    // Whole and fractional part of the last delay read, for a buffer of
    // `size`; the delay stays put while the room does.
    struct Split
    {
        float delay = 0.0f;
        size_t size = 0; // an empty line is never read: the first read splits
        int64_t whole = 0;
        float fraction = 0.0f;
    };

    std::vector<float> buffer;
    size_t writeIndex = 0;
    mutable Split split;

    // Content `delay` samples back, the delay clamped to [2, size - 3].
    float read (float delay) const;

    // The four samples around `delay` (b is the one `delay` rounded down
    // samples back, a the newer, c and e the older ones) and the fraction
    // between b and c, for catmullRom.
    void fetch (float delay, float& a, float& b, float& c, float& e, float& t) const;
};

// Catmull-Rom interpolation at fraction t between b and c, with a and e
// beyond them.
inline float catmullRom (float a, float b, float c, float e, float t)
{
    const float k1 = (c - a) * 0.5f;
    const float k2 = a - 2.5f * b + 2.0f * c - 0.5f * e;
    const float k3 = 1.5f * (b - c) + (e - a) * 0.5f;
    return ((k3 * t + k2) * t + k1) * t + b;
}

// Allpass diffuser with coefficient 0.6.
struct Diffuser
{
    std::vector<float> buffer;
    size_t writeIndex = 0;
    int64_t delay = 0;

    float process (float input);
};

// Stereo room: two diffusers per side into eight lines mixed by a
// Householder reflection, each line damped and decayed.
struct RoomReverb
{
    std::vector<ReverbLine> lines;
    float dampingState[8] = {};
    float decayGain[8] = {};
    float delay[8] = {};
    float damping = 0.0f;
    Diffuser diffusers[4];
    float rate = 0.0f;

    // Sizes every buffer for the rate (Hz) and the largest room.
    explicit RoomReverb (float rate);

    // Delays, decay gains and damping for a room size 0..1.
    void setRoom (float room);

    // One step; returns the wet (left, right) pair.
    std::pair<float, float> process (float inLeft, float inRight);

    // Zeroes lines, diffusers and damping states; positions and mapping stay.
    void clear();
};

// ---- per-sample code, inline for RoomReverb::process -----------------------

inline void ReverbLine::fetch (float delay, float& a, float& b, float& c, float& e, float& t) const
{
    const auto size = static_cast<int64_t> (buffer.size());
    if (split.size != buffer.size() || ! sameBits (delay, split.delay))
    {
        const float longest = static_cast<float> (size - 3);
        const float d = ! (delay >= 2.0f) ? 2.0f : std::min (delay, longest);
        const auto whole = static_cast<int64_t> (d);
        split = { delay, buffer.size(), whole, d - static_cast<float> (whole) };
    }

    const int64_t n = split.whole;
    const auto w = static_cast<int64_t> (writeIndex);
    t = split.fraction;

    // The four samples lie at w - n - 2 to w - n + 1, wrapped into the
    // buffer; they lie side by side unless they straddle its end.
    int64_t oldest = w - n - 2;
    if (oldest < 0)
        oldest += size;
    if (oldest + 3 < size)
    {
        const float* x = buffer.data() + oldest;
        e = x[0];
        c = x[1];
        b = x[2];
        a = x[3];
    }
    else
    {
        const auto at = [&] (int64_t index) { return buffer[static_cast<size_t> (index < 0 ? index + size : index)]; };
        a = at (w - n + 1);
        b = at (w - n);
        c = at (w - n - 1);
        e = at (w - n - 2);
    }
}

inline float Diffuser::process (float input)
{
    constexpr float coefficient = 0.6f;
    const auto size = static_cast<int64_t> (buffer.size());
    int64_t readIndex = static_cast<int64_t> (writeIndex) - delay;
    if (readIndex < 0)
        readIndex += size;

    const float d = buffer[static_cast<size_t> (readIndex)];
    const float v = input + coefficient * d;
    buffer[writeIndex] = flushTiny (v);
    if (++writeIndex == buffer.size())
        writeIndex = 0;
    return d - coefficient * v;
}

} // namespace morvint
