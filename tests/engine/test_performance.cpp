// MIDI bytes in, engine state and held notes out: classification, the note
// stack, legato and new strokes, string choice, controllers and bend.

#include "Performance.h"
#include "RenderSupport.h"

#include <cmath>
#include <vector>

namespace morvint::test
{

// ---- held notes -------------------------------------------------------------

TEST (HeldNotes, NotesMapOntoTwoWordsAndEveryUpdateCountsOnce)
{
    // Each case pairs a note with the word it lands in (note / 64) and its bit (1 shifted by note
    // % 64).
    struct Case
    {
        int note;
        int word;
        uint64_t bit;
    };
    // Both ends of both words: for example, note 64 lands in word 1 at bit 0 (value 1), and note
    // 127 lands in word 1 at bit 63.
    const Case cases[] = { { 0, 0, 1ull }, { 63, 0, 1ull << 63 }, { 64, 1, 1ull }, { 127, 1, 1ull << 63 } };

    for (const auto& c : cases)
    {
        // A fresh set for each case, so the change count reads exactly 1 after the set and 2 after
        // the clear.
        HeldNotes held;
        held.setNote (c.note);
        EXPECT_EQ (held.bits[c.word].load(), c.bit) << c.note;
        // The other word must stay empty, which shows that no note spills across the 64-bit
        // boundary.
        EXPECT_EQ (held.bits[1 - c.word].load(), 0u) << c.note;
        EXPECT_TRUE (held.isHeld (c.note));
        EXPECT_EQ (held.getChangeCount(), 1);

        held.clearNote (c.note);
        EXPECT_EQ (held.bits[c.word].load(), 0u);
        EXPECT_EQ (held.getChangeCount(), 2);
    }

    // Clearing a note that is not held still counts as a change.
    HeldNotes held;
    held.setNote (10);
    // Note 11 was never set, so clearing it leaves note 10 held but still bumps the count from 1
    // to 2.
    held.clearNote (11);
    EXPECT_TRUE (held.isHeld (10));
    EXPECT_EQ (held.getChangeCount(), 2);

    // Clearing all empties both words in one change.
    held.setNote (100);
    // The count is 3 after setting note 100, and clearAll adds only one more for both words,
    // giving 4.
    held.clearAll();
    EXPECT_EQ (held.bits[0].load(), 0u);
    EXPECT_EQ (held.bits[1].load(), 0u);
    EXPECT_EQ (held.getChangeCount(), 4);
}

TEST (HeldNotes, NotesOutsideTheMidiRangeAreIgnored)
{
    HeldNotes held;
    held.setNote (5);
    // None of these values lies in 0..127; setNote and clearNote reject each of them before
    // touching the bits or the count.
    for (int note : { 128, 191, 255, -1, -64 })
    {
        held.setNote (note);
        held.clearNote (note);
        EXPECT_FALSE (held.isHeld (note));
    }
    // Only note 5 remains, in word 0 at bit 5, and the count of 1 shows that the ten rejected
    // calls counted nothing.
    EXPECT_EQ (held.bits[0].load(), 1ull << 5);
    EXPECT_EQ (held.bits[1].load(), 0u);
    EXPECT_EQ (held.getChangeCount(), 1);

    // A malformed note byte from the wire does not reach the set either.
    Player player (48000.0);
    // A note byte of 200 lies outside the 7-bit data range, so the engine neither marks it held
    // nor starts the bow.
    player.send ({ 0x90, 200, 100 });
    EXPECT_EQ (player.held.bits[0].load(), 0u);
    EXPECT_EQ (player.held.bits[1].load(), 0u);
    EXPECT_FALSE (player.e().bowing);
}

// ---- classification -----------------------------------------------------------

TEST (MidiBytes, MessagesAreClassifiedFromTheirRawBytes)
{
    struct Case
    {
        std::vector<uint8_t> bytes;
        MidiKind kind;
    };
    // The high nibble of the status byte picks the kind and the channel nibble is ignored. 0x9n
    // with velocity 0 counts as a note-off. Poly aftertouch, program change and system bytes are
    // ignored. Note, controller and bend messages need three bytes, channel pressure needs two,
    // and anything shorter is ignored.
    const Case cases[] = {
        { { 0x90, 60, 100 }, MidiKind::noteOn },
        { { 0x9F, 60, 1 }, MidiKind::noteOn },
        { { 0x95, 60, 0 }, MidiKind::noteOff }, // velocity 0, any channel
        { { 0x80, 60, 64 }, MidiKind::noteOff },
        { { 0x8A, 60, 0 }, MidiKind::noteOff },
        { { 0xB3, 1, 64 }, MidiKind::controller },
        { { 0xD0, 64 }, MidiKind::channelPressure },
        { { 0xE0, 0, 64 }, MidiKind::pitchBend },
        { { 0xA0, 60, 64 }, MidiKind::ignored }, // poly aftertouch
        { { 0xC0, 5 }, MidiKind::ignored },      // program change
        { { 0xF8 }, MidiKind::ignored },         // clock
        { { 0x3C, 100 }, MidiKind::ignored },    // running status is not followed
        // Too short for their kind: never read past the end.
        { { 0x90 }, MidiKind::ignored },
        { { 0x90, 60 }, MidiKind::ignored },
        { { 0x80, 60 }, MidiKind::ignored },
        { { 0xB0, 123 }, MidiKind::ignored },
        { { 0xE0, 0 }, MidiKind::ignored },
        { { 0xD0 }, MidiKind::ignored },
        { {}, MidiKind::ignored },
    };

    for (const auto& c : cases)
    {
        // Copy into an exactly sized buffer so a read past the end would be
        // seen by the address sanitiser.
        std::vector<uint8_t> exact (c.bytes);
        // An empty case passes nullptr with a size of 0, so null input is checked as well.
        const auto fields = readMidiMessage (exact.empty() ? nullptr : exact.data(), static_cast<int> (exact.size()));
        EXPECT_EQ (fields.kind, c.kind) << "message of " << c.bytes.size() << " bytes, status "
                                        << (c.bytes.empty() ? -1 : static_cast<int> (c.bytes[0]));
    }
}

TEST (MidiBytes, ShortAndSystemExclusiveMessagesChangeNothing)
{
    Player player (48000.0);
    std::vector<uint8_t> sysex (300, 0x11);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    // Calls the engine directly with the held set, bypassing Player::send; the 300-byte system
    // exclusive message must be skipped whole.
    player.e().handleMidiEvent (sysex.data(), static_cast<int> (sysex.size()), player.held);

    const uint8_t shortNoteOn[] = { 0x90 };
    player.e().handleMidiEvent (shortNoteOn, 1, player.held);
    const uint8_t shortNoteOff[] = { 0x80, 60 };
    player.e().handleMidiEvent (shortNoteOff, 2, player.held);
    const uint8_t shortAllOff[] = { 0xB0, 123 };
    player.e().handleMidiEvent (shortAllOff, 2, player.held);
    // A null pointer with zero length must also be a no-op.
    player.e().handleMidiEvent (nullptr, 0, player.held);

    // Nothing registered: no stack entry, no bow, and not even a held-set change from the
    // truncated note-on, note-off or controller 123.
    EXPECT_EQ (player.e().noteCount, 0);
    EXPECT_FALSE (player.e().bowing);
    EXPECT_EQ (player.held.getChangeCount(), 0);
}

// ---- notes ---------------------------------------------------------------------

TEST (Notes, NoteOnAndOffWriteTheStackAndTheHeldBits)
{
    // The newest note sits at the highest stack index; pressing 57 again removes its old entry and
    // pushes it on top with the new velocity, 90/127.
    Player player (48000.0);
    player.noteOn (57, 100);
    player.noteOn (60, 100);
    player.noteOn (57, 90); // pressed again: moves to the top, one entry
    ASSERT_EQ (player.e().noteCount, 2);
    EXPECT_EQ (player.e().noteStack[0].note, 60);
    EXPECT_EQ (player.e().noteStack[1].note, 57);
    EXPECT_FLOAT_EQ (player.e().noteStack[1].velocity, 90.0f / 127.0f);
    EXPECT_TRUE (player.held.isHeld (57));
    // Each of the three note-ons counts as a held change, the repeated press included.
    EXPECT_EQ (player.held.getChangeCount(), 3);

    // Channel 8 with velocity 0 releases 57; note 60 is still held, so the bow stays on and the
    // target falls back to 60's slot frequency.
    player.send ({ 0x97, 57, 0 }); // velocity 0 on another channel
    EXPECT_EQ (player.e().noteCount, 1);
    EXPECT_FALSE (player.held.isHeld (57));
    EXPECT_TRUE (player.e().bowing);
    EXPECT_FLOAT_EQ (player.e().targetHz,
                     static_cast<float> (player.e().pitchMap.slots[player.e().pitchMap.noteToSlot[60]].hz));
}

TEST (Notes, TheStackHoldsSixteenAndTheSeventeenthStillPlays)
{
    ParamSnapshot p = plainSettings();
    p.breath = 1; // mod wheel: notes start strokes of their own
    Player player (48000.0, p);
    player.controller (1, 100);

    const auto& map = player.e().pitchMap;
    auto hz = [&] (int note) { return static_cast<float> (map.slots[map.noteToSlot[note]].hz); };

    // Notes 50 to 65 fill the stack to its 16 entries, so noteStack[15] holds 65.
    for (int i = 0; i < 16; ++i)
        player.noteOn (50 + i, 100);
    EXPECT_EQ (player.e().noteCount, 16);

    // The seventeenth note is not stored, since the count stays 16 with 65 on top, yet it still
    // sets the pitch and is marked held.
    player.noteOn (70, 100);
    EXPECT_EQ (player.e().noteCount, 16);
    EXPECT_EQ (player.e().noteStack[15].note, 65);
    EXPECT_FLOAT_EQ (player.e().targetHz, hz (70));
    EXPECT_TRUE (player.held.isHeld (70));

    // Its release goes back to the newest stored note.
    player.noteOff (70);
    // Note 70 was never stored, so its release re-targets the newest stored note, 65.
    EXPECT_FLOAT_EQ (player.e().targetHz, hz (65));
    EXPECT_TRUE (player.e().bowing);

    // Releasing a note that is not held re-targets the newest one too.
    player.noteOff (65);
    // After 65 is removed the count is 15; the release of unheld note 99 then re-targets 64, the
    // newest remaining entry.
    player.noteOff (99);
    EXPECT_FLOAT_EQ (player.e().targetHz, hz (64));
    EXPECT_EQ (player.e().noteCount, 15);
}

TEST (Notes, UnplayableNotesEnterTheStackButLeaveThePitchAlone)
{
    Player player (48000.0);
    // Nothing sounding: the silent note takes the bow off.
    player.noteOn (20, 100);
    EXPECT_FALSE (player.e().bowing);
    EXPECT_EQ (player.e().pressureTarget, 0.0f);
    // The silent note still occupies a stack entry and is marked held.
    EXPECT_EQ (player.e().noteCount, 1);
    EXPECT_TRUE (player.held.isHeld (20));

    // While a note sounds, a silent one lets it sound on.
    player.noteOn (57, 100);
    const float target = player.e().targetHz;
    const float pressure = player.e().pressureTarget;
    player.noteOn (100, 100);
    EXPECT_TRUE (player.e().bowing);
    EXPECT_EQ (player.e().targetHz, target);
    EXPECT_EQ (player.e().pressureTarget, pressure);
    // The stack now holds 20, 57 and 100.
    EXPECT_EQ (player.e().noteCount, 3);

    // Releasing the playable note leaves only silent ones: the bow lifts.
    player.noteOff (57);
    EXPECT_FALSE (player.e().bowing);
    EXPECT_EQ (player.e().pressureTarget, 0.0f);
}

TEST (Notes, VelocityCurveShapesTheStrokeVelocity)
{
    // Rows give the velocity byte, the curve value and the expected stroke velocity; a fresh
    // player per row keeps each stroke independent.
    for (const auto& row : performanceOracle().rows ("velcurve"))
    {
        ParamSnapshot p = plainSettings();
        p.velCurve = static_cast<float> (row[1]);
        Player player (48000.0, p);
        player.noteOn (57, static_cast<int> (row[0]));
        EXPECT_NEAR (player.e().velocity, row[2], 1e-6) << "byte " << row[0] << " curve " << row[1];
    }
}

TEST (Notes, ANewStrokeOnAQuietStringGetsTheFullScratch)
{
    // Rows give chiff, the velocity byte and the expected scratch; each new stroke also restarts
    // noteTime at 0.
    for (const auto& row : performanceOracle().rows ("scratch"))
    {
        ParamSnapshot p = plainSettings();
        p.chiff = static_cast<float> (row[0]);
        Player player (48000.0, p);
        player.noteOn (57, static_cast<int> (row[1]));
        EXPECT_NEAR (player.e().scratch, row[2], 1e-6);
        EXPECT_EQ (player.e().noteTime, 0.0f);
    }

    // On a string still swinging, less of it.
    ParamSnapshot p = plainSettings();
    p.chiff = 1.0f;
    Player player (48000.0, p);
    player.noteOn (57, 127);
    // 4800 samples is 0.1 s at 48 kHz, leaving the string swinging when the note is struck again.
    player.render (4800);
    player.noteOff (57);
    player.noteOn (57, 127);
    EXPECT_LT (player.e().scratch, 0.9f);
    // The reduced scratch has a floor of 0.1, allowing float rounding.
    EXPECT_GE (player.e().scratch, 0.1f - 1e-6f);
}

// ---- legato, strokes and string choice -------------------------------------------------

TEST (Legato, ASecondNoteWhileBowingGlidesWithoutANewStroke)
{
    Player player (48000.0);
    player.noteOn (50, 100);
    // 2400 samples is 50 ms of bowing on the lower string before the legato note.
    player.render (2400);
    const float scratch = player.e().scratch;
    const float noteTime = player.e().noteTime;
    const float firstVelocity = player.e().velocity;

    // Scratch and noteTime are unchanged, so no new stroke starts; velocity moves 30% of the way
    // toward 40/127, and pressure follows as 0.05 + 0.55 × velocity, for example 0.6 at velocity
    // 1.
    player.noteOn (52, 40);
    EXPECT_TRUE (player.e().legato);
    EXPECT_TRUE (player.e().gliding);
    EXPECT_EQ (player.e().activeString, 0);
    EXPECT_EQ (player.e().scratch, scratch);
    EXPECT_EQ (player.e().noteTime, noteTime);
    EXPECT_NEAR (player.e().velocity, firstVelocity + 0.3f * (40.0f / 127.0f - firstVelocity), 1e-6);
    EXPECT_NEAR (player.e().pressureTarget, (0.05f + 0.55f * player.e().velocity), 1e-6);

    // Returning to the first note on release is legato too, without
    // changing the legato flag of the note that was played.
    player.noteOff (52);
    EXPECT_TRUE (player.e().gliding);
    // This confirms that note 50 sits in slot 0 of this map.
    EXPECT_NEAR (player.e().targetHz, player.e().pitchMap.slots[0].hz, 1e-3);
}

TEST (Legato, WithAControllerAtZeroEveryNoteIsANewStroke)
{
    ParamSnapshot p = plainSettings();
    p.breath = 3; // expression, left at 0
    Player player (48000.0, p);
    // Expression held at 0 gives a zero pressure target, so the next note cannot count as legato.
    player.controller (11, 0);
    player.noteOn (50, 100);
    player.render (2400);
    EXPECT_EQ (player.e().pressureTarget, 0.0f);

    player.noteOn (52, 100);
    EXPECT_FALSE (player.e().legato);
    EXPECT_FALSE (player.e().gliding);
    EXPECT_EQ (player.e().noteTime, 0.0f);
    // Without a glide the pitch jumps: logHz already equals the log of the target.
    EXPECT_FLOAT_EQ (player.e().logHz, std::log (player.e().targetHz));
}

TEST (Strings, CrossingTheBoundaryJumpsAndReleasesTheOtherString)
{
    // The row gives the lower string's open pitch, then the bridge and nut damping expected on a
    // released string.
    const auto& damping = performanceOracle().row ("releasedamping");
    Player player (48000.0);
    auto& e = player.e();
    ASSERT_FLOAT_EQ (e.openPitch[0], static_cast<float> (damping[0]));

    player.noteOn (50, 100);
    player.render (2400);
    ASSERT_EQ (e.activeString, 0);

    // Even though it is legato, crossing to string 1 jumps instead of gliding. The left string is
    // released at level 1, its damped pitch is set to its open pitch, and both of its end gains
    // drop to 0.995.
    player.noteOn (57, 100); // legato, but above the boundary
    EXPECT_TRUE (e.legato);
    EXPECT_EQ (e.activeString, 1);
    EXPECT_FALSE (e.gliding);
    EXPECT_FLOAT_EQ (e.logHz, std::log (e.targetHz));
    EXPECT_EQ (e.releaseLevel[0], 1.0f);
    EXPECT_EQ (e.releaseLevel[1], 0.0f);
    EXPECT_EQ (e.dampedPitch[0], e.openPitch[0]);
    EXPECT_NEAR (e.strings[0].bridgeDamping, damping[1], 1e-6);
    EXPECT_NEAR (e.strings[0].nutDamping, damping[2], 1e-6);
    EXPECT_EQ (e.strings[0].bridgeGain, 0.995f);
    EXPECT_EQ (e.strings[0].nutGain, 0.995f);

    // The new string's junction starts from its own seed, stuck.
    EXPECT_EQ (e.strings[1].friction.rngState, 32220u);
    EXPECT_EQ (e.strings[1].friction.stuck, 1);
    EXPECT_EQ (e.strings[1].friction.breakawaySpread, 0.25f);

    player.render (480);
    player.noteOn (52, 100); // back down
    EXPECT_EQ (e.activeString, 0);
    // Returning to string 0 reseeds its junction to 24301 and releases string 1.
    EXPECT_EQ (e.strings[0].friction.rngState, 24301u);
    EXPECT_EQ (e.releaseLevel[1], 1.0f);
    EXPECT_EQ (e.releaseLevel[0], 0.0f);
}

TEST (Strings, TheBoundaryLiesAtNinetyEightPointFivePercentOfTheUpperOpenPitch)
{
    Player player (48000.0);
    auto& e = player.e();
    // Exactly 0.985 × the upper open pitch already selects string 1, while the next float below
    // selects string 0, so the test is greater-or-equal.
    const float boundary = 0.985f * e.openPitch[1];

    e.setTargetPitch (boundary, false);
    EXPECT_EQ (e.activeString, 1);
    e.setTargetPitch (std::nextafter (boundary, 0.0f), false);
    EXPECT_EQ (e.activeString, 0);
}

// ---- controllers, pressure and bend ----------------------------------------------------

TEST (Controllers, EachSourceSetsItsPressureTarget)
{
    // Rows: source, velocity byte, CC1, CC2, CC11 and channel pressure
    // bytes, expected target.
    for (const auto& row : performanceOracle().rows ("pressure"))
    {
        ParamSnapshot p = plainSettings();
        p.breath = static_cast<int> (row[0]);
        Player player (48000.0, p);
        player.controller (1, static_cast<int> (row[2]));
        player.controller (2, static_cast<int> (row[3]));
        player.controller (11, static_cast<int> (row[4]));
        player.send ({ 0xD0, static_cast<int> (row[5]) });
        // Controllers alone set no pressure and make nothing sound before a note arrives.
        EXPECT_EQ (player.e().pressureTarget, 0.0f); // no note yet
        EXPECT_FALSE (player.e().sounding);

        player.noteOn (57, static_cast<int> (row[1]));
        EXPECT_NEAR (player.e().pressureTarget, row[6], 1e-6) << "source " << row[0];
        // The engine sounds exactly when the expected target is above zero.
        EXPECT_EQ (player.e().sounding, row[6] > 0.0);
    }
}

TEST (Controllers, ValuesFollowWhileANoteIsHeldAndStayInRange)
{
    ParamSnapshot p = plainSettings();
    p.breath = 2;
    Player player (48000.0, p);
    player.controller (2, 127);
    player.noteOn (57, 100);
    // Controller 2 is the source here; at 127 it gives a target of 0.66, and at 0 the target
    // follows straight down to 0.
    EXPECT_NEAR (player.e().pressureTarget, 0.66f, 1e-6f);
    player.controller (2, 0);
    EXPECT_EQ (player.e().pressureTarget, 0.0f);

    // Data bytes above 127 clamp to 1, both for controller 2 (slot 2) and for channel pressure
    // (slot 4); setController clamps negative values to 0.
    player.send ({ 0xB0, 2, 0xFF }); // malformed data byte
    EXPECT_EQ (player.e().controllers[2], 1.0f);
    player.send ({ 0xD0, 0xFF });
    EXPECT_EQ (player.e().controllers[4], 1.0f);
    player.e().setController (3, -2.0f);
    EXPECT_EQ (player.e().controllers[3], 0.0f);

    // Other controller numbers leave everything alone.
    const float before[5] = { player.e().controllers[0], player.e().controllers[1], player.e().controllers[2],
                              player.e().controllers[3], player.e().controllers[4] };
    // Controllers 7 and 64 map to none of the five slots.
    player.controller (7, 10);
    player.controller (64, 127);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (player.e().controllers[i], before[i]);
}

TEST (Controllers, PitchBendCoversMinusOneToJustBelowOne)
{
    // Rows give the LSB, the MSB and the expected bend, compared exactly, with a fresh player for
    // each row.
    for (const auto& row : performanceOracle().rows ("bend"))
    {
        Player player (48000.0);
        player.send ({ 0xE0, static_cast<int> (row[0]), static_cast<int> (row[1]) });
        EXPECT_EQ (player.e().bend, static_cast<float> (row[2])) << row[0] << " " << row[1];
    }
}

TEST (Controllers, AllNotesOffAndAllSoundOffLiftTheBowAndClearTheHeldSet)
{
    // Both controller numbers are checked; note 100 also sits in the stack, so the clear must
    // empty unplayable entries too.
    for (int number : { 120, 123 })
    {
        Player player (48000.0);
        player.noteOn (57, 100);
        player.noteOn (100, 100);
        player.render (480);
        const int32_t count = player.held.getChangeCount();

        player.controller (number, 0);
        EXPECT_EQ (player.e().noteCount, 0);
        EXPECT_FALSE (player.e().bowing);
        EXPECT_EQ (player.e().pressureTarget, 0.0f);
        EXPECT_TRUE (player.e().sounding); // dies away through the release
        EXPECT_EQ (player.held.bits[0].load(), 0u);
        EXPECT_EQ (player.held.bits[1].load(), 0u);
        // Both words are cleared in a single held change.
        EXPECT_EQ (player.held.getChangeCount(), count + 1);
    }
}

} // namespace morvint::test
