#pragma once

#include <cstdint>
#include <cstring>

namespace morvint
{

// True when two values have the same bit pattern: a pure function gives
// the same result for them, so a remembered result may stand in for a new
// evaluation (unlike ==, which mixes up -0 and +0 and never matches NaN).
inline bool sameBits (float a, float b) noexcept
{
    uint32_t x, y;
    std::memcpy (&x, &a, sizeof x);
    std::memcpy (&y, &b, sizeof y);
    return x == y;
}

inline bool sameBits (double a, double b) noexcept
{
    uint64_t x, y;
    std::memcpy (&x, &a, sizeof x);
    std::memcpy (&y, &b, sizeof y);
    return x == y;
}

// The last argument and result of a costly pure function of one float
// (exp, log, power) whose argument seldom changes from tick to tick.
struct FloatMemo
{
    float argument = 0.0f;
    float result = 0.0f;
    bool valid = false;

    template <typename Function>
    float operator() (float x, Function function) noexcept
    {
        if (! valid || ! sameBits (x, argument))
        {
            argument = x;
            result = function (x);
            valid = true;
        }
        return result;
    }
};

} // namespace morvint
