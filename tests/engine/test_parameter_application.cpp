/*
 * Checks how EsrajEngine::create and setParameters turn a ParamSnapshot into the engine's derived
 * state: output gain, shelf coefficients, the pitch map and the retuned strings and tarabs.
 * Expected values come from coreOracle() rows and are compared through expectClose with per-field
 * tolerances. The Triggers fixture writes sentinel values into fields that only a given recompute
 * overwrites, then applies a snapshot and reports which sentinels were replaced. This shows which
 * parameter change causes which recompute. Before each change the fixture applies the defaults,
 * and afterwards it forces a full recompute, so every case starts from the same applied state.
 */
#include "EngineOracles.h"
#include "EsrajEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace morvint::test
{

namespace
{

// One engine is reused across rows; each row changes only the volume. By the formula checked in
// Triggers, volume -12 gives 0.22 times 10^-0.6, about 0.0553.
TEST (ParameterApplication, OutputGain)
{
    auto engine = EsrajEngine::create (48000.0, ParamSnapshot {});
    ASSERT_NE (engine, nullptr);
    for (const auto& r : coreOracle().rows ("gain"))
    {
        ParamSnapshot s;
        s.volume = static_cast<float> (r[0]);
        engine->setParameters (s);
        expectClose (engine->outputGain, r[1], "volume " + std::to_string (r[0]), 2.0e-7);
    }
}

// Row layout: column 0 is the rate, 1 the dB, and 2 to 6 are b0, b1, b2, a1, a2.
void expectShelf (const ShelfFilter& f, const std::vector<double>& r, const std::string& what)
{
    expectClose (f.b0, r[2], what + " b0", 2.0e-7);
    expectClose (f.b1, r[3], what + " b1", 2.0e-7);
    expectClose (f.b2, r[4], what + " b2", 2.0e-7);
    expectClose (f.a1, r[5], what + " a1", 2.0e-7);
    expectClose (f.a2, r[6], what + " a2", 2.0e-7);
}

// The engine is built at low[i]'s rate, so the i-th rows of both tables have to describe the same
// rate and gain.
TEST (ParameterApplication, ShelfCoefficients)
{
    const auto low = coreOracle().rows ("lowshelf");
    const auto high = coreOracle().rows ("highshelf");
    ASSERT_EQ (low.size(), high.size());
    for (size_t i = 0; i < low.size(); ++i)
    {
        ParamSnapshot s;
        s.eqLow = static_cast<float> (low[i][1]);
        s.eqHigh = static_cast<float> (high[i][1]);
        // The bass and treble gains go in together, so one engine checks both tables' rows.
        const auto engine = EsrajEngine::create (low[i][0], s);
        ASSERT_NE (engine, nullptr);
        const std::string what = "rate " + std::to_string (low[i][0]) + " dB " + std::to_string (low[i][1]);
        expectShelf (engine->bassShelf, low[i], "low " + what);
        expectShelf (engine->trebleShelf, high[i], "high " + what);
    }
}

TEST (ParameterApplication, ShelvesPassThroughAtZeroDecibels)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 8000.0 })
    {
        const auto engine = EsrajEngine::create (rate, ParamSnapshot {});
        for (const auto* f : { &engine->bassShelf, &engine->trebleShelf })
        {
            // At 0 dB the numerator equals the denominator (b0 = 1, b1 = a1, b2 = a2), so each
            // shelf passes the signal unchanged, even at 8 kHz.
            EXPECT_FLOAT_EQ (f->b0, 1.0f) << rate;
            EXPECT_FLOAT_EQ (f->b1, f->a1) << rate;
            EXPECT_FLOAT_EQ (f->b2, f->a2) << rate;
        }
    }
}

// At 8 kHz and below the 4 kHz treble shelf would sit at or above Nyquist.
TEST (ParameterApplication, ShelvesStayStableAtLowHostRates)
{
    for (double rate : { 8000.0, 7000.0, 6000.0, 4000.0, 1000.0 })
        for (float db : { -12.0f, -6.0f, 6.0f, 12.0f })
        {
            ParamSnapshot s;
            s.eqLow = db;
            s.eqHigh = db;
            const auto engine = EsrajEngine::create (rate, s);
            for (const auto* f : { &engine->bassShelf, &engine->trebleShelf })
            {
                ASSERT_TRUE (std::isfinite (f->b0) && std::isfinite (f->b1) && std::isfinite (f->b2));
                // Poles inside the unit circle.
                EXPECT_LT (std::fabs (f->a2), 1.0f) << rate << " " << db;
                EXPECT_LT (std::fabs (f->a1), 1.0f + f->a2) << rate << " " << db;
            }
        }
}

