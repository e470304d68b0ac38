/*
 * Checks what EsrajEngine::create builds before any sound is made: which host rates it refuses,
 * the oversampling factor and delay-ring sizes, the decimator's taps and response, the fixed
 * filter coefficients, the state of a fresh engine, and what reset clears or keeps. Expected
 * numbers come from core oracle rows looked up by key, and the first value of each row is the host
 * rate the engine is made at. Engines come from engineAt, which records a failure when create
 * refuses a rate. The two reset tests share a fixture that scribbles over the engine's state
 * before calling reset.
 */
#include "EngineOracles.h"
#include "EsrajEngine.h"
#include "HeldNotes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

using namespace morvint;
using namespace esraj_test;

namespace
{

// Adds a non-fatal failure naming the rate when create gives no engine, and still returns that
// null pointer, so a test that must not go on without an engine checks it again with ASSERT_NE.
std::unique_ptr<EsrajEngine> engineAt (double hostRate, ParamSnapshot snapshot = {})
{
    auto engine = EsrajEngine::create (hostRate, snapshot);
    EXPECT_NE (engine, nullptr) << hostRate;
    return engine;
}

TEST (Preparation, RatesThatAreNotPositiveNumbersGiveNoEngine)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Negative zero, both infinities and NaN are listed beside zero and a negative rate: none of
    // them is a positive finite number, and each must give a null engine.
    for (double rate : { 0.0, -0.0, -44100.0, -inf, inf, std::nan ("") })
        EXPECT_EQ (EsrajEngine::create (rate, ParamSnapshot {}), nullptr) << rate;
}

TEST (Preparation, OversamplingAndRingSizes)
{
    // Each rings row holds the host rate, the oversampling factor, the internal rate, then the
    // nut, bridge and tarab ring sizes; the equaliser and reverb run at the host rate, the strings
    // at the internal one.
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
            // The mask is one less than the buffer size, which is what wrapping an index with AND
            // needs when the size is a power of two.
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
    // Fields set to one end of their range; only the resulting open pitch, about 69.25 Hz, is
    // checked below.
    ParamSnapshot lowest;
    lowest.a4 = 415.0f;
    lowest.sa = 7;
    lowest.thaat = 0;
    lowest.size = 1;
    lowest.intonation = 1;
    // 79999 and 80000 are both listed, so rates on either side of 80000 are covered, and 22050
    // adds one below the usual ones.
    for (double rate : { 44100.0, 48000.0, 79999.0, 80000.0, 96000.0, 192000.0, 22050.0 })
    {
        const auto engine = engineAt (rate, lowest);
        ASSERT_NE (engine, nullptr);
        EXPECT_NEAR (engine->openPitch[0], 69.25, 0.01);
        // An octave plus 60 cents below the open pitch: 69.25 Hz times 2 to the power -1.05 gives
        // about 33.4 Hz, so an internal rate of 96000 would need a period of about 2870 samples.
        const double lowestHz = engine->openPitch[0] * std::pow (2.0, -12.0 / 12.0 - 60.0 / 1200.0);
        const double period = engine->rate / lowestHz;
        // Two samples of margin on top of the period must still stay below the ring's last index.
        EXPECT_LT (period + 2.0, static_cast<double> (engine->strings[0].nutDelay.buffer.size()) - 1.0) << rate;
    }
}

