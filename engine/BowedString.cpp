/*
 * Holds the out-of-line parts of the waveguide string: ring setup and Lagrange weight computation,
 * friction arming and threshold draws, the one-pole phase-delay formula, and the string's damping
 * and tuning. setDamping picks the poles whose phase delay tune then takes out of the segment
 * lengths, so a change of damping makes tune's memo miss. The interpolation weights and the tune
 * results are both cached, and both are recomputed only when an input differs bit for bit.
 */
#include "BowedString.h"

#include <algorithm>
#include <cmath>

namespace morvint
{

void FractionalDelay::allocate (int32_t size)
{
    buffer.assign (static_cast<size_t> (size), 0.0f);
    // The mask wraps indices correctly only because the size is a power of two.
    mask = size - 1;
    writeIndex = 0;
}

void FractionalDelay::clear()
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
}

void FractionalDelay::computeWeights (float length) const
{
    // The caller's unclamped length is the cache key, so a repeated out-of-range length still hits
    // the cache.
    weights.length = length;
    weights.mask = mask;

    // The interpolator reaches one sample beyond the length; keep that
    // sample inside the ring whatever length the caller asks for.
    const float longest = static_cast<float> (mask - 1);
    // Written as a negated comparison, so a NaN length also falls to 2.
    if (! (length >= 2.0f))
        length = 2.0f;
    else if (length > longest)
        length = longest;

    // For example, length 5.3 gives x 4.3, n 4 and f 0.3.
    const float x = length - 1.0f;
    const int32_t n = static_cast<int32_t> (x);
    const float f = x - static_cast<float> (n);

    const float fm1 = f - 1.0f;
    const float fm2 = f - 2.0f;
    const float fp1 = f + 1.0f;

    // Samples n - 1, n, n + 1 and n + 2 pushes back; read subtracts the third.
    weights.n = n;
    // w[2] holds the negated Lagrange weight, which read subtracts. With f 0.3 the weights are
    // -0.0595, 0.7735, -0.3315 and -0.0455, and in read's form they sum to 1.
    weights.w[0] = -f * fm1 * fm2 / 6.0f;
    weights.w[1] = fp1 * fm1 * fm2 / 2.0f;
    weights.w[2] = fp1 * f * fm2 / 2.0f;
    weights.w[3] = fp1 * f * fm1 / 6.0f;
}

void FrictionJunction::arm (uint32_t seed)
{
    *this = FrictionJunction {};
    breakawaySpread = 0.25f;
    rngState = seed;
}

void FrictionJunction::drawThreshold()
{
    const float r = drawUniform (rngState);
    // With spread 0.25 and staticCoeff 0.8 the threshold is 0.8 (1 + 0.25 r), and it is never
    // allowed below dynamicCoeff.
    breakawayThreshold = std::max (staticCoeff * (1.0f + breakawaySpread * r), dynamicCoeff);
}

double onePolePhaseDelay (double pole, double omega)
{
    return onePolePhaseDelay (pole, omega, std::sin (omega), std::cos (omega));
}

double onePolePhaseDelay (double pole, double omega, double sinOmega, double cosOmega)
{
    // The phase of 1 / (1 - pole e^-jω) divided by ω; a pole of 0 gives no delay.
    return std::atan2 (pole * sinOmega, 1.0 - pole * cosOmega) / omega;
}

void BowedString::setDamping (float frequency, bool open)
{
    // For example, 110 Hz gives r = 0.5 and a bridge cutoff of 4500 Hz; at a rate of 96000 the
    // 0.45 limit is 43200 and does not bind.
    const double r = std::sqrt (static_cast<double> (frequency) / 440.0);
    const double limit = 0.45 * rate;
    bridgeDamping = static_cast<float> (onePolePole (std::min (limit, 9000.0 * r), rate));
    nutDamping = static_cast<float> (onePolePole (std::min (limit, open ? 12000.0 : 12000.0 * r), rate));
    bridgeGain = 0.995f;
    nutGain = open ? 0.995f : 0.99f;
}

void BowedString::tune (float frequency)
{
    // The string that is not bowed is retuned to the same pitch every tick.
    TuneMemo& m = lastTune;
    // The damping poles are part of the key because they change the phase delays subtracted below.
    if (m.valid && sameBits (frequency, m.frequency) && sameBits (rate, m.rate)
        && sameBits (maxBowDistance, m.maxBowDistance) && sameBits (bridgeDamping, m.bridgeDamping)
        && sameBits (nutDamping, m.nutDamping))
    {
        bridgeLength = m.bridgeLength;
        nutLength = m.nutLength;
        bowRatio = m.bowRatio;
        return;
    }

    const float period = static_cast<float> (rate / static_cast<double> (frequency));
    const double omega = twoPi * static_cast<double> (frequency) / rate;
    const double sinOmega = std::sin (omega);
    const double cosOmega = std::cos (omega);

    // At a rate of 96000, 440 Hz gives a period of about 218.2 samples; 0.2 of that is 43.6, so
    // the default maxBowDistance of 3 wins and bowRatio is about 0.0138.
    const float distance = std::min (0.2f * period, maxBowDistance);
    const float bridgeDelayOfDamping =
        static_cast<float> (onePolePhaseDelay (bridgeDamping, omega, sinOmega, cosOmega));
    const float nutDelayOfDamping = static_cast<float> (onePolePhaseDelay (nutDamping, omega, sinOmega, cosOmega));

    // The damping filters take their phase delay out of the segments, so
    // the loop still lasts one period.
    bridgeLength = std::max (2.0f, distance - bridgeDelayOfDamping);
    nutLength = std::max (2.0f, (period - distance) - nutDelayOfDamping);
    bowRatio = distance / period;

    m = { frequency, rate, maxBowDistance, bridgeDamping, nutDamping, bridgeLength, nutLength, bowRatio, true };
}

} // namespace morvint
