#pragma once

#include "Memo.h"
#include "SignalMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace morvint
{

// Sample ring of power-of-two size, read at a fractional length with
// third-order Lagrange interpolation.
struct FractionalDelay
{
    // Interpolation weights of the last length read. A tarab at rest and
    // the string that is not bowed read the same length tick after tick.
    struct Weights
    {
        float length = 0.0f;
        int32_t mask = -1; // matches no ring: the first read computes
        int32_t n = 0;     // whole part of the clamped length minus one
        float w[4] = {};
    };

    std::vector<float> buffer;
    int32_t mask = 0;
    int32_t writeIndex = 0;
    mutable Weights weights;

    // Preparation only: zero-filled ring of `size` (a power of two) samples.
    void allocate (int32_t size);
    // Zeroes the contents; the write position stays.
    void clear();

    // The content `length` pushes back (reads come before the tick's push).
    // The length is kept inside [2, size - 2] so a read never wraps onto
    // the newest samples.
    float read (float length) const
    {
        if (weights.mask != mask || ! sameBits (length, weights.length))
            computeWeights (length);

        const float* ring = buffer.data();
        const int32_t k = writeIndex - weights.n;
        return weights.w[0] * ring[(k + 1) & mask] + weights.w[1] * ring[k & mask] - weights.w[2] * ring[(k - 1) & mask]
               + weights.w[3] * ring[(k - 2) & mask];
    }

    void push (float value)
    {
        writeIndex = (writeIndex + 1) & mask;
        buffer[static_cast<size_t> (writeIndex)] = flushTiny (value);
    }

    // Fills `weights` for a length (the ring's mask included).
    void computeWeights (float length) const;
};

// Bow hair against string: hyperbolic friction with stick/slip hysteresis
// and a randomised breakaway threshold. Default values are the resting
// state that reset writes.
struct FrictionJunction
{
    float staticCoeff = 0.8f;
    float dynamicCoeff = 0.3f;
    float velocityScale = 0.1f;
    float breakawaySpread = 0.0f;
    uint8_t stuck = 1;
    float slipVelocity = 0.0f;
    float breakawayThreshold = 0.8f;
    uint32_t rngState = 22222;

    // Starting state for a string about to be bowed: the resting state with
    // a breakaway spread and the string's own seed.
    void arm (uint32_t seed);

    // Draws a fresh breakaway threshold from this junction's own generator.
    void drawThreshold();

    // The velocity the bow adds to both outgoing waves for a bow/string
    // velocity difference dv, bow force F, the guide's verdict and weight,
    // and the slip-noise amount.
    float resolve (float dv, float bowForce, bool guideStick, float guideWeight, float noiseAmount);
};

// Junction seeds of the lower and upper playing strings: each string draws
// the same breakaway thresholds every time it is armed.
inline constexpr uint32_t junctionSeeds[2] = { 24301u, 32220u };

// Phase delay (samples) at omega (radians per sample) of the one-pole
// y <- (1 - pole) x + pole y.
double onePolePhaseDelay (double pole, double omega);
// The same with sin and cos of omega given, for two poles at one omega.
double onePolePhaseDelay (double pole, double omega, double sinOmega, double cosOmega);

// A playing string: two waveguide segments either side of the bow point.
struct BowedString
{
    FrictionJunction friction;
    FractionalDelay nutDelay;
    FractionalDelay bridgeDelay;
    double rate = 96000.0;
    float maxBowDistance = 3.0f;
    float bowRatio = 0.1f;
    float bridgeLength = 2.0f;
    float nutLength = 2.0f;
    float bridgeDamping = 0.0f;
    float nutDamping = 0.0f;
    float bridgeGain = 0.995f;
    float nutGain = 0.995f;
    float bridgeState = 0.0f;
    float nutState = 0.0f;
    float bridgeOut = 0.0f;

    // Inputs and results of the last tune, which a call with the same
    // inputs repeats without the phase-delay evaluations.
    struct TuneMemo
    {
        float frequency = 0.0f;
        double rate = 0.0;
        float maxBowDistance = 0.0f;
        float bridgeDamping = 0.0f;
        float nutDamping = 0.0f;
        float bridgeLength = 0.0f;
        float nutLength = 0.0f;
        float bowRatio = 0.0f;
        bool valid = false;
    };
    TuneMemo lastTune;

    // Silence: empty rings, damping states at rest and the junction as
    // created (it is armed again before it is bowed); tuning stays.
    void reset()
    {
        nutDelay.clear();
        bridgeDelay.clear();
        bridgeState = 0.0f;
        nutState = 0.0f;
        bridgeOut = 0.0f;
        friction = FrictionJunction {};
    }

    // Damping poles and loop gains for the string sounding at `frequency`
    // Hz: an open string keeps a bright, low-loss nut end, a stopped note
    // gets a darker, lossier one that follows its pitch. tune must follow.
    void setDamping (float frequency, bool open);

    // Sets bowRatio and both read lengths for a frequency (Hz, > 0).
    void tune (float frequency);

    // One sample; returns the bridge-side read, also kept in bridgeOut.
    float tick (bool guideStick, float bowVelocity, float bowForce, float input, float noiseAmount, float guideWeight);
};

// ---- per-sample code, inline for the voice ---------------------------------

inline float FrictionJunction::resolve (float dv, float bowForce, bool guideStick, float guideWeight, float noiseAmount)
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

inline float BowedString::tick (bool guideStick, float bowVelocity, float bowForce, float input, float noiseAmount,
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