// The 63 taps are checked against the oracle, then for the shape the response figures below depend
// on.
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
        // Symmetric about the centre tap 31, so the filter has linear phase.
        EXPECT_EQ (taps[n], taps[62 - n]) << n;
        sum += taps[n];
        const int k = n - 31;
        // Taps at even offsets from the centre are zero, as in a half-band filter; the centre
        // itself is near 0.5.
        if (k != 0 && k % 2 == 0)
        {
            EXPECT_NEAR (taps[n], 0.0f, 1.0e-9f) << "even offset " << k;
        }
    }
    // Taps summing to one give a gain of exactly 0 dB at zero frequency.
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
    // A quarter of the oversampled rate is the half-band point, where the gain is one half: 20
    // log10 0.5 is -6.02 dB.
    EXPECT_NEAR (responseDb (0.25), -6.02, 0.05);
    EXPECT_LT (responseDb (0.3), -80.0);
    // Stopband from 0.4 up to 0.5 must stay below -100 dB, and the passband up to 0.15 within 0.01
    // dB of flat.
    for (double fraction = 0.4; fraction <= 0.5; fraction += 0.005)
        EXPECT_LT (responseDb (fraction), -100.0) << fraction;
    for (double fraction = 0.0; fraction <= 0.15; fraction += 0.01)
        EXPECT_NEAR (responseDb (fraction), 0.0, 0.01) << fraction;
}

TEST (Preparation, BodyModesAndFixedFilters)
{
    // Body rows: rate, mode index, then b0, a1 and a2, with a relative tolerance of 2e-7 for
    // single-precision coefficients.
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
            // The first three wanders share values 1 and 2 of the row, the last three values 3 and
            // 4.
            const size_t at = i < 3 ? 1 : 3;
            expectClose (engine->wanders[i].coeff, r[at], "wander coeff", 2.0e-7);
            expectClose (engine->wanders[i].gain, r[at + 1], "wander gain", 1.0e-6);
        }
    }

    // The five one-pole coefficients, in the row's order, each made from the host rate.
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
    // Nonzero volume, room and shelf gains, so the test can see that create hands the snapshot to
    // the engine and not only defaults.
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
    // Volume in decibels becomes the output gain: 6 dB gives 10 to the power 6/20, about 1.995,
    // times 0.22, about 0.439.
    EXPECT_FLOAT_EQ (engine->outputGain, 0.22f * std::pow (10.0f, 0.3f));

    // Tarabs start at 100 samples and glide to their tuned length.
    for (const auto& t : engine->tarabs)
    {
        EXPECT_EQ (t.length, 100.0f);
        EXPECT_GT (t.targetLength, 50.0f);
    }

    EXPECT_EQ (engine->noiseState, 59296u);
    // Of the five controllers only the fourth starts at one.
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
    // The two strings start with different random states.
    EXPECT_EQ (engine->strings[0].friction.rngState, 24301u);
    EXPECT_EQ (engine->strings[1].friction.rngState, 32220u);
}

TEST (Preparation, BodyModesStayBelowNyquistAtVeryLowRates)
{
    // Nyquist frequencies of 2000 and 1000 Hz, below where some body modes would lie at ordinary
    // rates.
    for (double hostRate : { 4000.0, 2000.0 })
    {
        const auto engine = engineAt (hostRate);
        for (const auto& mode : engine->bodyModes)
        {
            // Stable two-pole: radius below one.
            EXPECT_GT (mode.a2, -1.0f);
            // Taken together, a2 above -1 and the absolute value of a1 below 1 minus a2 also force
            // a2 below one.
            EXPECT_LT (std::fabs (mode.a1), 1.0f - mode.a2);
        }
    }
}

TEST (Preparation, VeryLowHostRatesPlayFiniteSound)
{
    // Every filter's frequency must stay below the Nyquist frequency of the
    // rate it runs at; the body's 450 Hz high-pass was the last that did not.
    for (double hostRate : { 100.0, 300.0, 440.0, 1000.0 })
    {
        // At 440 Hz the Nyquist frequency is only 220 Hz.
        auto engine = engineAt (hostRate);
        ASSERT_NE (engine, nullptr);
        HeldNotes held;
        // A MIDI note-on on the first channel for note 62 at velocity 100.
        const uint8_t on[] { 0x90, 62, 100 };
        engine->handleMidiEvent (on, 3, held);
        std::vector<float> l (2000), r (2000);
        engine->render (l.data(), r.data(), 2000);
        for (size_t i = 0; i < l.size(); ++i)
            ASSERT_TRUE (std::isfinite (l[i]) && std::isfinite (r[i])) << hostRate << " Hz, frame " << i;
    }
}

