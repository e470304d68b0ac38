#pragma once

// The engine's small fixed filters. Each record holds its coefficients and
// its state, steps one sample inline and resets its state to silence;
// coefficients survive a reset.

#include "SignalMath.h"

#include <cstdint>

namespace morvint
{

// Moves the input and output history of a two-pole filter on by one
// sample; the output is stored flushed once it rings down.
inline void moveHistory (float& x1, float& x2, float& y1, float& y2, float x, float y) noexcept
{
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = flushTiny (y);
}

// Cookbook shelf with one state lane per output channel.
struct ShelfFilter
{
    struct Lane
    {
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    };

    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    Lane lanes[2];

    // Coefficients only; the lanes keep their state.
    void setLowShelf (double rate, double frequency, double gainDb);
    void setHighShelf (double rate, double frequency, double gainDb);

    // One sample through the lane of `channel` (0 left, 1 right).
    float process (int channel, float x) noexcept
    {
        Lane& lane = lanes[channel];
        const float y = b0 * x + b1 * lane.x1 + b2 * lane.x2 - a1 * lane.y1 - a2 * lane.y2;
        lane.x2 = lane.x1;
        lane.x1 = x;
        lane.y2 = lane.y1;
        lane.y1 = y;
        return y;
    }

    void reset() noexcept
    {
        for (auto& lane : lanes)
            lane = Lane {};
    }
};

// Two-pole body resonance: y = b0 (x - x2) + a1 y1 + a2 y2.
struct BodyMode
{
    float b0 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

    // Frequency is limited to 0.45 of the rate.
    void setResonance (double rate, double frequency, double q, double gainDb);

    float process (float x) noexcept
    {
        const float y = b0 * (x - x2) + a1 * y1 + a2 * y2;
        moveHistory (x1, x2, y1, y2, x, y);
        return y;
    }

    void reset() noexcept { x1 = x2 = y1 = y2 = 0.0f; }
};

// The most pairs HalfbandDecimator::processBlock takes in one call.
constexpr int decimatorBlock = 64;

// 2-to-1 decimator; each sample is stored twice so the 63 newest samples
// always lie contiguous in the ring.
struct HalfbandDecimator
{
    float taps[63] = {};
    float ring[126] = {};
    int32_t position = 0;

    // Kaiser-windowed (beta 8) half-band taps normalised to unity DC gain.
    void computeTaps();

    // Takes two oversampled samples, a then b, and returns one output: the
    // 63-tap product over the newest 63 inputs, which the doubled ring
    // holds contiguous from `position`, oldest first.
    float process (float a, float b) noexcept
    {
        push (a);
        push (b);

        const float* window = ring + position;
        float sum = 0.0f;
        for (int k = 0; k < 63; ++k)
            sum += taps[k] * window[k];
        return sum;
    }

    // The same as `count` calls of process with the pairs (in[2i], in[2i+1]),
    // ring and position included, for count up to decimatorBlock. Each
    // output keeps its own sum of the 63 products in tap order; the outputs
    // of the block are summed side by side, one tap at a time, so that
    // their additions overlap instead of waiting on one another.
    void processBlock (const float* in, int count, float* out) noexcept
    {
        // The 61 newest samples before the block, oldest first, then the
        // block; output j reads samples 2j to 2j + 62 of it. They are kept
        // as even and odd samples so that neighbouring outputs read
        // neighbouring values.
        constexpr int capacity = (61 + 2 * decimatorBlock + 1) / 2;
        float even[capacity];
        float odd[capacity];

        for (int n = 0; n < 61; ++n)
            (n % 2 == 0 ? even : odd)[n / 2] = ring[position + 2 + n];
        for (int i = 0; i < 2 * count; ++i)
            (i % 2 == 0 ? odd : even)[(61 + i) / 2] = in[i];

        float sum[decimatorBlock];
        for (int j = 0; j < count; ++j)
            sum[j] = 0.0f;

        for (int m = 0; m < 31; ++m)
        {
            const float evenTap = taps[2 * m];
            const float oddTap = taps[2 * m + 1];
            for (int j = 0; j < count; ++j)
                sum[j] += evenTap * even[j + m];
            for (int j = 0; j < count; ++j)
                sum[j] += oddTap * odd[j + m];
        }
        for (int j = 0; j < count; ++j)
            out[j] = sum[j] + taps[62] * even[j + 31];

        for (int i = 0; i < 2 * count; ++i)
            push (in[i]);
    }

    // Empties the ring; the taps stay.
    void reset() noexcept
    {
        for (auto& v : ring)
            v = 0.0f;
        position = 0;
    }

    // Stores one input sample at both of its places.
    void push (float v) noexcept
    {
        ring[position] = v;
        ring[position + 63] = v;
        position = position == 62 ? 0 : position + 1;
    }
};

// Slow random modulator: two cascaded one-poles of uniform noise.
struct NoiseWander
{
    float coeff = 0.0f;
    float gain = 0.0f;
    float s1 = 0.0f;
    float s2 = 0.0f;

    // Coefficient for `frequency` Hz and the gain that brings the output to
    // unit RMS.
    void setRate (double rate, double frequency);

    // Moves on by one noise value n; returns the scaled output.
    float process (float n) noexcept
    {
        s1 += (n - s1) * coeff;
        s2 += (s1 - s2) * coeff;
        return s2 * gain;
    }

    void reset() noexcept { s1 = s2 = 0.0f; }
};

struct OnePoleLowpass
{
    float state = 0.0f;
    float coeff = 0.0f;

    void setCutoff (double rate, double frequency);

    float process (float x) noexcept
    {
        state = (1.0f - coeff) * x + coeff * state;
        return state;
    }

    void reset() noexcept { state = 0.0f; }
};

struct OnePoleHighpass
{
    float state = 0.0f;
    float lastInput = 0.0f;
    float coeff = 0.0f;

    void setCutoff (double rate, double frequency);

    float process (float x) noexcept
    {
        state = coeff * (state + x - lastInput);
        lastInput = x;
        return state;
    }

    void reset() noexcept { state = lastInput = 0.0f; }
};

struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

    // Cookbook high-pass with Q = 1/sqrt(2).
    void setHighpass (double rate, double frequency);

    float process (float x) noexcept
    {
        const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        moveHistory (x1, x2, y1, y2, x, y);
        return y;
    }

    void reset() noexcept { x1 = x2 = y1 = y2 = 0.0f; }
};

// DC blocker with its pole at 0.9995; x1 and y1 are the previous input and
// output.
struct DcBlocker
{
    float x1 = 0.0f, y1 = 0.0f;

    float process (float x) noexcept
    {
        const float y = (x - x1) + 0.9995f * y1;
        x1 = x;
        y1 = y;
        return y;
    }

    void reset() noexcept { x1 = y1 = 0.0f; }
};

} // namespace morvint