// The retune against the reference for several scales, intonations,
// instruments and rates.
TEST (ParameterApplication, RetuneMatchesReference)
{
    // Three tables linked by the case index in column 0. Case columns are index, host rate, a4,
    // sa, thaat, intonation, size, expected engine rate, tarab damping and tarab smoothing.
    const auto cases = coreOracle().rows ("rt_case");
    const auto strings = coreOracle().rows ("rt_string");
    const auto tarabs = coreOracle().rows ("rt_tarab");

    for (const auto& c : cases)
    {
        const int index = static_cast<int> (c[0]);
        ParamSnapshot s;
        s.a4 = static_cast<float> (c[2]);
        s.sa = static_cast<int> (c[3]);
        s.thaat = static_cast<int> (c[4]);
        s.intonation = static_cast<int> (c[5]);
        s.size = static_cast<int> (c[6]);
        const auto engine = EsrajEngine::create (c[1], s);
        ASSERT_NE (engine, nullptr);
        const std::string what = "case " + std::to_string (index);
        // The engine rate is compared exactly with the oracle value; it need not equal the host
        // rate passed in.
        EXPECT_EQ (engine->rate, c[7]);

        for (const auto& r : strings)
        {
            if (static_cast<int> (r[0]) != index)
                continue;
            const int i = static_cast<int> (r[1]);
            const auto& str = engine->strings[i];
            const std::string w = what + " string " + std::to_string (i);
            expectClose (engine->openPitch[i], r[2], w + " open pitch", 2.0e-7);
            // After a retune the damped pitch starts out equal to the open pitch.
            EXPECT_EQ (engine->dampedPitch[i], engine->openPitch[i]) << w;
            EXPECT_EQ (str.rate, engine->rate) << w;
            expectClose (str.maxBowDistance, r[3], w + " max bow distance", 2.0e-7);
            expectClose (str.bridgeDamping, r[4], w + " bridge damping", 2.0e-7);
            expectClose (str.nutDamping, r[5], w + " nut damping", 2.0e-7);
            expectClose (str.bridgeLength, r[6], w + " bridge length", 5.0e-7);
            expectClose (str.nutLength, r[7], w + " nut length", 5.0e-7);
            expectClose (str.bowRatio, r[8], w + " bow ratio", 5.0e-7);
            EXPECT_EQ (str.bridgeGain, 0.995f) << w;
            EXPECT_EQ (str.nutGain, 0.995f) << w;
            // Each retune reseeds the friction generator with a fixed value per string, so output
            // repeats exactly.
            EXPECT_EQ (str.friction.rngState, i == 0 ? 24301u : 32220u) << w;
        }

        for (const auto& r : tarabs)
        {
            if (static_cast<int> (r[0]) != index)
                continue;
            // Columns 2 and 3 of a tarab row are not checked here.
            const auto& t = engine->tarabs[static_cast<int> (r[1])];
            const std::string w = what + " tarab " + std::to_string (static_cast<int> (r[1]));
            expectClose (t.targetLength, r[4], w + " target length", 5.0e-7);
            expectClose (t.loopGain, r[5], w + " loop gain", 2.0e-7);
            // Damping and smoothing are the same for every tarab of a case, so they come from the
            // case row.
            expectClose (t.damping, c[8], w + " damping", 2.0e-7);
            expectClose (t.lengthSmoothing, c[9], w + " smoothing", 2.0e-7);
        }
    }
}

TEST (ParameterApplication, ChromaticTunesTheTarabsLikeBilawal)
{
    ParamSnapshot chromatic; // the default scale
    ParamSnapshot bilawal;
    bilawal.thaat = 0;
    const auto a = EsrajEngine::create (48000.0, chromatic);
    const auto b = EsrajEngine::create (48000.0, bilawal);
    // All 13 tarabs get identical lengths and gains, bit for bit.
    for (int i = 0; i < 13; ++i)
    {
        EXPECT_EQ (a->tarabs[i].targetLength, b->tarabs[i].targetLength) << i;
        EXPECT_EQ (a->tarabs[i].loopGain, b->tarabs[i].loopGain) << i;
    }
    EXPECT_EQ (a->openPitch[1], b->openPitch[1]);
    // The pitch maps still differ, so the test would catch tarabs that simply ignored the scale.
    EXPECT_NE (a->pitchMap.slotCount, b->pitchMap.slotCount);
}

// What each parameter change triggers. Sentinels written into the engine
// show which pieces a call recomputed.
struct Triggers : ::testing::Test
{
    // Built at 48 kHz with defaults, so every Triggers test starts from an applied default
    // snapshot.
    std::unique_ptr<EsrajEngine> engine = EsrajEngine::create (48000.0, ParamSnapshot {});