// Fixture with every piece of state scribbled over, as after playing.
struct ResetFixture : ::testing::Test
{
    // Made at 48000 with default parameters; each test checks it exists before calling dirty.
    std::unique_ptr<EsrajEngine> engine = EsrajEngine::create (48000.0, ParamSnapshot {});

    // Fills buffers and states with nonzero values; the pushes also move the rings' write
    // positions, which reset must leave in place.
    void dirty()
    {
        auto& e = *engine;
        for (auto& s : e.strings)
        {
            for (int i = 0; i < 37; ++i)
            {
                s.nutDelay.push (0.3f);
                s.bridgeDelay.push (-0.2f);
            }
            s.bridgeState = s.nutState = s.bridgeOut = 0.4f;
            s.friction.stuck = 0;
            s.friction.slipVelocity = 0.2f;
            s.friction.breakawayThreshold = 0.6f;
            s.friction.breakawaySpread = 0.4f;
            s.friction.rngState = 99u;
        }
        for (auto& m : e.bodyModes)
            m.x1 = m.x2 = m.y1 = m.y2 = 0.1f;
        e.bodyHp.x1 = e.bodyHp.x2 = e.bodyHp.y1 = e.bodyHp.y2 = 0.1f;
        for (auto& t : e.tarabs)
        {
            for (int i = 0; i < 29; ++i)
                t.delay.push (0.05f);
            t.dampingState = 0.02f;
            t.length = 250.0f;
        }
        e.tarabSum = 0.3f;
        for (auto* shelf : { &e.bassShelf, &e.trebleShelf })
            for (auto& lane : shelf->lanes)
                lane = { 0.1f, 0.2f, 0.3f, 0.4f };
        for (auto& v : e.decimator.ring)
            v = 0.7f;
        e.decimator.position = 17;
        // Three hundred samples fill the reverb's lines, diffusers and damping states with nonzero
        // values.
        for (int i = 0; i < 300; ++i)
            e.reverb->process (0.5f, -0.5f);

        e.smoothedPressure = e.pressureStage = e.guidePhase = e.bowPressure = e.scratch = 0.5f;
        e.bowDirection = -1.0f;
        e.bowTravel = 0.2f;
        e.bowChangeRamp = -0.3f;
        e.bowChanging = true;
        for (auto& w : e.wanders)
            w.s1 = w.s2 = 0.3f;
        e.noiseLp.state = e.bowNoiseHp.state = e.bowNoiseHp.lastInput = 0.2f;
        e.bodyDirectHp.state = e.bodyDirectHp.lastInput = e.outputLp.state = e.bowNoiseLp.state = 0.2f;
        e.releaseLevel[0] = e.releaseLevel[1] = 0.5f;
        e.noteCount = 3;
        // Entries in the stack beyond the note count are still written, so the second test can see
        // that reset leaves them alone.
        e.noteStack[0] = { 62, 0.5f };
        e.noteStack[2] = { 66, 0.9f };
        e.bowing = e.sounding = e.gliding = e.legato = true;
        e.dcBlocker.x1 = e.dcBlocker.y1 = 0.1f;
        e.vibratoPhase = 0.3f;
        e.noteTime = 2.0f;
        e.pressureTarget = 0.4f;
        e.lastOutput[0] = 0.1f;
        e.lastOutput[1] = -0.1f;

        // Values reset must keep.
        e.noiseState = 1234u;
        e.controllers[1] = 0.8f;
        e.activeString = 1;
        e.targetHz = 300.0f;
        e.logHz = 5.7f;
        e.bend = -0.5f;
        e.velocity = 0.9f;
        e.snapRate = 199.99998f;
        for (auto& t : e.tarabs)
            t.targetLength = 222.0f;
    }
};

