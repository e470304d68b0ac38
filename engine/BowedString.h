#pragma once

#include <cstdint>
#include <vector>

namespace morvint
{

// Sample ring of power-of-two size, read at a fractional length with
// third-order Lagrange interpolation.
struct FractionalDelay
{
    std::vector<float> buffer;
    int32_t mask = 0;
    int32_t writeIndex = 0;

    // Preparation only: zero-filled ring of `size` (a power of two) samples.
    void allocate (int32_t size);
    // Zeroes the contents; the write position stays.
    void clear();

    // The content `length` pushes back (reads come before the tick's push).
    // The length is kept inside [2, size - 2] so a read never wraps onto
    // the newest samples.
    float read (float length) const;
    void push (float value);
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

    // Starting state for a string about to be bowed.
    void arm (uint32_t seed);

    // Draws a fresh breakaway threshold from this junction's own generator.
    void drawThreshold();

    // The velocity the bow adds to both outgoing waves for a bow/string
    // velocity difference dv, bow force F, the guide's verdict and weight,
    // and the slip-noise amount.
    float resolve (float dv, float bowForce, bool guideStick, float guideWeight, float noiseAmount);
};

// Phase delay (samples) at omega (radians per sample) of the one-pole
// y <- (1 - pole) x + pole y.
double onePolePhaseDelay (double pole, double omega);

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

    // Sets bowRatio and both read lengths for a frequency (Hz, > 0).
    void tune (float frequency);

    // One sample; returns the bridge-side read, also kept in bridgeOut.
    float tick (bool guideStick, float bowVelocity, float bowForce, float input, float noiseAmount,
                float guideWeight);
};

} // namespace morvint
