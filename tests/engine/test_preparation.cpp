#include "EngineOracles.h"
#include "EsrajEngine.h"
#include "HeldNotes.h"
#include "RenderSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <vector>

namespace morvint::test
{

namespace
{

std::unique_ptr<EsrajEngine> engineAt (double hostRate, ParamSnapshot snapshot = {})
{
    auto engine = EsrajEngine::create (hostRate, snapshot);
    EXPECT_NE (engine, nullptr) << hostRate;
    return engine;
}

// Below about 1.2e-38 Hz a rate is 0 or subnormal as a float: the largest
// such float is 1.1754942e-38.
TEST (Preparation, RatesThatAreNotPositiveNormalFloatsOrAboveTheHighestGiveNoEngine)
{
    const double inf = std::numeric_limits<double>::infinity();
    for (double rate :
         { 0.0, -0.0, -44100.0, -inf, inf, std::nan (""), 768000.0001, 1.0e9, 1.0e-46, 1.0e-40, 1.1754942e-38 })
        EXPECT_EQ (EsrajEngine::create (rate, ParamSnapshot {}), nullptr) << rate;
}

TEST (Preparation, TheHighestHostRatePlays)
{
    const auto engine = engineAt (768000.0);
    ASSERT_NE (engine, nullptr);
    EXPECT_EQ (engine->oversampling, 1);
    HeldNotes held;
    const uint8_t on[] { 0x90, 62, 100 };
    engine->handleMidiEvent (on, 3, held);
    std::vector<float> l (76800), r (76800);
    engine->render (l.data(), r.data(), 76800);
    float peak = 0.0f;
    for (size_t i = 0; i < l.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (l[i]) && std::isfinite (r[i])) << "frame " << i;
        peak = std::max (peak, std::abs (l[i]));
    }
    EXPECT_GT (peak, 1.0e-3f);
}

TEST (Preparation, OversamplingAndRingSizes)
{
    for (const auto& r : coreOracle().rows ("rings"))
    {
        const auto engine = engineAt (r[0]);
        ASSERT_NE (engine, nullptr);
        SCOPED_TRACE (r[0]);
        EXPECT_EQ (engine->hostRate, r[0]);
        EXPECT_EQ (engine->eqRate, r[0]);
        EXPECT_EQ (engine->oversampling, static_cast<int> (r[1]));
        EXPECT_EQ (engine->rate, r[2]);
        for (const auto& s : engine->strings)
        {
            EXPECT_EQ (s.nutDelay.buffer.size(), static_cast<size_t> (r[3]));
            EXPECT_EQ (s.nutDelay.mask, static_cast<int32_t> (r[3]) - 1);
            EXPECT_EQ (s.bridgeDelay.buffer.size(), static_cast<size_t> (r[4]));
            EXPECT_EQ (s.bridgeDelay.mask, static_cast<int32_t> (r[4]) - 1);
        }
        for (const auto& t : engine->tarabs)
            EXPECT_EQ (t.delay.buffer.size(), static_cast<size_t> (r[5]));
        ASSERT_NE (engine->reverb, nullptr);
        EXPECT_EQ (engine->reverb->rate, static_cast<float> (r[0]));
    }
}

// The lowest open pitch bent an octave down must still fit on the nut side
// at every rate, with the bow at its furthest from the bridge.
TEST (Preparation, NutRingHoldsTheLowestBentPitch)
{
    ParamSnapshot lowest;
    lowest.a4 = 415.0f;
    lowest.sa = 7;
    lowest.thaat = 0;
    lowest.size = 1;
    lowest.intonation = 1;
    for (double rate : { 44100.0, 48000.0, 79999.0, 80000.0, 96000.0, 192000.0, 22050.0 })
    {
        const auto engine = engineAt (rate, lowest);
        ASSERT_NE (engine, nullptr);
        EXPECT_NEAR (engine->openPitch[0], 69.25, 0.01);
        const double lowestHz = engine->openPitch[0] * std::pow (2.0, -12.0 / 12.0 - 60.0 / 1200.0);
        const double period = engine->rate / lowestHz;
        EXPECT_LT (period + 2.0, static_cast<double> (engine->strings[0].nutDelay.buffer.size()) - 1.0) << rate;
    }
}

TEST (Preparation, DecimatorTaps)
{
    const auto engine = engineAt (48000.0);
    const float* taps = engine->decimator.taps;
    const auto expected = coreOracle().rows ("taps");
    ASSERT_EQ (expected[0].size(), 63u);

    double sum = 0.0;
    for (int n = 0; n < 63; ++n)
    {
        EXPECT_NEAR (taps[n], expected[0][static_cast<size_t> (n)], 6.0e-8) << n;
        EXPECT_EQ (taps[n], taps[62 - n]) << n;
        sum += taps[n];
        const int k = n - 31;
        if (k != 0 && k % 2 == 0)
        {
            EXPECT_NEAR (taps[n], 0.0f, 1.0e-9f) << "even offset " << k;
        }
    }
    EXPECT_NEAR (sum, 1.0, 1.0e-6);
    EXPECT_NEAR (taps[31], 0.5f, 1.0e-3f);

    // Response by frequency as a fraction of the oversampled rate.
    const auto responseDb = [&] (double fraction) {
        std::complex<double> h = 0.0;
        for (int n = 0; n < 63; ++n)
            h += static_cast<double> (taps[n]) * std::polar (1.0, -6.283185307179586 * fraction * n);
        return 20.0 * std::log10 (std::abs (h));
    };
    EXPECT_NEAR (responseDb (0.0), 0.0, 1.0e-5);
    EXPECT_NEAR (responseDb (0.25), -6.02, 0.05);
    EXPECT_LT (responseDb (0.3), -80.0);
    for (double fraction = 0.4; fraction <= 0.5; fraction += 0.005)
        EXPECT_LT (responseDb (fraction), -100.0) << fraction;
    for (double fraction = 0.0; fraction <= 0.15; fraction += 0.01)
        EXPECT_NEAR (responseDb (fraction), 0.0, 0.01) << fraction;
}

TEST (Preparation, BodyModesAndFixedFilters)
{
    for (const auto& r : coreOracle().rows ("body"))
    {
        const auto engine = engineAt (r[0]);
        const auto& mode = engine->bodyModes[static_cast<int> (r[1])];
        const std::string what = "rate " + std::to_string (r[0]) + " mode " + std::to_string (r[1]);
        expectClose (mode.b0, r[2], what + " b0", 2.0e-7);
        expectClose (mode.a1, r[3], what + " a1", 2.0e-7);
        expectClose (mode.a2, r[4], what + " a2", 2.0e-7);
    }

    for (const auto& r : coreOracle().rows ("wanders"))
    {
        const auto engine = engineAt (r[0]);
        for (int i = 0; i < 6; ++i)
        {
            const size_t at = i < 3 ? 1 : 3;
            expectClose (engine->wanders[i].coeff, r[at], "wander coeff", 2.0e-7);
            expectClose (engine->wanders[i].gain, r[at + 1], "wander gain", 1.0e-6);
        }
    }

    for (const auto& r : coreOracle().rows ("onepoles"))
    {
        const auto engine = engineAt (r[0]);
        EXPECT_FLOAT_EQ (engine->noiseLp.coeff, static_cast<float> (r[1]));
        EXPECT_FLOAT_EQ (engine->bowNoiseHp.coeff, static_cast<float> (r[2]));
        EXPECT_FLOAT_EQ (engine->bodyDirectHp.coeff, static_cast<float> (r[3]));
        EXPECT_FLOAT_EQ (engine->bowNoiseLp.coeff, static_cast<float> (r[4]));
        EXPECT_FLOAT_EQ (engine->outputLp.coeff, static_cast<float> (r[5]));
    }

    for (const auto& r : coreOracle().rows ("bodyhp"))
    {
        const auto engine = engineAt (r[0]);
        const auto& hp = engine->bodyHp;
        EXPECT_FLOAT_EQ (hp.b0, static_cast<float> (r[1]));
        EXPECT_FLOAT_EQ (hp.b1, static_cast<float> (r[2]));
        EXPECT_FLOAT_EQ (hp.b2, static_cast<float> (r[3]));
        EXPECT_FLOAT_EQ (hp.a1, static_cast<float> (r[4]));
        EXPECT_FLOAT_EQ (hp.a2, static_cast<float> (r[5]));
    }

    for (const auto& r : coreOracle().rows ("pressurecoeff"))
        EXPECT_FLOAT_EQ (engineAt (r[0])->smoothedPressureCoeff, static_cast<float> (r[1]));
}

TEST (Preparation, FinishedEngineIsSilentAndTuned)
{
    ParamSnapshot snapshot;
    snapshot.volume = 6.0f;
    snapshot.room = 0.3f;
    snapshot.eqLow = -2.0f;
    snapshot.eqHigh = 4.0f;
    const auto engine = engineAt (48000.0, snapshot);

    EXPECT_TRUE (engine->paramsSeen);
    EXPECT_TRUE (engine->tuningValid);
    EXPECT_EQ (engine->params.volume, 6.0f);
    EXPECT_EQ (engine->pitchMap.lowNote, 50);
    EXPECT_EQ (engine->lastRoom, 0.3f);
    EXPECT_EQ (engine->lastBassDb, -2.0f);
    EXPECT_EQ (engine->lastTrebleDb, 4.0f);
    EXPECT_FLOAT_EQ (engine->outputGain, 0.22f * std::pow (10.0f, 0.3f));

    // Tarabs start at 100 samples and glide to their tuned length.
    for (const auto& t : engine->tarabs)
    {
        EXPECT_EQ (t.length, 100.0f);
        EXPECT_GT (t.targetLength, 50.0f);
    }

    EXPECT_EQ (engine->noiseState, 59296u);
    const float controllers[5] = { 0, 0, 0, 1, 0 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (engine->controllers[i], controllers[i]);
    EXPECT_EQ (engine->noteCount, 0);
    EXPECT_FALSE (engine->bowing || engine->sounding || engine->gliding || engine->legato);
    EXPECT_EQ (engine->velocity, 0.6f);
    EXPECT_EQ (engine->targetHz, 440.0f);
    EXPECT_EQ (engine->logHz, 6.0f);
    EXPECT_EQ (engine->bowDirection, 1.0f);
    EXPECT_EQ (engine->pressureTarget, 0.0f);

    for (const auto& s : engine->strings)
    {
        for (float v : s.nutDelay.buffer)
            ASSERT_EQ (v, 0.0f);
        EXPECT_EQ (s.nutDelay.writeIndex, 0);
        EXPECT_EQ (s.friction.breakawaySpread, 0.25f); // armed by the retune
    }
    EXPECT_EQ (engine->strings[0].friction.rngState, 24301u);
    EXPECT_EQ (engine->strings[1].friction.rngState, 32220u);
}

TEST (Preparation, BodyModesStayBelowNyquistAtVeryLowRates)
{
    for (double hostRate : { 4000.0, 2000.0 })
    {
        const auto engine = engineAt (hostRate);
        for (const auto& mode : engine->bodyModes)
        {
            // Stable two-pole: radius below one.
            EXPECT_GT (mode.a2, -1.0f);
            EXPECT_LT (std::fabs (mode.a1), 1.0f - mode.a2);
        }
    }
}

TEST (Preparation, VeryLowHostRatesPlayFiniteSound)
{
    // Every filter's frequency must stay below the Nyquist frequency of the
    // rate it runs at; the body's 450 Hz high-pass was the last that did not.
    // The lowest is the smallest normal float.
    for (double hostRate : { 1.1754944e-38, 100.0, 300.0, 440.0, 1000.0 })
    {
        auto engine = engineAt (hostRate);
        ASSERT_NE (engine, nullptr);
        HeldNotes held;
        const uint8_t on[] { 0x90, 62, 100 };
        engine->handleMidiEvent (on, 3, held);
        std::vector<float> l (2000), r (2000);
        engine->render (l.data(), r.data(), 2000);
        for (size_t i = 0; i < l.size(); ++i)
            ASSERT_TRUE (std::isfinite (l[i]) && std::isfinite (r[i])) << hostRate << " Hz, frame " << i;
    }
}

// Reset after playing with every part of the instrument ringing: strings
// on both sides of a crossing, tarabs, the room, vibrato, a bend and the
// mod wheel, shelves on. Afterwards the engine renders exact silence, and
// a note sounds sample for sample as on a fresh engine that was given what
// reset keeps (the bend and the wheel) and whose noise source stands where
// the played one's does (reset leaves it running).
TEST (Reset, SilencesEverythingAndTheNextNoteSoundsAsOnAFreshEngine)
{
    ParamSnapshot p;
    p.vibrato = 0.6f;
    p.vibDelay = 0.1f;
    p.reverb = 0.5f;
    p.tarab = 0.8f;
    p.eqLow = 3.0f;
    p.eqHigh = -2.0f;
    p.helmholtzGuide = 0.5f;
    const int second = 48000;

    const auto playThenReset = [&] (Player& player) {
        player.noteOn (50, 100); // lower string
        player.render (second / 2);
        player.noteOn (62, 110); // legato onto the upper string
        player.send ({ 0xE0, 0, 80 });
        player.controller (1, 40);
        player.render (second / 2);
        player.noteOff (62); // back to the lower string, still bowed
        player.render (second / 20);
        ASSERT_GT (peak (player.renderLeft (second / 20)), 0.05f);
        ASSERT_GT (player.e().releaseLevel[1], 0.0f); // the upper string still rests its bow
        const auto noise = player.e().noiseState;
        ASSERT_NE (noise, 0u) << "the noise source runs";
        player.e().reset();
        EXPECT_EQ (player.e().noiseState, noise) << "reset leaves the noise source running";
        player.setParameters (p); // as the next block does
    };

    Player silenced (48000.0, p);
    playThenReset (silenced);
    const auto quiet = silenced.render (second);
    const auto silent = [] (const std::vector<float>& x) {
        return std::all_of (x.begin(), x.end(), [] (float v) { return v == 0.0f; });
    };
    EXPECT_TRUE (silent (quiet.first) && silent (quiet.second));

    // The note comes at once, as on a fresh engine: nothing of what played
    // before the reset is heard.
    Player played (48000.0, p);
    playThenReset (played);
    Player fresh (48000.0, p);
    fresh.e().reset(); // its tarabs, too, start at their tuned length
    fresh.setParameters (p);
    fresh.send ({ 0xE0, 0, 80 });
    fresh.controller (1, 40);
    fresh.e().noiseState = played.e().noiseState;

    // A note and its release (the notes held before the reset are gone),
    // both channels.
    const auto listen = [&] (Player& player) {
        std::vector<float> out;
        player.noteOn (52, 90);
        for (int half = 0; half < 2; ++half)
        {
            if (half == 1)
                player.noteOff (52);
            const auto [left, right] = player.render (second / 2);
            out.insert (out.end(), left.begin(), left.end());
            out.insert (out.end(), right.begin(), right.end());
        }
        return out;
    };
    const auto heard = listen (played);
    const auto expected = listen (fresh);
    EXPECT_GT (peak (expected), 0.05f);
    ASSERT_EQ (heard.size(), expected.size());
    EXPECT_EQ (std::memcmp (heard.data(), expected.data(), sizeof (float) * heard.size()), 0);
}

} // namespace

} // namespace morvint::test
