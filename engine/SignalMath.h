#pragma once

#include <cmath>
#include <cstdint>

namespace morvint
{

inline constexpr double pi = 3.14159265358979323846264338327950288;
inline constexpr double twoPi = 2.0 * pi;

// States that ring down toward zero are stored as exact zeros below 1e-15,
// so that long tails never fall into denormal arithmetic.
inline float flushTiny (float x) noexcept
{
    return std::fabs (x) < 1.0e-15f ? 0.0f : x;
}

// One xorshift32 step of `state`, read as a value uniform in [-1, 1): the
// engine's white noise and every breakaway threshold a bow junction draws.
inline float drawUniform (uint32_t& state) noexcept
{
    uint32_t x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return static_cast<float> (x >> 8) * (1.0f / 8388608.0f) - 1.0f;
}

// Pole of the one-pole smoother y <- (1 - pole) x + pole y whose cutoff is
// `frequency` Hz at `rate` Hz.
inline double onePolePole (double frequency, double rate)
{
    return std::exp (-twoPi * frequency / rate);
}

} // namespace morvint