    struct Seen
    {
        bool rebuilt, retuned, bass, treble, room;
    };

    // Each sentinel is a value no recompute produces: lowNote -999, seed 7, a negative tarab
    // length, and 42 for the shelf b0 and room damping. A field counts as recomputed when its
    // sentinel is gone. Retuned requires both the string reseed and a positive tarab length.
    Seen apply (const ParamSnapshot& s)
    {
        auto& e = *engine;
        e.pitchMap.lowNote = -999;
        e.strings[0].friction.rngState = 7u;
        e.tarabs[4].targetLength = -1.0f;
        e.bassShelf.b0 = 42.0f;
        e.trebleShelf.b0 = 42.0f;
        e.reverb->damping = 42.0f;
        e.setParameters (s);
        return { e.pitchMap.lowNote != -999, e.strings[0].friction.rngState != 7u && e.tarabs[4].targetLength > 0.0f,
                 e.bassShelf.b0 != 42.0f, e.trebleShelf.b0 != 42.0f, e.reverb->damping != 42.0f };
    }
};

TEST_F (Triggers, EachParameterRecomputesOnlyWhatDependsOnIt)
{
    ASSERT_NE (engine, nullptr);
    struct Case
    {
        const char* name;
        std::function<void (ParamSnapshot&)> change;
        Seen expected;
    };
    // An empty Seen is all false. The tiny cases show that changes of 5e-7 to 9e-7 are ignored
    // while 0.01 dB still triggers, so the change test has a threshold between them.
    const Case cases[] = {
        { "air", [] (ParamSnapshot& s) { s.air = 0.9f; }, {} },
        { "tone", [] (ParamSnapshot& s) { s.tone = -0.5f; }, {} },
        { "vibrato", [] (ParamSnapshot& s) { s.vibrato = 0.7f; }, {} },
        { "reverb", [] (ParamSnapshot& s) { s.reverb = 0.0f; }, {} },
        { "glide", [] (ParamSnapshot& s) { s.glide = 0.0f; }, {} },
        { "attack", [] (ParamSnapshot& s) { s.attack = 3.0f; }, {} },
        { "release", [] (ParamSnapshot& s) { s.release = 0.25f; }, {} },
        { "chiff", [] (ParamSnapshot& s) { s.chiff = 1.0f; }, {} },
        { "vibRate", [] (ParamSnapshot& s) { s.vibRate = 8.0f; }, {} },
        { "vibDelay", [] (ParamSnapshot& s) { s.vibDelay = 2.0f; }, {} },
        { "velCurve", [] (ParamSnapshot& s) { s.velCurve = -1.0f; }, {} },
        { "bendRange", [] (ParamSnapshot& s) { s.bendRange = 12.0f; }, {} },
        { "tarab", [] (ParamSnapshot& s) { s.tarab = 0.0f; }, {} },
        { "helmholtzGuide", [] (ParamSnapshot& s) { s.helmholtzGuide = 0.7f; }, {} },
        { "breath", [] (ParamSnapshot& s) { s.breath = 4; }, {} },
        { "volume", [] (ParamSnapshot& s) { s.volume = -24.0f; }, {} },
        { "a4", [] (ParamSnapshot& s) { s.a4 = 441.0f; }, { true, true, false, false, false } },
        { "sa", [] (ParamSnapshot& s) { s.sa = 7; }, { true, true, false, false, false } },
        { "thaat", [] (ParamSnapshot& s) { s.thaat = 3; }, { true, true, false, false, false } },
        { "intonation", [] (ParamSnapshot& s) { s.intonation = 1; }, { true, true, false, false, false } },
        { "offNotes", [] (ParamSnapshot& s) { s.offNotes = 1; }, { true, true, false, false, false } },
        { "size", [] (ParamSnapshot& s) { s.size = 1; }, { true, true, false, false, false } },
        { "eqLow", [] (ParamSnapshot& s) { s.eqLow = 3.0f; }, { false, false, true, false, false } },
        { "eqLow tiny", [] (ParamSnapshot& s) { s.eqLow = 5.0e-7f; }, {} },
        { "eqLow 0.01 dB", [] (ParamSnapshot& s) { s.eqLow = 0.01f; }, { false, false, true, false, false } },
        { "eqHigh", [] (ParamSnapshot& s) { s.eqHigh = -3.0f; }, { false, false, false, true, false } },
        { "eqHigh tiny", [] (ParamSnapshot& s) { s.eqHigh = -9.0e-7f; }, {} },
        { "eqHigh 0.01 dB", [] (ParamSnapshot& s) { s.eqHigh = -0.01f; }, { false, false, false, true, false } },
        { "room", [] (ParamSnapshot& s) { s.room = 0.9f; }, { false, false, false, false, true } },
        { "room tiny", [] (ParamSnapshot& s) { s.room = 0.45f + 5.0e-7f; }, {} },
    };

    for (const auto& c : cases)
    {
        // Each case starts from the defaults, already applied.
        const ParamSnapshot base;
        // Applying the defaults first brings the stored last values level with base, so only the
        // case's own change remains.
        engine->setParameters (base);
        ParamSnapshot changed = base;
        c.change (changed);
        const Seen seen = apply (changed);

        EXPECT_EQ (seen.rebuilt, c.expected.rebuilt) << c.name;
        EXPECT_EQ (seen.retuned, c.expected.retuned) << c.name;
        EXPECT_EQ (seen.bass, c.expected.bass) << c.name;
        EXPECT_EQ (seen.treble, c.expected.treble) << c.name;
        EXPECT_EQ (seen.room, c.expected.room) << c.name;
        // Whatever it triggers, the snapshot is stored as a whole.
        EXPECT_EQ (std::memcmp (&engine->params, &changed, sizeof (ParamSnapshot)), 0) << c.name;
        // Gain follows volume as 0.22 times 10^(volume/20) on every call, even when nothing else
        // is recomputed.
        EXPECT_FLOAT_EQ (engine->outputGain, 0.22f * std::pow (10.0f, 0.05f * changed.volume)) << c.name;

        // Undo with sentinels cleared by a full recompute.
        engine->reset();
        engine->lastBassDb = engine->lastTrebleDb = -100.0f;
        engine->lastRoom = -1.0f;
    }
}

