/*
 * Exercises PitchMap::build against reference data, taking arguments in the order a4, sa, thaat,
 * just, snap, low. A default map has no slots and maps every note to -1. Each reference case is
 * rebuilt into one reused map, and the test checks the 32-note range, each slot's note and
 * frequency, zeroed unused slots and the note-to-slot table. A sweep over every sa, thaat and low
 * setting, with snap on, checks that each note in range reaches a slot no more than a semitone
 * away.
 */
#include "EngineOracles.h"
#include "PitchMap.h"

#include <gtest/gtest.h>

namespace morvint::test
{

namespace
{

// A map that was never built has zero slots and every note set to -1.
TEST (PitchMap, UnbuiltMapPlaysNothing)
{
    const PitchMap map;
    EXPECT_EQ (map.slotCount, 0);
    for (int n = 0; n < 128; ++n)
        EXPECT_EQ (map.noteToSlot[n], -1) << n;
}

// Every case is built into one reused map, so a build that leaves anything
// of the previous map behind shows up as a mismatch.
TEST (PitchMap, MatchesReferenceMaps)
{
    const auto cases = coreOracle().rows ("pm_case");
    const auto slotRows = coreOracle().rows ("pm_slots");
    const auto tables = coreOracle().rows ("pm_table");
    ASSERT_EQ (cases.size(), slotRows.size());
    ASSERT_EQ (cases.size(), tables.size());

    PitchMap map;
    map.build (466.0, 11, 10, false, true, true); // dirty start: 32 slots

    for (size_t c = 0; c < cases.size(); ++c)
    {
        const auto& k = cases[c];
        const double a4 = k[1];
        const int sa = static_cast<int> (k[2]);
        const int thaat = static_cast<int> (k[3]);
        const bool just = k[4] != 0.0, snap = k[5] != 0.0, low = k[6] != 0.0;
        SCOPED_TRACE (::testing::Message() << "a4 " << a4 << " sa " << sa << " thaat " << thaat << " just " << just
                                           << " snap " << snap << " low " << low);

        map.build (a4, sa, thaat, just, snap, low);

        EXPECT_EQ (map.lowNote, static_cast<int> (k[7]));
        EXPECT_EQ (map.highNote, static_cast<int> (k[8]));
        // Every build spans exactly 32 notes.
        EXPECT_EQ (map.highNote, map.lowNote + 31);
        ASSERT_EQ (map.slotCount, static_cast<int> (k[9]));

        const auto& slots = slotRows[c];
        // The slot row has one leading column, then a note and frequency pair per slot; 12 slots,
        // for example, make 25 values.
        ASSERT_EQ (slots.size(), 1 + 2 * static_cast<size_t> (map.slotCount));
        for (int s = 0; s < map.slotCount; ++s)
        {
            EXPECT_EQ (map.slots[s].note, static_cast<int> (slots[1 + 2 * s])) << "slot " << s;
            EXPECT_NEAR (map.slots[s].hz, slots[2 + 2 * s], 1.0e-12 * slots[2 + 2 * s]) << "slot " << s;
        }
        // Slots beyond slotCount must read zero, which catches data left over from the previous
        // build.
        for (int s = map.slotCount; s < 32; ++s)
        {
            EXPECT_EQ (map.slots[s].note, 0) << "unused slot " << s;
            EXPECT_EQ (map.slots[s].hz, 0.0) << "unused slot " << s;
        }

        const auto& table = tables[c];
        ASSERT_EQ (table.size(), 129u);
        for (int n = 0; n < 128; ++n)
            EXPECT_EQ (map.noteToSlot[n], static_cast<int> (table[1 + n])) << "note " << n;
    }
}

TEST (PitchMap, SnapPlaysEveryNoteOfTheRangeWithinASemitone)
{
    for (int thaat = 0; thaat < 12; ++thaat)
        for (int sa = 0; sa < 12; ++sa)
            for (bool low : { false, true })
            {
                PitchMap map;
                // Just intonation with snap at 440 Hz, built 288 times in all: 12 thaats × 12 sa
                // values × 2 low settings.
                map.build (440.0, sa, thaat, true, true, low);
                for (int n = map.lowNote; n <= map.highNote; ++n)
                {
                    const int slot = map.noteToSlot[n];
                    ASSERT_GE (slot, 0) << "thaat " << thaat << " sa " << sa << " note " << n;
                    // The slot a note reaches lies within one semitone of it.
                    EXPECT_LE (std::abs (map.slots[slot].note - n), 1) << "thaat " << thaat << " note " << n;
                }
            }
}

} // namespace

} // namespace morvint::test
