// The voice heard through render: pitch, glide, envelopes, bow changes,
// the noise draws, silence and release.

#include "Voice.h"
#include "RenderSupport.h"

#include <cmath>

namespace morvint::test
{

namespace
{

struct PitchCase
{
    int low;
    int just;
    int note;
    double hz;
};

std::vector<PitchCase> pitchCases()
{
    std::vector<PitchCase> cases;
    for (const auto& row : performanceOracle().rows ("pitch"))
        cases.push_back ({ static_cast<int> (row[0]), static_cast<int> (row[1]), static_cast<int> (row[2]), row[3] });
    return cases;
}

// The engine's noise source, written out again from its definition.
uint32_t xorshift (uint32_t x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

float noiseFrom (uint32_t state)
{
    return static_cast<float> (state >> 8) * (1.0f / 16777216.0f) * 2.0f - 1.0f;
}

// Holds a note long enough for the bow to be on the string (50 ms).
void holdNote (Player& player, int note)
{
    player.noteOn (note, 100);
    player.ticks (4800);
}

} // namespace

// Vibrato off and the Helmholtz guide at full weight: the sounding pitch is
// the pitch map's, up to the slow pitch wanders of a couple of cents.
TEST (VoicePitch, RenderedPitchFollowsThePitchMap)
{
    const auto cases = pitchCases();
    ASSERT_EQ (cases.size(), 32u);

    for (const auto& c : cases)
    {
        ParamSnapshot p = plainSettings();
        p.sa = 2;
        p.thaat = 10;
        p.intonation = c.just ? 0 : 1;
        p.size = c.low;
        Player player (48000.0, p);
        player.noteOn (c.note, 100);

        const auto out = player.renderLeft (48000);
        const Periodicity stretch (out, 24000, 48000);
        const double expectedPeriod = 48000.0 / c.hz;
        const double period = stretch.periodNear (expectedPeriod, 0.06 * expectedPeriod);
        const double measured = 48000.0 / period;
        const std::string name =
            "note " + std::to_string (c.note) + (c.low ? " Low Esraj" : " Esraj") + (c.just ? " Just" : " Equal");
        EXPECT_NEAR (cents (measured, c.hz), 0.0, 4.0) << name << " measured " << measured << " Hz";

        // It repeats at that period and not already at a half or a third of
        // it, so the note is not sounding an octave or a twelfth too high.
        const double full = stretch.at (static_cast<int> (std::lround (period)));
        const double half = std::max (stretch.at (static_cast<int> (std::floor (period / 2))),
                                      stretch.at (static_cast<int> (std::ceil (period / 2))));
        const double third = std::max (stretch.at (static_cast<int> (std::floor (period / 3))),
                                       stretch.at (static_cast<int> (std::ceil (period / 3))));
        EXPECT_GT (full, 0.85) << name;
        EXPECT_LT (std::max (half, third), full - 0.1) << name;
    }
}

// Two engines fed the same events draw the same noise, so their pitches
// differ only by what their settings change. The bowed string's damping
// follows its pitch within 0.01 %, which shows the pitch here.
TEST (VoicePitch, BowingDetuneAndPitchBendMoveThePitch)
{
    ParamSnapshot guided = plainSettings();
    ParamSnapshot free = plainSettings();
    free.helmholtzGuide = 0.0f;
    Player a (48000.0, guided), b (48000.0, free);

    // High on the upper string: the detune grows with the height above the
    // open string and with the square of the smoothed pressure.
    for (Player* p : { &a, &b })
    {
        p->noteOn (81, 127);
        p->ticks (96000);
    }
    const auto& e = b.e();
    ASSERT_EQ (e.activeString, 1);
    const double semis = 12.0 * std::log2 (e.targetHz / e.openPitch[1]);
    const double detune = (1.0 + 0.15 * semis) * e.smoothedPressure * e.smoothedPressure / 0.44;
    EXPECT_GT (detune, 2.0);
    EXPECT_NEAR (cents (b.e().dampedPitch[1], a.e().dampedPitch[1]), detune, 0.4);

    // Bend down by the whole range of 2 semitones.
    ParamSnapshot bentSettings = plainSettings();
    Player straight (48000.0, bentSettings), bent (48000.0, bentSettings);
    bent.send ({ 0xE0, 0, 0 });
    for (Player* p : { &straight, &bent })
    {
        p->noteOn (60, 100);
        p->ticks (9600);
    }
    EXPECT_NEAR (cents (bent.e().dampedPitch[1], straight.e().dampedPitch[1]), -200.0, 0.4);
}

TEST (VoiceGlide, LegatoGlideFollowsTheGlideTime)
{
    // Rows: glide ms, from Hz, to Hz, ticks, log Hz after them, ticks, log Hz.
    const auto& rows = performanceOracle().rows ("glide");
    ASSERT_EQ (rows.size(), 3u);

    for (const auto& row : rows)
    {
        ParamSnapshot p = plainSettings();
        p.glide = static_cast<float> (row[0]);
        Player player (48000.0, p);
        holdNote (player, 50);
        ASSERT_NEAR (std::exp (player.e().logHz), row[1], 1e-3);

        player.noteOn (52, 100);
        ASSERT_TRUE (player.e().gliding);
        ASSERT_EQ (player.e().activeString, 0);

        player.ticks (static_cast<int> (row[5]));
        EXPECT_NEAR (player.e().logHz, row[6], 2e-5) << "glide " << row[0] << " half way";
        player.ticks (static_cast<int> (row[3] - row[5]));
        EXPECT_NEAR (player.e().logHz, row[4], 2e-5) << "glide " << row[0];
    }
}

TEST (VoiceGlide, GlideZeroSnapsInAboutFiveMilliseconds)
{
    ParamSnapshot p = plainSettings();
    p.glide = 0.0f;
    Player player (48000.0, p);
    holdNote (player, 50);
    const double from = player.e().logHz;

    player.noteOn (52, 100);
    EXPECT_FALSE (player.e().gliding);
    const double to = std::log (static_cast<double> (player.e().targetHz));

    const auto& snap = performanceOracle().row ("snap");
    int reached = -1;
    for (int i = 1; i < 2000 && reached < 0; ++i)
    {
        player.ticks (1);
        if (std::fabs (to - player.e().logHz) <= 0.05 * std::fabs (to - from))
            reached = i;
    }
    EXPECT_NEAR (reached, snap[1], 1.0);
}

TEST (VoiceEnvelope, PressureRisesAndFallsWithAttackAndRelease)
{
    // Rows: attack, release, chiff, target, then the pressure after 480,
    // 2400 and 9600 ticks held and 480 and 4800 ticks after the note-off.
    const auto& rows = performanceOracle().rows ("envelope");
    ASSERT_EQ (rows.size(), 3u);

    for (const auto& row : rows)
    {
        ParamSnapshot p = plainSettings();
        p.attack = static_cast<float> (row[0]);
        p.release = static_cast<float> (row[1]);
        p.chiff = static_cast<float> (row[2]);
        Player player (48000.0, p);
        player.noteOn (57, 100);
        EXPECT_NEAR (player.e().pressureTarget, row[3], 1e-6);

        const std::string name = "attack " + std::to_string (row[0]) + " release " + std::to_string (row[1]);
        player.ticks (480);
        EXPECT_NEAR (player.e().bowPressure, row[4], 1e-4 * row[4]) << name;
        player.ticks (1920);
        EXPECT_NEAR (player.e().bowPressure, row[5], 1e-4 * row[5]) << name;
        player.ticks (7200);
        EXPECT_NEAR (player.e().bowPressure, row[6], 1e-4 * row[6]) << name;

        player.noteOff (57);
        player.ticks (480);
        EXPECT_NEAR (player.e().bowPressure, row[7], 1e-4 * row[7]) << name;
        player.ticks (4320);
        EXPECT_NEAR (player.e().bowPressure, row[8], 1e-4 * row[8]) << name;
    }
}

TEST (VoiceEnvelope, ControllerSourceShortensSlowAttacksAndTurnsTheBowAfterAStroke)
{
    const auto& cap = performanceOracle().row ("envelopecap");
    const auto& autobow = performanceOracle().row ("autobow");

    ParamSnapshot p = plainSettings();
    p.attack = static_cast<float> (cap[0]);
    p.breath = 1;
    Player player (48000.0, p);
    player.controller (1, 127);
    player.noteOn (57, 100);
    EXPECT_NEAR (player.e().pressureTarget, cap[1], 1e-6);

    player.ticks (480);
    EXPECT_NEAR (player.e().bowPressure, cap[2], 1e-4 * cap[2]);
    player.ticks (1920);
    EXPECT_NEAR (player.e().bowPressure, cap[3], 1e-4 * cap[3]);
    player.ticks (7200);
    EXPECT_NEAR (player.e().bowPressure, cap[4], 1e-4 * cap[4]);

    // A whole bow lasts 3 s at pressure 1: the automatic change starts when
    // the travel is used up, and flips the direction half way through.
    const int expected = static_cast<int> (autobow[1]);
    const float direction = player.e().bowDirection;
    player.ticks (expected - 9600 - 3);
    EXPECT_FALSE (player.e().bowChanging);
    player.ticks (6);
    EXPECT_TRUE (player.e().bowChanging);
    EXPECT_EQ (player.e().bowDirection, direction);
    player.ticks (2000);
    EXPECT_EQ (player.e().bowDirection, -direction);
}

TEST (VoiceBowChange, NewStrokeOnAMovingBowRunsA30msChange)
{
    const auto& timing = performanceOracle().row ("bowchange");
    const int flipTick = static_cast<int> (timing[0]), endTick = static_cast<int> (timing[1]);

    Player player (48000.0, plainSettings());
    holdNote (player, 57);
    player.noteOff (57);
    ASSERT_GT (player.e().bowPressure, 0.02f);
    player.noteOn (59, 100);
    ASSERT_TRUE (player.e().bowChanging);
    const float direction = player.e().bowDirection;

    player.ticks (flipTick - 1);
    EXPECT_EQ (player.e().bowDirection, direction);
    player.ticks (1);
    EXPECT_EQ (player.e().bowDirection, -direction);

    player.ticks (endTick - flipTick - 1);
    EXPECT_TRUE (player.e().bowChanging);

    // The tick that ends the change draws the new bow travel before the
    // wanders draw theirs: eight draws instead of seven.
    const uint32_t before = player.e().noiseState;
    player.ticks (1);
    EXPECT_FALSE (player.e().bowChanging);
    EXPECT_EQ (player.e().bowChangeRamp, 1.0f);
    EXPECT_EQ (player.e().bowTravel, 1.0f + 0.15f * noiseFrom (xorshift (before)));
    uint32_t expectedState = before;
    for (int i = 0; i < 8; ++i)
        expectedState = xorshift (expectedState);
    EXPECT_EQ (player.e().noiseState, expectedState);
}

TEST (VoiceBowChange, NewStrokeOnARestingBowFlipsAtOnce)
{
    Player player (48000.0, plainSettings());
    const float direction = player.e().bowDirection;
    player.noteOn (57, 100);
    EXPECT_FALSE (player.e().bowChanging);
    EXPECT_EQ (player.e().bowDirection, -direction);
}

// Each tick draws the six wanders in the order 0, 3, 4, 1, 5, 2 and then the
// white-noise sample.
TEST (VoiceNoise, WandersDrawInTheirFixedOrder)
{
    const auto& draws = performanceOracle().row ("noise");
    Player player (48000.0, plainSettings());
    player.ticks (1);

    const int order[6] = { 0, 3, 4, 1, 5, 2 };
    for (int k = 0; k < 6; ++k)
    {
        const auto& w = player.e().wanders[order[k]];
        EXPECT_NEAR (w.s1 / w.coeff, draws[static_cast<size_t> (k)], 1e-5) << "wander " << order[k];
    }
    const auto& lp = player.e().noiseLp;
    EXPECT_NEAR (lp.state / (1.0f - lp.coeff), draws[6], 1e-5);
}

// Two engines fed the same events draw the same noise, so the cents
// between their pitches are the vibrato of the one that has it and nothing
// else. The bowed string's damping follows its pitch within 0.01 %, which
// shows the pitch to about 0.2 cents. At full depth the vibrato swings
// +-30 cents; the delay fades it in from half the delay to one and a half
// times it; the mod wheel adds depth at once, up to the full depth.
TEST (VoiceVibrato, DepthDelayAndModWheel)
{
    const struct
    {
        const char* name;
        float vibrato, vibDelay;
        int wheel;
        double from, to; // seconds after the note-on
        double cents;    // largest swing in that stretch
    } cases[] = {
        { "full depth after the delay", 1.0f, 2.0f, 0, 3.0, 4.0, 30.0 },
        { "nothing before half the delay", 1.0f, 2.0f, 0, 0.0, 0.95, 0.0 },
        { "half depth without a delay", 0.5f, 0.0f, 0, 0.0, 1.0, 15.0 },
        { "the wheel at once, however long the delay", 0.0f, 2.0f, 64, 0.0, 0.5, 30.0 * 64.0 / 127.0 },
        { "vibrato and wheel together stop at full depth", 0.8f, 0.0f, 127, 0.0, 0.5, 30.0 },
    };

    for (const auto& c : cases)
    {
        ParamSnapshot p = plainSettings();
        p.vibrato = c.vibrato;
        p.vibDelay = c.vibDelay;
        ParamSnapshot still = p;
        still.vibrato = 0.0f;
        Player with (48000.0, p), without (48000.0, still);
        if (c.wheel > 0)
            with.controller (1, c.wheel);
        with.noteOn (57, 100);
        without.noteOn (57, 100);

        const int voiceRate = 96000;
        const int from = static_cast<int> (c.from * voiceRate), to = static_cast<int> (c.to * voiceRate);
        double largest = 0.0;
        for (int tick = 0; tick < to; tick += 16)
        {
            with.ticks (16);
            without.ticks (16);
            const int active = with.e().activeString;
            if (tick >= from)
                largest = std::max (largest,
                                    std::fabs (cents (with.e().dampedPitch[active], without.e().dampedPitch[active])));
        }
        EXPECT_NEAR (largest, c.cents, 0.5) << c.name;
    }
}

TEST (VoiceSilence, NothingSoundsBeforeAnyNoteOrAfterAnUnplayableOne)
{
    Player player (48000.0, plainSettings());
    EXPECT_EQ (peak (player.renderLeft (48000)), 0.0f);

    player.noteOn (30, 127); // below the playable range
    auto out = player.render (48000);
    EXPECT_EQ (peak (out.first), 0.0f);
    EXPECT_EQ (peak (out.second), 0.0f);
    EXPECT_TRUE (player.held.isHeld (30));

    ParamSnapshot muted = plainSettings();
    muted.thaat = 0;    // Bilawal
    muted.offNotes = 1; // Mute
    Player mutedPlayer (48000.0, muted);
    mutedPlayer.noteOn (51, 127); // D#: off the scale
    EXPECT_EQ (peak (mutedPlayer.renderLeft (24000)), 0.0f);
}

TEST (VoiceRelease, NoteOffDiesAwayAndStopsSounding)
{
    Player player (48000.0, plainSettings());
    player.noteOn (57, 100);
    const float held = peak (player.renderLeft (48000), 24000);
    EXPECT_GT (held, 0.05f);

    player.noteOff (57);
    EXPECT_TRUE (player.e().sounding);

    // The bow leaves within a few tens of milliseconds; strings and tarabs
    // ring on for seconds, and the voice stops sounding once they are quiet.
    const auto tail = player.renderLeft (48000 * 25);
    EXPECT_LT (peak (tail, 48000 * 3, 48000 * 4), 1e-3f * held);
    EXPECT_LT (peak (tail, 48000 * 9, 48000 * 10), 1e-6f * held);
    EXPECT_FALSE (player.e().sounding);
    EXPECT_LT (player.e().bowPressure, 1e-4f);
    EXPECT_LT (peak (tail, 48000 * 24), 1e-6f * held);
}

// After the bow has left (pressure below 1e-4, no target) the voice stops
// sounding on the first tick on which the strings and tarabs have rung
// down below 1e-6: |nutState| and |bridgeOut| of both strings and
// |dampingState| of every tarab, summed.
TEST (VoiceRelease, StopsSoundingOnceTheRingingFallsBelowItsThreshold)
{
    constexpr double threshold = 1e-6, slack = 1e-4; // the engine sums in float
    const auto ringing = [] (const EsrajEngine& e) {
        double sum = 0.0;
        for (const auto& string : e.strings)
            sum += std::fabs (string.nutState) + std::fabs (string.bridgeOut);
        for (const auto& tarab : e.tarabs)
            sum += std::fabs (tarab.dampingState);
        return sum;
    };

    Player player (48000.0, plainSettings());
    holdNote (player, 57);
    player.ticks (48000);
    player.noteOff (57);

    bool passedJustAbove = false; // a tick without the bow at 1 to 10 times the threshold
    for (int tick = 0; tick < 96000 * 30 && player.e().sounding; ++tick)
    {
        player.ticks (1);
        const auto& e = player.e();
        const bool bowGone = e.bowPressure < 1e-4f;
        const double level = ringing (e);
        if (e.sounding && bowGone)
        {
            ASSERT_GE (level, threshold * (1.0 - slack)) << "still sounding at tick " << tick;
            passedJustAbove = passedJustAbove || level < 10.0 * threshold;
        }
        else if (! e.sounding)
        {
            EXPECT_TRUE (bowGone);
            EXPECT_LT (level, threshold * (1.0 + slack)) << "stopped at tick " << tick;
        }
    }
    EXPECT_FALSE (player.e().sounding);
    EXPECT_TRUE (passedJustAbove);
}

TEST (VoiceStrings, TheReleasedStringRestsItsBowFor300ms)
{
    Player player (48000.0, plainSettings());
    holdNote (player, 50);
    player.noteOn (62, 100); // an octave up: the upper string
    ASSERT_EQ (player.e().activeString, 1);
    EXPECT_EQ (player.e().releaseLevel[0], 1.0f);

    player.ticks (96000 * 15 / 100);
    EXPECT_NEAR (player.e().releaseLevel[0], 0.5f, 0.01f);
    EXPECT_EQ (player.e().releaseLevel[1], 0.0f);
    player.ticks (96000 * 16 / 100);
    EXPECT_EQ (player.e().releaseLevel[0], 0.0f);

    // It goes on ringing at its open pitch meanwhile.
    EXPECT_EQ (player.e().dampedPitch[0], player.e().openPitch[0]);
}

TEST (VoiceBody, ImpulseResponseOfTheBody)
{
    // Rows of (tick, value) pairs for a unit impulse at a 96 kHz voice rate.
    const auto& row = performanceOracle().row ("body");
    Player player (48000.0, plainSettings());
    std::vector<float> response;
    for (int n = 0; n <= 2000; ++n)
        response.push_back (morvint::runBody (player.e(), n == 0 ? 1.0f : 0.0f));

    for (size_t i = 0; i + 1 < row.size(); i += 2)
        EXPECT_NEAR (response[static_cast<size_t> (row[i])], row[i + 1], 2e-6) << "tick " << row[i];
}

TEST (VoiceRelease, AfterNoteOffTheBowRestsOnTheStringUntilItStopsSounding)
{
    Player player (48000.0, plainSettings());
    player.noteOn (50, 100);
    player.render (24000);
    player.noteOff (50);
    player.render (24000);

    // Pressure and bow speed are gone, but the bow still holds the string.
    const auto& e = player.e();
    ASSERT_TRUE (e.sounding);
    ASSERT_LT (e.bowPressure, 1e-6f);
    int stuck = 0;
    for (int i = 0; i < 1000; ++i)
    {
        player.ticks (1);
        stuck += e.strings[0].friction.stuck;
    }
    EXPECT_GT (stuck, 500);
}

} // namespace morvint::test