TEST_F (Triggers, ResetRetunesWithoutRebuilding)
{
    ASSERT_NE (engine, nullptr);
    // After reset, the next apply has to retune even though no parameter changed.
    engine->reset();
    const Seen seen = apply (ParamSnapshot {});
    EXPECT_FALSE (seen.rebuilt);
    EXPECT_TRUE (seen.retuned);
    EXPECT_TRUE (engine->tuningValid);

    // Next block: nothing left to do.
    const Seen again = apply (ParamSnapshot {});
    // Once the tuning is valid, an unchanged snapshot triggers nothing.
    EXPECT_FALSE (again.rebuilt || again.retuned || again.bass || again.treble || again.room);
}

TEST_F (Triggers, RebuildReplacesTheMapAndRetunesTheStrings)
{
    ASSERT_NE (engine, nullptr);
    ParamSnapshot lowG;
    lowG.sa = 7;
    lowG.size = 1;
    engine->setParameters (lowG);
    PitchMap expected;
    // The map is built directly with the same inputs the engine should use for sa 7 and size 1, to
    // serve as the expected value.
    expected.build (440.0, 7, 10, true, true, true);
    // Field by field: a slot's padding bytes are not part of its value.
    const auto& map = engine->pitchMap;
    EXPECT_EQ (map.slotCount, expected.slotCount);
    EXPECT_EQ (map.lowNote, expected.lowNote);
    EXPECT_EQ (map.highNote, expected.highNote);
    // All 32 slots and the full 128-entry note table are compared.
    for (int i = 0; i < 32; ++i)
    {
        EXPECT_EQ (map.slots[i].note, expected.slots[i].note) << i;
        EXPECT_EQ (map.slots[i].hz, expected.slots[i].hz) << i;
    }
    for (int n = 0; n < 128; ++n)
        EXPECT_EQ (map.noteToSlot[n], expected.noteToSlot[n]) << n;
    // String 0's open pitch is the first slot's frequency, narrowed to float.
    EXPECT_FLOAT_EQ (engine->openPitch[0], static_cast<float> (expected.slots[0].hz));
    EXPECT_EQ (engine->dampedPitch[0], engine->openPitch[0]);
}

TEST_F (Triggers, NaNTuningReferenceRebuildsEveryTime)
{
    ASSERT_NE (engine, nullptr);
    ParamSnapshot s;
    // NaN compares unequal to itself, so the a4 change test finds a change on every call.
    s.a4 = std::nanf ("");
    apply (s);
    // The second apply with the same NaN still rebuilds.
    EXPECT_TRUE (apply (s).rebuilt);

    ParamSnapshot eq;
    eq.eqLow = std::nanf ("");
    // Defaults are applied first so the only change left is the NaN eqLow.
    engine->setParameters (ParamSnapshot {});
    EXPECT_FALSE (apply (eq).bass); // NaN never passes the change test
}

} // namespace

} // namespace morvint::test