TEST_F (ResetFixture, ClearsEverySoundingState)
{
    ASSERT_NE (engine, nullptr);
    dirty();
    auto& e = *engine;
    // Every value below is the start state reset restores, whatever dirty wrote.
    e.reset();

    for (const auto& s : e.strings)
    {
        for (float v : s.nutDelay.buffer)
            ASSERT_EQ (v, 0.0f);
        for (float v : s.bridgeDelay.buffer)
            ASSERT_EQ (v, 0.0f);
        EXPECT_EQ (s.bridgeState, 0.0f);
        EXPECT_EQ (s.nutState, 0.0f);
        EXPECT_EQ (s.bridgeOut, 0.0f);
        // Friction goes back to stuck, with a threshold and static coefficient of 0.8, no spread
        // and a fixed random state.
        EXPECT_EQ (s.friction.stuck, 1);
        EXPECT_EQ (s.friction.slipVelocity, 0.0f);
        EXPECT_EQ (s.friction.breakawayThreshold, 0.8f);
        EXPECT_EQ (s.friction.breakawaySpread, 0.0f);
        EXPECT_EQ (s.friction.rngState, 22222u);
        EXPECT_EQ (s.friction.staticCoeff, 0.8f);
    }
    for (const auto& m : e.bodyModes)
        EXPECT_TRUE (m.x1 == 0 && m.x2 == 0 && m.y1 == 0 && m.y2 == 0);
    EXPECT_TRUE (e.bodyHp.x1 == 0 && e.bodyHp.x2 == 0 && e.bodyHp.y1 == 0 && e.bodyHp.y2 == 0);
    for (const auto& t : e.tarabs)
    {
        for (float v : t.delay.buffer)
            ASSERT_EQ (v, 0.0f);
        EXPECT_EQ (t.dampingState, 0.0f);
        // Tarab lengths jump to their targets at once instead of restarting the glide from 100
        // samples.
        EXPECT_EQ (t.length, 222.0f); // its current target
    }
    EXPECT_EQ (e.tarabSum, 0.0f);
    for (const auto* shelf : { &e.bassShelf, &e.trebleShelf })
        for (const auto& lane : shelf->lanes)
            EXPECT_TRUE (lane.x1 == 0 && lane.x2 == 0 && lane.y1 == 0 && lane.y2 == 0);
    for (float v : e.decimator.ring)
        ASSERT_EQ (v, 0.0f);
    EXPECT_EQ (e.decimator.position, 0);
    // All eight reverb damping states.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (e.reverb->dampingState[i], 0.0f);
    for (const auto& line : e.reverb->lines)
        for (float v : line.buffer)
            ASSERT_EQ (v, 0.0f);
    for (const auto& d : e.reverb->diffusers)
        for (float v : d.buffer)
            ASSERT_EQ (v, 0.0f);

    EXPECT_EQ (e.smoothedPressure, 0.0f);
    EXPECT_EQ (e.pressureStage, 0.0f);
    EXPECT_EQ (e.guidePhase, 0.0f);
    EXPECT_EQ (e.bowPressure, 0.0f);
    EXPECT_EQ (e.scratch, 0.0f);
    // Bow direction, travel and change ramp all return to one.
    EXPECT_EQ (e.bowDirection, 1.0f);
    EXPECT_EQ (e.bowTravel, 1.0f);
    EXPECT_EQ (e.bowChangeRamp, 1.0f);
    EXPECT_FALSE (e.bowChanging);
    for (const auto& w : e.wanders)
        EXPECT_TRUE (w.s1 == 0 && w.s2 == 0);
    EXPECT_EQ (e.noiseLp.state, 0.0f);
    EXPECT_TRUE (e.bowNoiseHp.state == 0 && e.bowNoiseHp.lastInput == 0);
    EXPECT_TRUE (e.bodyDirectHp.state == 0 && e.bodyDirectHp.lastInput == 0);
    EXPECT_EQ (e.outputLp.state, 0.0f);
    EXPECT_EQ (e.bowNoiseLp.state, 0.0f);
    EXPECT_TRUE (e.releaseLevel[0] == 0 && e.releaseLevel[1] == 0);
    EXPECT_EQ (e.noteCount, 0);
    EXPECT_FALSE (e.bowing);
    EXPECT_FALSE (e.sounding);
    EXPECT_TRUE (e.dcBlocker.x1 == 0 && e.dcBlocker.y1 == 0);
    EXPECT_EQ (e.vibratoPhase, 0.0f);
    EXPECT_EQ (e.noteTime, 0.0f);
    // Also cleared so that nothing drives the voice after a reset.
    EXPECT_EQ (e.pressureTarget, 0.0f);
    EXPECT_FALSE (e.legato);
    EXPECT_TRUE (e.lastOutput[0] == 0 && e.lastOutput[1] == 0);
    // The tuning is marked invalid after a reset, so it is worked out again before it is used.
    EXPECT_FALSE (e.tuningValid);
}

