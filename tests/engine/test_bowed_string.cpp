/*
 * Unit tests for the fractional delay ring, the friction junction and the bowed string built from
 * them. The delay tests push known values and check integer reads, third-order interpolated reads,
 * clamping of the read length to [2, mask − 1], weights that follow length changes, and flushing
 * of tiny pushes to zero. The junction tests set its state by hand, call resolve once and compare
 * the return value and new state with rows from the core oracle. The string tests tick a StringRig
 * at 96 kHz under different bowing and measure the output period by autocorrelation. They also
 * compare tune against a freshly tuned string.
 */
#include "BowedString.h"
#include "EngineOracles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace morvint::test
{

namespace
{

// Allocates a ring of the given size; the tests below show the longest readable length is size − 2
// (14 for 16, 30 for 32).
FractionalDelay ringOf (int32_t size)
{
    FractionalDelay d;
    d.allocate (size);
    return d;
}

TEST (FractionalDelay, IntegerLengthReturnsTheSamplePushedThatManyTicksEarlier)
{
    auto d = ringOf (16);
    // Pushing 40 values into 16 slots means reads must go through the write index's wrap, not just
    // a linear buffer.
    for (int i = 1; i <= 40; ++i)
        d.push (static_cast<float> (i)); // wraps the ring more than twice

    // The newest push (40) is one tick back.
    for (int length = 2; length <= 14; ++length)
        EXPECT_EQ (d.read (static_cast<float> (length)), static_cast<float> (41 - length)) << length;
}

TEST (FractionalDelay, FractionalReadIsExactOnACubic)
{
    // Third-order interpolation reproduces any cubic in the sample age.
    const auto cubic = [] (double age) { return 0.001 * age * age * age - 0.05 * age * age + 0.3 * age - 2.0; };

    auto d = ringOf (64);
    // Pushing the oldest age first leaves cubic(1) as the newest sample, so read length equals
    // sample age.
    for (int pushed = 40; pushed >= 1; --pushed)
        d.push (static_cast<float> (cubic (pushed))); // sample of age k sits k pushes back

    for (float length : { 2.0f, 2.25f, 3.5f, 7.125f, 19.8f, 30.0f, 33.75f })
        EXPECT_NEAR (d.read (length), cubic (length), 2.0e-5) << length;
}

TEST (FractionalDelay, ReadLengthIsKeptInsideTheRing)
{
    auto d = ringOf (32);
    for (int i = 0; i < 32; ++i)
        d.push (static_cast<float> (i * i % 17) - 8.0f);

    // Lengths below 2, negative and NaN all read as length 2; the lambda below clamps with
    // !(length >= 2), which is also true for NaN.
    EXPECT_EQ (d.read (0.5f), d.read (2.0f));
    EXPECT_EQ (d.read (-7.0f), d.read (2.0f));
    EXPECT_EQ (d.read (std::nanf ("")), d.read (2.0f));
    // In a ring of 32 the longest length is 30, so 31.5 and 1e9 both read as 30.
    EXPECT_EQ (d.read (31.5f), d.read (30.0f));
    EXPECT_EQ (d.read (1.0e9f), d.read (30.0f));
    // Just inside the limit nothing is clamped.
    EXPECT_NE (d.read (29.5f), d.read (30.0f));
}

// read keeps the weights of the last length; they must follow every change
// of length and of ring size, whatever was read before.
TEST (FractionalDelay, RepeatedAndChangedLengthsReadAsTheLagrangeSum)
{
    // Reference four-point Lagrange sum; y(k) is k slots behind the newest sample, so age = k + 1.
    // For length 7.25: x = 6.25, n = 6, f = 0.25, taps at ages 6 to 9.
    const auto lagrange = [] (const FractionalDelay& d, float length) {
        const float longest = static_cast<float> (d.mask - 1);
        length = ! (length >= 2.0f) ? 2.0f : std::min (length, longest);
        const float x = length - 1.0f;
        const int32_t n = static_cast<int32_t> (x);
        const float f = x - static_cast<float> (n);
        const auto y = [&d] (int32_t k) { return d.buffer[static_cast<size_t> ((d.writeIndex - k) & d.mask)]; };
        return -f * (f - 1.0f) * (f - 2.0f) / 6.0f * y (n - 1) + (f + 1.0f) * (f - 1.0f) * (f - 2.0f) / 2.0f * y (n)
               - (f + 1.0f) * f * (f - 2.0f) / 2.0f * y (n + 1) + (f + 1.0f) * f * (f - 1.0f) / 6.0f * y (n + 2);
    };

    // Each ring starts with the length the last one ended with; in the ring
    // of 16 it is clamped to 14.
    FractionalDelay d;
    // The repeated 7.25 checks reuse of cached weights. −0, 0 and NaN all clamp to 2, and 29.9
    // clamps to 14 in the ring of 16.
    const float lengths[] = { 29.9f, 7.25f, 7.25f, 3.5f, 7.25f, -0.0f, 0.0f, std::nanf (""), 12.0f, 29.9f };
    // Reallocating the same delay checks that a new ring size also refreshes the weights kept from
    // the previous length.
    for (int32_t size : { 32, 16, 32 })
    {
        d.allocate (size);
        for (int i = 0; i < 40; ++i)
            d.push (std::sin (0.37f * static_cast<float> (i * size)));
        for (float length : lengths)
        {
            // Compared with EXPECT_EQ, so read must give exactly the float result of the lambda's
            // expression.
            EXPECT_EQ (d.read (length), lagrange (d, length)) << size << " " << length;
            // Feeding a read back in changes the newest sample between reads, so stale taps would
            // show.
            d.push (0.5f * d.read (length));
        }
    }
}

TEST (FractionalDelay, TinyValuesAreStoredAsZero)
{
    auto d = ringOf (8);
    // The cases show values of magnitude 9e-16 and below are stored as 0, while 2e-15 and above
    // are stored unchanged.
    const float cases[][2] = {
        { 9.0e-16f, 0.0f },     { -9.0e-16f, 0.0f },      { 1.0e-30f, 0.0f }, { 1.0e-45f, 0.0f },
        { 2.0e-15f, 2.0e-15f }, { -3.0e-15f, -3.0e-15f }, { 0.25f, 0.25f },
    };
    for (const auto& c : cases)
    {
        d.push (c[0]);
        EXPECT_EQ (d.buffer[static_cast<size_t> (d.writeIndex)], c[1]) << c[0];
    }
}

TEST (FrictionJunction, ArmAndRestingState)
{
    FrictionJunction j;
    EXPECT_EQ (j.breakawaySpread, 0.0f);
    EXPECT_EQ (j.rngState, 22222u);
    EXPECT_EQ (j.stuck, 1);

    // The state is dirtied first so that each field checked after arm is shown to be overwritten
    // by it.
    j.stuck = 0;
    j.slipVelocity = 0.7f;
    j.breakawayThreshold = 0.31f;
    j.staticCoeff = 0.0f;
    // arm sets the coefficients 0.8, 0.3 and 0.1 and a spread of 0.25. It also leaves the junction
    // stuck with no slip velocity, makes the threshold equal to the static coefficient and seeds
    // rngState with its argument.
    j.arm (24301);
    EXPECT_EQ (j.staticCoeff, 0.8f);
    EXPECT_EQ (j.dynamicCoeff, 0.3f);
    EXPECT_EQ (j.velocityScale, 0.1f);
    EXPECT_EQ (j.breakawaySpread, 0.25f);
    EXPECT_EQ (j.stuck, 1);
    EXPECT_EQ (j.slipVelocity, 0.0f);
    EXPECT_EQ (j.breakawayThreshold, 0.8f);
    EXPECT_EQ (j.rngState, 24301u);
}

// Stick, breakaway, hysteresis, recapture with a new threshold, bow off
// the string, the guide at full and half weight, and slip noise.
TEST (FrictionJunction, MatchesReferenceCases)
{
    const char* names[] = { "stick",
                            "stick_negative",
                            "breakaway",
                            "breakaway_noise",
                            "breakaway_negative",
                            "keeps_slipping",
                            "keeps_sticking",
                            "recaptured",
                            "no_solution_redraws",
                            "no_solution_spread0",
                            "no_solution_floor",
                            "bow_off",
                            "bow_off_tiny",
                            "guide_stick_full",
                            "guide_slip_full",
                            "guide_slip_full_neg",
                            "guide_slip_inside",
                            "guide_half_on_slip",
                            "guide_half_on_stick" };

    for (const char* name : names)
    {
        // Each case is a single oracle row named "junction_" plus the case name.
        const auto rows = coreOracle().rows (std::string ("junction_") + name);
        ASSERT_EQ (rows.size(), 1u) << name;
        const auto& r = rows[0];
        // Columns 0–4 are the starting state, 5–9 the resolve arguments, 10 the returned value and
        // 11–14 the resulting state.
        ASSERT_EQ (r.size(), 15u);

        FrictionJunction j;
        j.stuck = static_cast<uint8_t> (r[0]);
        j.slipVelocity = static_cast<float> (r[1]);
        j.breakawayThreshold = static_cast<float> (r[2]);
        j.rngState = static_cast<uint32_t> (r[3]);
        j.breakawaySpread = static_cast<float> (r[4]);

        const float w = j.resolve (static_cast<float> (r[5]), static_cast<float> (r[6]), r[7] != 0.0,
                                   static_cast<float> (r[8]), static_cast<float> (r[9]));

        // EXPECT_FLOAT_EQ allows a few ulps of difference, while stuck and rngState must match
        // exactly.
        EXPECT_FLOAT_EQ (w, static_cast<float> (r[10])) << name;
        EXPECT_EQ (j.stuck, static_cast<int> (r[11])) << name;
        EXPECT_FLOAT_EQ (j.slipVelocity, static_cast<float> (r[12])) << name;
        EXPECT_FLOAT_EQ (j.breakawayThreshold, static_cast<float> (r[13])) << name;
        EXPECT_EQ (j.rngState, static_cast<uint32_t> (r[14])) << name;
    }
}

TEST (FrictionJunction, FullGuideStickGivesTheVelocityDifferenceExactly)
{
    FrictionJunction j;
    j.arm (32220);
    for (float dv : { -3.7f, -0.123f, 0.0f, 0.61f, 5.0f })
    {
        // Every difference tried, including 0 and both signs, must come back bit for bit, with the
        // junction still stuck.
        EXPECT_EQ (j.resolve (dv, 0.8f, true, 1.0f, 0.9f), dv);
        EXPECT_EQ (j.stuck, 1);
        EXPECT_EQ (j.slipVelocity, 0.0f);
    }
}

// A string tuned by `tune`, with damping and a short bridge segment, must
// sound at its frequency. Checked by the measured period of the output.
struct StringRig
{
    BowedString s;
    double rate = 96000.0;

    explicit StringRig (float frequency, float openPitch)
    {
        // Nut ring of 4096 and bridge ring of 1024 samples; the nut segment needs the room at 96
        // kHz.
        s.nutDelay.allocate (4096);
        s.bridgeDelay.allocate (1024);
        s.rate = rate;
        // 0.1 of the open string's period in samples, at least 3. For 146.8324 Hz: 96000 /
        // 146.8324 ≈ 653.8, giving about 65.4.
        s.maxBowDistance = std::max (0.1f * static_cast<float> (rate / openPitch), 3.0f);
        s.friction.arm (24301);
        const double twoPi = 6.283185307179586;
        // Turns a cutoff into a per-sample factor exp(−2π·fc/rate). At 220 Hz, fc = 9000·√0.5 ≈
        // 6364 Hz, giving about 0.659; the nut's 12 kHz gives about 0.456.
        s.bridgeDamping = static_cast<float> (
            std::exp (-twoPi * std::min (9000.0 * std::sqrt (frequency / 440.0), 0.45 * rate) / rate));
        s.nutDamping = static_cast<float> (std::exp (-twoPi * 12000.0 / rate));
        s.bridgeGain = s.nutGain = 0.995f;
        s.tune (frequency);
    }
};

// Period from the autocorrelation peak, refined by a parabola.
double measuredPeriod (const std::vector<float>& x, int minLag, int maxLag)
{
    // Lags minLag − 1 to maxLag + 1 are computed so that the best lag always has both parabola
    // neighbours; minLag must be at least 1.
    std::vector<double> ac (static_cast<size_t> (maxLag + 2), 0.0);
    // All lags sum over the same n products, so the peaks compare fairly; the largest index read
    // is x.size() − 2.
    const size_t n = x.size() - static_cast<size_t> (maxLag) - 2;
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag)
        for (size_t i = 0; i < n; ++i)
            ac[static_cast<size_t> (lag)] += static_cast<double> (x[i]) * x[i + static_cast<size_t> (lag)];
    int best = minLag;
    for (int lag = minLag; lag <= maxLag; ++lag)
        if (ac[static_cast<size_t> (lag)] > ac[static_cast<size_t> (best)])
            best = lag;
    const double a = ac[static_cast<size_t> (best - 1)], b = ac[static_cast<size_t> (best)],
                 c = ac[static_cast<size_t> (best + 1)];
    // Vertex of the parabola through the three neighbouring sums, giving a sub-sample period.
    return best + 0.5 * (a - c) / (a - 2.0 * b + c);
}

TEST (BowedString, TunedStringRingsAtItsFrequency)
{
    for (float f : { 146.8324f, 220.0f, 523.25f })
    {
        // The open pitch is fixed, so only the tuning frequency varies across the three strings.
        StringRig rig (f, 146.8324f);
        // Pluck-like start: a burst of bow, then free ringing.
        std::vector<float> out;
        for (int i = 0; i < 48000; ++i)
        {
            const float force = i < 200 ? 2.0f : 0.0f;
            const float y = rig.s.tick (false, 0.3f, force, 0.0f, 0.0f, 0.0f);
            // The first 4000 samples hold the bowed burst and the onset and are skipped.
            if (i >= 4000)
                out.push_back (y);
        }
        const double expected = rig.rate / f;
        const double period =
            measuredPeriod (out, static_cast<int> (expected * 0.8), static_cast<int> (expected * 1.2));
        // A tolerance of 0.2 % of the period is about 3.5 cents.
        EXPECT_NEAR (period, expected, 0.002 * expected) << f;
    }
}

TEST (BowedString, GuidedBowSustainsThePitch)
{
    const float f = 220.0f;
    StringRig rig (f, 146.8324f);
    const float beta = rig.s.bowRatio;
    // bowRatio is maxBowDistance over the period in samples: 65.38 / 436.36 ≈ 0.1498.
    EXPECT_NEAR (beta, 0.1f * f / 146.8324f, 1e-5f);

    std::vector<float> out;
    double phase = 0.0;
    for (int i = 0; i < 48000; ++i)
    {
        phase += f / rig.rate;
        phase -= std::floor (phase);
        // The first argument is true for the first 1 − beta of each period and false for the last
        // beta.
        const float y = rig.s.tick (phase < 1.0 - beta, 0.3f, 1.5f, 0.0f, 0.0f, 1.0f);
        if (i >= 8000)
            out.push_back (y);
    }
    double energy = 0.0;
    for (float v : out)
        energy += static_cast<double> (v) * v;
    // The mean square must stay above 1e-4 after 8000 ticks, so the bowing sustains the note
    // rather than letting it decay.
    EXPECT_GT (energy / static_cast<double> (out.size()), 1.0e-4);

    const double expected = rig.rate / f;
    EXPECT_NEAR (measuredPeriod (out, 350, 520), expected, 0.002 * expected);
}

TEST (BowedString, FrictionAloneSetsUpAPeriodicMotion)
{
    const float f = 196.0f;
    StringRig rig (f, 146.8324f);
    std::vector<float> out;
    int slipping = 0;
    for (int i = 0; i < 48000; ++i)
    {
        // The first argument is false and the last is 0, so only friction drives the string.
        const float y = rig.s.tick (false, 0.25f, 1.2f, 0.0f, 0.0f, 0.0f);
        if (i >= 16000)
        {
            out.push_back (y);
            slipping += rig.s.friction.stuck == 0 ? 1 : 0;
        }
    }
    const double expected = rig.rate / f;
    // 96000 / 196 ≈ 489.8 samples; the search spans 400–600 and the tolerance is 1 %.
    EXPECT_NEAR (measuredPeriod (out, 400, 600), expected, 0.01 * expected);

    // Helmholtz motion: the hair slips for about the bow's fraction of the
    // period and sticks for the rest.
    const double slipFraction = slipping / static_cast<double> (out.size());
    // bowRatio here is about 0.1·196 / 146.83 ≈ 0.1335, so slipping must take between about 6.7 %
    // and 26.7 % of the ticks.
    EXPECT_GT (slipFraction, 0.5 * rig.s.bowRatio);
    EXPECT_LT (slipFraction, 2.0 * rig.s.bowRatio);
}

// tune repeats its last result when called with the same inputs; any input
// that moved must give what a fresh string gives.
TEST (BowedString, RetuningFollowsEveryInputAndRewritesTheLengths)
{
    // Copies only the four inputs tune reads besides the frequency, so any other state left in s
    // cannot affect the comparison.
    const auto fresh = [] (const BowedString& like, float frequency) {
        BowedString s;
        s.rate = like.rate;
        s.maxBowDistance = like.maxBowDistance;
        s.bridgeDamping = like.bridgeDamping;
        s.nutDamping = like.nutDamping;
        s.tune (frequency);
        return s;
    };
    const auto expectSameTuning = [] (const BowedString& a, const BowedString& b, const char* what) {
        EXPECT_EQ (a.bridgeLength, b.bridgeLength) << what;
        EXPECT_EQ (a.nutLength, b.nutLength) << what;
        EXPECT_EQ (a.bowRatio, b.bowRatio) << what;
    };

    BowedString s;
    s.rate = 96000.0;
    s.maxBowDistance = 60.0f;
    s.bridgeDamping = 0.6f;
    s.nutDamping = 0.45f;
    s.tune (220.0f);
    expectSameTuning (s, fresh (s, 220.0f), "first");

    // Zeroing the outputs with unchanged inputs shows tune rewrites the lengths even when it
    // repeats its last result.
    s.bridgeLength = s.nutLength = s.bowRatio = 0.0f;
    s.tune (220.0f);
    expectSameTuning (s, fresh (s, 220.0f), "same inputs after the lengths were overwritten");

    s.nutDamping = 0.3f;
    s.tune (220.0f);
    expectSameTuning (s, fresh (s, 220.0f), "nut damping");
    s.bridgeDamping = 0.7f;
    s.tune (220.0f);
    expectSameTuning (s, fresh (s, 220.0f), "bridge damping");
    s.maxBowDistance = 20.0f;
    s.tune (220.0f);
    expectSameTuning (s, fresh (s, 220.0f), "bow distance");
    s.rate = 88200.0;
    s.tune (220.0f);
    expectSameTuning (s, fresh (s, 220.0f), "rate");
    // 220.00002 rounds to the float just above 220, the smallest change of frequency.
    s.tune (220.00002f);
    expectSameTuning (s, fresh (s, 220.00002f), "frequency one step up");
}

TEST (BowedString, TuneNeverGivesABridgeSegmentShorterThanTwoSamples)
{
    BowedString s;
    s.rate = 96000.0;
    s.maxBowDistance = 3.0f;
    s.bridgeDamping = 0.95f; // phase delay far beyond the bow distance
    s.nutDamping = 0.4f;
    // The period is 96000 / 2000 = 48 samples, so with a bow distance of 3 the ratio is 3/48.
    s.tune (2000.0f);
    EXPECT_EQ (s.bridgeLength, 2.0f);
    EXPECT_GE (s.nutLength, 2.0f);
    EXPECT_FLOAT_EQ (s.bowRatio, 3.0f / 48.0f);
}

} // namespace

} // namespace morvint::test
