#pragma once

#include "EsrajEngine.h"

#include <algorithm>
#include <cmath>

namespace morvint
{

// Soft clipper: linear up to 0.8, then bending toward 1 with slope 1 at the
// knee. An input so large that the bend's argument overflows gives the
// limit itself instead of inf / inf.
inline float softClip (float v) noexcept
{
    constexpr float knee = 0.8f;
    constexpr float room = 1.0f - knee;
    const float magnitude = std::fabs (v);

    if (! (magnitude > knee))
        return v;

    const float t = (magnitude - knee) / room;
    const float bent = std::isinf (t) ? room : room * t / (1.0f + t);
    return std::copysign (knee + bent, v);
}

// DC blocker with its pole at 0.9995; x1 and y1 are the previous input and
// output.
inline float blockDc (float& x1, float& y1, float y) noexcept
{
    const float d = (y - x1) + 0.9995f * y1;
    x1 = y;
    y1 = d;
    return d;
}

// Takes two oversampled samples, a then b, and returns one host-rate sample:
// the 63-tap half-band product over the newest 63 inputs, which the doubled
// ring holds contiguous from `position`, oldest first.
inline float decimate (HalfbandDecimator& dec, float a, float b) noexcept
{
    for (const float v : { a, b })
    {
        dec.ring[dec.position] = v;
        dec.ring[dec.position + 63] = v;
        dec.position = dec.position == 62 ? 0 : dec.position + 1;
    }

    const float* window = dec.ring + dec.position;
    float sum = 0.0f;
    for (int k = 0; k < 63; ++k)
        sum += dec.taps[k] * window[k];
    return sum;
}

// The most pairs decimateBlock takes in one call.
constexpr int decimatorBlock = 64;

// The same as `count` calls of decimate with the pairs (in[2i], in[2i+1]),
// ring and position included, for count up to decimatorBlock. Each output
// keeps its own sum of the 63 products in tap order; the outputs of the
// block are summed side by side, one tap at a time, so that their
// additions overlap instead of waiting on one another.
inline void decimateBlock (HalfbandDecimator& dec, const float* in, int count, float* out) noexcept
{
    // The 61 newest samples before the block, oldest first, then the
    // block; output j reads samples 2j to 2j + 62 of it. They are kept
    // as even and odd samples so that neighbouring outputs read
    // neighbouring values.
    constexpr int capacity = (61 + 2 * decimatorBlock + 1) / 2;
    float even[capacity];
    float odd[capacity];

    for (int n = 0; n < 61; ++n)
        (n % 2 == 0 ? even : odd)[n / 2] = dec.ring[dec.position + 2 + n];
    for (int i = 0; i < 2 * count; ++i)
        (i % 2 == 0 ? odd : even)[(61 + i) / 2] = in[i];

    float sum[decimatorBlock];
    for (int j = 0; j < count; ++j)
        sum[j] = 0.0f;

    for (int m = 0; m < 31; ++m)
    {
        const float evenTap = dec.taps[2 * m];
        const float oddTap = dec.taps[2 * m + 1];
        for (int j = 0; j < count; ++j)
            sum[j] += evenTap * even[j + m];
        for (int j = 0; j < count; ++j)
            sum[j] += oddTap * odd[j + m];
    }
    for (int j = 0; j < count; ++j)
        out[j] = sum[j] + dec.taps[62] * even[j + 31];

    for (int i = 0; i < 2 * count; ++i)
    {
        dec.ring[dec.position] = in[i];
        dec.ring[dec.position + 63] = in[i];
        dec.position = dec.position == 62 ? 0 : dec.position + 1;
    }
}

} // namespace morvint
