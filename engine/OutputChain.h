#pragma once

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

} // namespace morvint
