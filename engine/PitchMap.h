#pragma once

#include <cstdint>

namespace morvint
{

struct ParamSnapshot;

// One playable pitch.
struct PitchSlot
{
    int32_t note = 0;
    double hz = 0.0;
};

// Degrees (semitones above Sa) that each thaat holds, by thaat index.
// Shared by the pitch map and the tarab tuning.
inline constexpr bool thaatRows[12][12] = {
    //  0  1  2  3  4  5  6  7  8  9 10 11
    { 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1 }, // Bilawal
    { 1, 0, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1 }, // Kalyan
    { 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 1, 0 }, // Khamaj
    { 1, 1, 0, 0, 1, 1, 0, 1, 1, 0, 0, 1 }, // Bhairav
    { 1, 1, 0, 0, 1, 0, 1, 1, 1, 0, 0, 1 }, // Poorvi
    { 1, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 1 }, // Marwa
    { 1, 0, 1, 1, 0, 1, 0, 1, 0, 1, 1, 0 }, // Kafi
    { 1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0 }, // Asavari
    { 1, 1, 0, 1, 0, 1, 0, 1, 1, 0, 1, 0 }, // Bhairavi
    { 1, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1 }, // Todi
    { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 }, // Chromatic
    { 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0 }, // Pentatonic
};

inline constexpr int chromaticThaat = 10;

// Just ratio of each degree above Sa.
inline constexpr double justRatios[12] = {
    1.0,         16.0 / 15.0, 9.0 / 8.0, 6.0 / 5.0, 5.0 / 4.0, 4.0 / 3.0,
    45.0 / 32.0, 3.0 / 2.0,   8.0 / 5.0, 5.0 / 3.0, 9.0 / 5.0, 15.0 / 8.0,
};

// The 32-note playable range anchored on Sa, its scale notes and the table
// that sends every MIDI note to one of them or to silence.
struct PitchMap
{
    PitchSlot slots[32] = {};
    int32_t slotCount = 0;
    int32_t noteToSlot[128];
    int32_t lowNote = 0;
    int32_t highNote = 0;

    // An unbuilt map plays nothing.
    PitchMap();

    // Rebuilds the whole map from its six arguments; nothing else is read.
    // a4 in Hz; sa pitch class (any integer, reduced modulo 12); thaat row
    // (outside 0..11 means Bilawal); just or equal temperament; snap or mute
    // for off-scale notes; low for the Low Esraj range.
    void build (double a4, int sa, int thaat, bool just, bool snap, bool low);

    // The same from a parameter snapshot: what the engine plays, and what
    // the on-screen keyboard shows.
    void build (const ParamSnapshot& snapshot);
};

} // namespace morvint
