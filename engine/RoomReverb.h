#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace morvint
{

// One feedback line of the room, read with Catmull-Rom interpolation.
struct ReverbLine
{
    std::vector<float> buffer;
    size_t writeIndex = 0;

    // Content `delay` samples back, the delay clamped to [2, size - 3].
    float read (float delay) const;
};

// Allpass diffuser with coefficient 0.6.
struct Diffuser
{
    std::vector<float> buffer;
    size_t writeIndex = 0;
    int64_t delay = 0;

    float process (float input);
};

// Stereo room: two diffusers per side into eight lines mixed by a
// Householder reflection, each line damped and decayed.
struct RoomReverb
{
    std::vector<ReverbLine> lines;
    float dampingState[8] = {};
    float decayGain[8] = {};
    float delay[8] = {};
    float damping = 0.0f;
    Diffuser diffusers[4];
    float rate = 0.0f;

    // Sizes every buffer for the rate (Hz) and the largest room.
    explicit RoomReverb (float rate);

    // Delays, decay gains and damping for a room size 0..1.
    void setRoom (float room);

    // One step; returns the wet (left, right) pair.
    std::pair<float, float> process (float inLeft, float inRight);

    // Zeroes lines, diffusers and damping states; positions and mapping stay.
    void clear();
};

} // namespace morvint
