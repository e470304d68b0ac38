/*
 * Checks the room reverb and its delay lines, partly against reference rows from coreOracle and
 * partly against properties that need no reference. A RoomReverb built at a rate has eight lines
 * and four diffusers. setRoom maps a room value onto damping, per-line delays and decay gains.
 * process takes a left and a right input and returns the wet pair. ReverbLine::read is tested on
 * its own for clamping, interpolation and for giving the same result whatever it read before.
 * clear is expected to empty the audio state without moving write positions or changing the
 * mapping.
 */
#include "EngineOracles.h"
#include "RoomReverb.h"

#include <gtest/gtest.h>

#include <cmath>

namespace morvint::test
{

namespace
{

TEST (RoomReverb, BufferSizesFollowTheRate)
{
    // Each rv_sizes row holds the rate, then eight line lengths in columns 1 to 8, four diffuser
    // delays in 9 to 12 and four diffuser buffer sizes in 13 to 16.
    for (const auto& r : coreOracle().rows ("rv_sizes"))
    {
        const float rate = static_cast<float> (r[0]);
        const RoomReverb rv (rate);
        ASSERT_EQ (rv.lines.size(), 8u);
        EXPECT_GE (rv.lines.capacity(), 8u);
        for (int i = 0; i < 8; ++i)
        {
            EXPECT_EQ (rv.lines[static_cast<size_t> (i)].buffer.size(), static_cast<size_t> (r[1 + i]))
                << rate << " line " << i;
            EXPECT_EQ (rv.lines[static_cast<size_t> (i)].writeIndex, 0u);
        }
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ (rv.diffusers[k].delay, static_cast<int64_t> (r[9 + k])) << rate << " diffuser " << k;
            EXPECT_EQ (rv.diffusers[k].buffer.size(), static_cast<size_t> (r[13 + k])) << rate << " diffuser " << k;
        }
        EXPECT_EQ (rv.rate, rate);
    }
}

TEST (RoomReverb, RoomMapping)
{
    // rv_room rows give rate and room in columns 0 and 1, damping in 4, eight delays from 5 and
    // eight gains from 13; columns 2 and 3 are not read here.
    for (const auto& r : coreOracle().rows ("rv_room"))
    {
        RoomReverb rv (static_cast<float> (r[0]));
        rv.setRoom (static_cast<float> (r[1]));
        const std::string what = "rate " + std::to_string (r[0]) + " room " + std::to_string (r[1]);
        expectClose (rv.damping, r[4], what + " damping");
        for (int i = 0; i < 8; ++i)
        {
            expectClose (rv.delay[i], r[5 + i], what + " delay " + std::to_string (i));
            expectClose (rv.decayGain[i], r[13 + i], what + " gain " + std::to_string (i));
        }
    }
}

TEST (RoomReverb, ImpulseResponseMatchesReference)
{
    RoomReverb rv (8000.0f);
    rv.setRoom (0.45f);
    const auto rows = coreOracle().rows ("rv_impulse");
    size_t next = 0;
    for (int step = 0; step < 1200 && next < rows.size(); ++step)
    {
        // A unit impulse goes into the left at step 0 and a half impulse into the right at step 7.
        // The rows list only some steps, so each row is checked when the step reaches its column
        // 0.
        const auto wet = rv.process (step == 0 ? 1.0f : 0.0f, step == 7 ? 0.5f : 0.0f);
        if (static_cast<int> (rows[next][0]) == step)
        {
            EXPECT_NEAR (wet.first, rows[next][1], 1.0e-6 + 1.0e-4 * std::fabs (rows[next][1])) << "step " << step;
            EXPECT_NEAR (wet.second, rows[next][2], 1.0e-6 + 1.0e-4 * std::fabs (rows[next][2])) << "step " << step;
            ++next;
        }
    }
    // Every reference row must have been reached within the 1200 steps.
    EXPECT_EQ (next, rows.size());
}

TEST (RoomReverb, EqualInputsGiveDifferentSides)
{
    RoomReverb rv (48000.0f);
    rv.setRoom (0.45f);
    double difference = 0.0;
    for (int i = 0; i < 20000; ++i)
    {
        // A short sine burst, fed identically to both sides, must still leave the two outputs
        // differing by more than 1 in summed absolute difference.
        const float x = i < 100 ? std::sin (0.3f * static_cast<float> (i)) : 0.0f;
        const auto wet = rv.process (x, x);
        difference += std::fabs (wet.first - wet.second);
    }
    EXPECT_GT (difference, 1.0);
}

TEST (ReverbLine, ReadClampsTheDelayIntoTheBuffer)
{
    ReverbLine line;
    line.buffer.assign (40, 0.0f);
    for (int i = 0; i < 40; ++i)
        line.buffer[static_cast<size_t> (i)] =
            std::cos (0.7f * static_cast<float> (i)) + 0.01f * static_cast<float> (i * i);

    // With 40 samples, delays below 2 read as 2 and delays above 37 (size minus 3) read as 37,
    // while 36.5 still interpolates. Write positions 0 and 39 put the read window across the wrap.
    for (size_t w : { 0u, 5u, 39u })
    {
        line.writeIndex = w;
        EXPECT_EQ (line.read (0.0f), line.read (2.0f)) << w;
        EXPECT_EQ (line.read (1.99f), line.read (2.0f)) << w;
        EXPECT_EQ (line.read (-50.0f), line.read (2.0f)) << w;
        EXPECT_EQ (line.read (37.5f), line.read (37.0f)) << w;
        EXPECT_EQ (line.read (1.0e6f), line.read (37.0f)) << w;
        EXPECT_NE (line.read (36.5f), line.read (37.0f)) << w;
    }
}

// read keeps the split of the last delay; a new delay or a buffer of
// another size must read as a line that never read before.
TEST (ReverbLine, RepeatedAndChangedDelaysReadLikeAFreshLine)
{
    const auto fill = [] (ReverbLine& line, size_t size) {
        line.buffer.assign (size, 0.0f);
        for (size_t i = 0; i < size; ++i)
            line.buffer[i] = std::sin (0.3f * static_cast<float> (i)) + 0.001f * static_cast<float> (i);
    };

    ReverbLine line;
    for (size_t size : { 64u, 40u, 64u })
    {
        fill (line, size);
        // Each delay is read twice in a row before it changes, and 37.5 comes back after others.
        // The write positions include both ends of the buffer.
        for (float delay : { 37.5f, 37.5f, 50.25f, 50.25f, 2.5f, 37.5f })
            for (size_t w : { size_t { 0 }, size_t { 1 }, size_t { 30 }, size - 1 })
            {
                line.writeIndex = w;
                ReverbLine fresh;
                fill (fresh, size);
                fresh.writeIndex = w;
                EXPECT_EQ (line.read (delay), fresh.read (delay)) << size << " " << delay << " " << w;
            }
    }
}

TEST (ReverbLine, InterpolatesBetweenWrittenSamples)
{
    // Catmull-Rom reproduces data that is linear in the sample age.
    ReverbLine line;
    line.buffer.assign (64, 0.0f);
    line.writeIndex = 11;
    // Age 1 is the sample just behind writeIndex; for example age 12 gives index (11 - 12 + 64) %
    // 64 = 63. Since every value is 0.5 * age - 3, read (10.25) must give 2.125.
    for (int age = 1; age <= 64; ++age)
    {
        const int index = (11 - age + 64) % 64;
        line.buffer[static_cast<size_t> (index)] = 0.5f * static_cast<float> (age) - 3.0f;
    }
    for (float d : { 2.0f, 2.5f, 10.25f, 33.0f, 60.9f })
        EXPECT_NEAR (line.read (d), 0.5f * d - 3.0f, 1.0e-5f) << d;
}

TEST (RoomReverb, ClearingSilencesButKeepsPositionsAndMapping)
{
    RoomReverb rv (44100.0f);
    rv.setRoom (0.7f);
    for (int i = 0; i < 5000; ++i)
        rv.process (std::sin (0.01f * static_cast<float> (i)), 0.3f);

    // Positions and mapping are saved before clear so they can be compared after it.
    size_t lineIndex[8], diffuserIndex[4];
    for (int i = 0; i < 8; ++i)
        lineIndex[i] = rv.lines[static_cast<size_t> (i)].writeIndex;
    for (int k = 0; k < 4; ++k)
        diffuserIndex[k] = rv.diffusers[k].writeIndex;
    const float delay0 = rv.delay[0], gain7 = rv.decayGain[7], damping = rv.damping;

    rv.clear();

    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (rv.lines[static_cast<size_t> (i)].writeIndex, lineIndex[i]);
        EXPECT_EQ (rv.dampingState[i], 0.0f);
    }
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (rv.diffusers[k].writeIndex, diffuserIndex[k]);
    EXPECT_EQ (rv.delay[0], delay0);
    EXPECT_EQ (rv.decayGain[7], gain7);
    EXPECT_EQ (rv.damping, damping);

    // Silence after clear must give exact zeros for 10000 steps, so no sample may be left in any
    // line or diffuser.
    for (int i = 0; i < 10000; ++i)
    {
        const auto wet = rv.process (0.0f, 0.0f);
        ASSERT_EQ (wet.first, 0.0f) << i;
        ASSERT_EQ (wet.second, 0.0f) << i;
    }
}

TEST (RoomReverb, TailDecaysToExactZeros)
{
    RoomReverb rv (8000.0f);
    // With room 0 and one impulse of opposite signs followed by 80000 silent steps, the tail must
    // end at exactly 0.0f in every damping state and diffuser sample, not merely become small.
    rv.setRoom (0.0f);
    rv.process (1.0f, -1.0f);
    for (int i = 0; i < 80000; ++i)
        rv.process (0.0f, 0.0f);

    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (rv.dampingState[i], 0.0f) << i;
    for (const auto& diffuser : rv.diffusers)
        for (float v : diffuser.buffer)
            ASSERT_EQ (v, 0.0f);
    const auto wet = rv.process (0.0f, 0.0f);
    EXPECT_EQ (wet.first, 0.0f);
    EXPECT_EQ (wet.second, 0.0f);
}

} // namespace

} // namespace morvint::test