TEST_F (ResetFixture, KeepsPositionsMapCoefficientsAndPerformanceSettings)
{
    ASSERT_NE (engine, nullptr);
    dirty();
    auto& e = *engine;

    // Positions and coefficients are read after dirty but before reset, so each comparison shows
    // reset kept them as they were.
    const int32_t nutIndex = e.strings[0].nutDelay.writeIndex;
    const int32_t tarabIndex = e.tarabs[5].delay.writeIndex;
    const size_t lineIndex = e.reverb->lines[3].writeIndex;
    const size_t diffuserIndex = e.reverb->diffusers[2].writeIndex;
    const PitchMap map = e.pitchMap;
    const float bassB0 = e.bassShelf.b0, body3 = e.bodyModes[3].a1, wanderGain = e.wanders[4].gain;
    const float reverbDelay = e.reverb->delay[5], tarabGain = e.tarabs[0].loopGain;
    const float open0 = e.openPitch[0], damped1 = e.dampedPitch[1];

    e.reset();

    EXPECT_EQ (e.strings[0].nutDelay.writeIndex, nutIndex);
    EXPECT_EQ (e.tarabs[5].delay.writeIndex, tarabIndex);
    EXPECT_EQ (e.reverb->lines[3].writeIndex, lineIndex);
    EXPECT_EQ (e.reverb->diffusers[2].writeIndex, diffuserIndex);
    EXPECT_EQ (e.pitchMap.lowNote, map.lowNote);
    EXPECT_EQ (e.pitchMap.slotCount, map.slotCount);
    EXPECT_TRUE (e.paramsSeen);
    EXPECT_EQ (e.bassShelf.b0, bassB0);
    EXPECT_EQ (e.bodyModes[3].a1, body3);
    EXPECT_EQ (e.wanders[4].gain, wanderGain);
    EXPECT_EQ (e.reverb->delay[5], reverbDelay);
    EXPECT_EQ (e.tarabs[0].loopGain, tarabGain);
    EXPECT_EQ (e.openPitch[0], open0);
    EXPECT_EQ (e.dampedPitch[1], damped1);
    EXPECT_EQ (e.noiseState, 1234u);
    EXPECT_EQ (e.controllers[1], 0.8f);
    // Still one from creation, as dirty never wrote it.
    EXPECT_EQ (e.controllers[3], 1.0f);
    EXPECT_EQ (e.activeString, 1);
    EXPECT_EQ (e.targetHz, 300.0f);
    EXPECT_EQ (e.logHz, 5.7f);
    EXPECT_EQ (e.bend, -0.5f);
    EXPECT_EQ (e.velocity, 0.9f);
    EXPECT_EQ (e.snapRate, 199.99998f);
    // The glide flag and the stale note stack entries survive, while the note count, bowing,
    // sounding and legato are cleared.
    EXPECT_TRUE (e.gliding);
    EXPECT_EQ (e.noteStack[2].note, 66);
    EXPECT_EQ (e.noteStack[2].velocity, 0.9f);
}

} // namespace
