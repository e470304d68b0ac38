#include "BowedString.h"

#include <algorithm>
#include <cmath>

namespace morvint
{

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr float flushLimit = 1.0e-15f;
} // namespace

void FractionalDelay::allocate (int32_t size)
{
    buffer.assign (static_cast<size_t> (size), 0.0f);
    mask = size - 1;
    writeIndex = 0;
}

void FractionalDelay::clear()
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
}

float FractionalDelay::read (float length) const
{
    // The interpolator reaches one sample beyond the length; keep that
    // sample inside the ring whatever length the caller asks for.
    const float longest = static_cast<float> (mask - 1);
    if (! (length >= 2.0f))
        length = 2.0f;
    else if (length > longest)
        length = longest;

    const float x = length - 1.0f;
    const int32_t n = static_cast<int32_t> (x);
    const float f = x - static_cast<float> (n);

    const auto y = [this] (int32_t k) { return buffer[static_cast<size_t> ((writeIndex - k) & mask)]; };

    const float fm1 = f - 1.0f;
    const float fm2 = f - 2.0f;
    const float fp1 = f + 1.0f;

    return -f * fm1 * fm2 / 6.0f * y (n - 1)
         + fp1 * fm1 * fm2 / 2.0f * y (n)
         - fp1 * f * fm2 / 2.0f * y (n + 1)
         + fp1 * f * fm1 / 6.0f * y (n + 2);
}

void FractionalDelay::push (float value)
{
    writeIndex = (writeIndex + 1) & mask;
    buffer[static_cast<size_t> (writeIndex)] = std::fabs (value) < flushLimit ? 0.0f : value;
}

void FrictionJunction::arm (uint32_t seed)
{
    staticCoeff = 0.8f;
    dynamicCoeff = 0.3f;
    velocityScale = 0.1f;
    breakawaySpread = 0.25f;
    stuck = 1;
    slipVelocity = 0.0f;
    breakawayThreshold = 0.8f;
    rngState = seed;
}

void FrictionJunction::drawThreshold()
{
    uint32_t x = rngState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    rngState = x;

    const float r = static_cast<float> (x >> 8) * (1.0f / 8388608.0f) - 1.0f;
    breakawayThreshold = std::max (staticCoeff * (1.0f + breakawaySpread * r), dynamicCoeff);
}

float FrictionJunction::resolve (float dv, float bowForce, bool guideStick, float guideWeight, float noiseAmount)
{
    const float speed = std::fabs (dv);
    const float force = bowForce;
    float w = 0.0f;
    bool slipping = false;

    if (force <= 1.0e-6f)
    {
        // Bow off the string.
        stuck = 0;
        slipVelocity = speed;
        slipping = true;
    }
    else if (stuck == 1 && speed <= breakawayThreshold * force)
    {
        w = dv;
    }
    else
    {
        // Slip speed v of |dv| - v = F (mud + (mus - mud) vc / (vc + v)).
        const float mus = staticCoeff;
        const float mud = dynamicCoeff;
        const float vc = velocityScale;
        const float d = vc + force * mud - speed;
        const float c = vc * (force * mud - speed) + (mus - mud) * force * vc;
        const float disc = d * d - 4.0f * c;
        const float v = disc >= 0.0f ? (std::sqrt (disc) - d) * 0.5f : 0.0f;

        if (disc < 0.0f || v <= 0.0f)
        {
            stuck = 1;
            slipVelocity = 0.0f;
            drawThreshold();
            w = dv;
        }
        else
        {
            stuck = 0;
            slipVelocity = v;
            w = dv - (dv < 0.0f ? -v : v);
            slipping = true;
        }
    }

    if (force > 1.0e-6f && guideWeight > 0.0f)
    {
        if (guideStick)
        {
            w += (dv - w) * guideWeight;
            if (guideWeight >= 1.0f)
            {
                stuck = 1;
                slipVelocity = 0.0f;
                slipping = false;
            }
        }
        else
        {
            const float limit = force * dynamicCoeff;
            const float clamped = std::clamp (dv, -limit, limit);
            w += (clamped - w) * guideWeight;
            if (guideWeight >= 1.0f)
            {
                stuck = 0;
                slipVelocity = std::fabs (dv - clamped);
                slipping = true;
            }
        }
    }

    if (slipping)
        w += noiseAmount * slipVelocity;

    return w;
}

double onePolePhaseDelay (double pole, double omega)
{
    return std::atan2 (pole * std::sin (omega), 1.0 - pole * std::cos (omega)) / omega;
}

void BowedString::tune (float frequency)
{
    const float period = static_cast<float> (rate / static_cast<double> (frequency));
    const double omega = twoPi * static_cast<double> (frequency) / rate;

    const float distance = std::min (0.2f * period, maxBowDistance);
    const float bridgeDelayOfDamping = static_cast<float> (onePolePhaseDelay (bridgeDamping, omega));
    const float nutDelayOfDamping = static_cast<float> (onePolePhaseDelay (nutDamping, omega));

    // The damping filters take their phase delay out of the segments, so
    // the loop still lasts one period.
    bridgeLength = std::max (2.0f, distance - bridgeDelayOfDamping);
    nutLength = std::max (2.0f, (period - distance) - nutDelayOfDamping);
    bowRatio = distance / period;
}

float BowedString::tick (bool guideStick, float bowVelocity, float bowForce, float input, float noiseAmount,
                         float guideWeight)
{
    bridgeOut = bridgeDelay.read (bridgeLength);
    const float nutRead = nutDelay.read (nutLength);

    bridgeState = (1.0f - bridgeDamping) * bridgeOut + bridgeDamping * bridgeState;
    nutState = (1.0f - nutDamping) * nutRead + nutDamping * nutState;

    const float fromBridge = input - bridgeGain * bridgeState;
    const float fromNut = -nutGain * nutState;
    const float dv = bowVelocity - (fromBridge + fromNut);

    const float w = friction.resolve (dv, bowForce, guideStick, guideWeight, noiseAmount);

    nutDelay.push (fromBridge + w);
    bridgeDelay.push (fromNut + w);
    return bridgeOut;
}

} // namespace morvint
