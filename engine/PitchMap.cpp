/*
 * Builds the note map: a 32-note range placed around Sa, one slot with its frequency for each
 * scale note of the chosen thaat, and for every MIDI note in the range the slot it plays or -1 for
 * silence. The six-argument build resets slots, counts and the whole table first, so nothing from
 * an earlier map survives; the snapshot overload only turns parameters into those arguments.
 */
#include "PitchMap.h"

#include "ParamSnapshot.h"

#include <cmath>

namespace morvint
{

PitchMap::PitchMap()
{
    for (auto& slot : noteToSlot)
        slot = -1;
}

void PitchMap::build (double a4, int sa, int thaat, bool just, bool snap, bool low)
{
    // Reduces any sa, negative too, into 0..11: sa = -1 gives pc 11, so Sa is B and saNote is 48 +
    // 11 = 59.
    const int pc = ((sa % 12) + 12) % 12;
    // Sa sits between G3 and F#4.
    const int saNote = pc < 7 ? 60 + pc : 48 + pc;

    lowNote = low ? saNote - 17 : saNote - 12;
    highNote = low ? saNote + 14 : saNote + 19;

    const bool* row = thaatRows[(thaat >= 0 && thaat <= 11) ? thaat : 0];

    for (auto& slot : slots)
        slot = PitchSlot {};
    slotCount = 0;
    for (auto& entry : noteToSlot)
        entry = -1;

    // Both ranges span 32 notes, so this holds every note's slot, or -1, for the snap pass.
    int slotOf[32];

    for (int n = lowNote; n <= highNote; ++n)
    {
        const int d = (((n - pc) % 12) + 12) % 12;
        int index = -1;

        if (row[d])
        {
            // Just: every Sa is equal-tempered to A4, the other notes are
            // just above their own Sa.
            const double hz = just ? a4 * std::pow (2.0, ((n - d) - 69) / 12.0) * justRatios[d]
                                   : a4 * std::pow (2.0, (n - 69) / 12.0);
            index = slotCount;
            slots[slotCount++] = PitchSlot { n, hz };
        }

        slotOf[n - lowNote] = index;
    }

    const auto remembered = [&] (int n) { return slotOf[n - lowNote]; };

    for (int n = lowNote; n <= highNote; ++n)
    {
        int index = remembered (n);

        if (index < 0 && snap)
        {
            // Nearest scale note; the lower one wins a tie.
            for (int k = 1; k <= 11 && index < 0; ++k)
            {
                // Looks down before up at each distance.
                if (n - k >= lowNote && remembered (n - k) >= 0)
                    index = remembered (n - k);
                else if (n + k <= highNote && remembered (n + k) >= 0)
                    index = remembered (n + k);
            }
        }

        if (n >= 0 && n <= 127)
            noteToSlot[n] = index;
    }
}

void PitchMap::build (const ParamSnapshot& snapshot)
{
    build (static_cast<double> (snapshot.a4), snapshot.sa, snapshot.thaat, snapshot.intonation == 0,
           snapshot.offNotes == 0, snapshot.size == 1);
}

} // namespace morvint
