#pragma once

#include "EsrajEngine.h"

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

} // namespace morvint
