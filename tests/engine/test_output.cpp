// The host-rate output: decimator, DC blocker, gain, stereo and reverb,
// soft clip, oversampling, robustness, determinism and no allocation.

#include "OutputChain.h"
#include "RenderSupport.h"

#include <atomic>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <random>
#include <vector>

// Every allocation of this test program is counted, so a test can show that
// rendering and MIDI handling allocate nothing.
namespace
{
// Raised by the replacement operator new below; tests read it before and after a call and require
// the difference to be zero.
std::atomic<long> allocationCount { 0 };
}

// Replaces the global allocator for the whole test program, gtest included, so any allocation on
// the audio path shows up in allocationCount. A request for zero bytes asks malloc for one, so
// each call still returns a distinct non-null pointer. A failed malloc throws as operator new
// must; array allocations reach here through the default operator new[].
void* operator new (std::size_t size)
{
    ++allocationCount;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// Kept out of line so the compiler does not pair inlined free() calls with
// operator new and warn about a mismatch.
[[gnu::noinline]] void operator delete (void* p) noexcept
{
    // The memory always comes from malloc in the operator new above, so free is the matching
    // release.
    std::free (p);
}
// The sized form is also replaced, so sized deletes release malloc memory too rather than reaching
// the library's own deallocator.
[[gnu::noinline]] void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}

namespace morvint::test
{

namespace
{

// One MIDI message at a sample position.
struct Event
{
    // Absolute sample index in the whole render, not an offset within a block.
    int position;
    std::vector<uint8_t> bytes;
};

// A performance: notes, legato, a string crossing, controllers and bend.
std::vector<Event> performance()
{
    // Positions must be in ascending order, because renderInBlocks walks them with one cursor. The
    // note off and note on at 30001 share a position and are handled in list order, with no
    // samples rendered between them.
    return {
        { 0, { 0x90, 50, 100 } },    { 9000, { 0xB0, 1, 90 } },   { 15000, { 0x90, 52, 70 } },
        { 22050, { 0xE0, 0, 80 } },  { 30001, { 0x80, 50, 0 } },  { 30001, { 0x90, 62, 127 } },
        { 41000, { 0xD0, 50 } },     { 47000, { 0x80, 52, 0 } },  { 52000, { 0x80, 62, 0 } },
        { 60000, { 0x90, 57, 30 } }, { 70000, { 0xB0, 123, 0 } },
    };
}

// Renders the events in blocks of `blockSize` the way block processing
// does: parameters at every block start, rendering up to each event.
std::vector<float> renderInBlocks (EsrajEngine& e, HeldNotes& held, const ParamSnapshot& p,
                                   const std::vector<Event>& events, int total, int blockSize,
                                   std::vector<float>* right = nullptr)
{
    // Both channels are sized for the whole render up front; the right one is handed back only
    // when the caller asks for it.
    std::vector<float> l (static_cast<size_t> (total)), r (static_cast<size_t> (total));
    size_t next = 0;
    // The last block is cut short by the min below, so total need not be a multiple of blockSize.
    for (int start = 0; start < total; start += blockSize)
    {
        const int end = std::min (total, start + blockSize);
        // Parameters are applied at every block start, as a host would, so repeated identical
        // snapshots must not change the output.
        e.setParameters (p);
        int done = start;
        // Handles every event that falls before this block's end; rendering stops exactly at each
        // event's position, so the audio does not depend on where block edges fall.
        while (next < events.size() && events[next].position < end)
        {
            // With blocks of 512, the event at 30001 lands in the block 29696 to 30208: samples
            // 29696 to 30000 are rendered, then the note off is handled. The following note on
            // finds pos equal to done and is handled with no render in between.
            const int pos = std::max (events[next].position, start);
            if (pos > done)
            {
                e.render (l.data() + done, r.data() + done, pos - done);
                done = pos;
            }
            e.handleMidiEvent (events[next].bytes.data(), static_cast<int> (events[next].bytes.size()), held);
            ++next;
        }
        // Renders whatever remains of the block after its last event, or the whole block when it
        // had none.
        if (done < end)
            e.render (l.data() + done, r.data() + done, end - done);
    }
    if (right != nullptr)
        *right = std::move (r);
    return l;
}

// Compares raw bytes rather than float values: +0 and -0 count as different, and identical NaN bit
// patterns count as equal. This is the strictness the determinism tests need.
bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

} // namespace

// ---- soft clip and DC blocker -----------------------------------------------------

TEST (SoftClip, MatchesTheCurveAndNeverLeavesTheUnitRange)
{
    // Each softclip row holds an input and its exact expected output; the test needs an exact
    // float match, not closeness.
    for (const auto& row : performanceOracle().rows ("softclip"))
        EXPECT_EQ (morvint::softClip (static_cast<float> (row[0])), static_cast<float> (row[1])) << "input " << row[0];

    // Inputs so large that the curve's argument overflows still give the
    // limit, and infinities land on it as well.
    const float big = std::numeric_limits<float>::max();
    // Both signs are checked, so the curve is required to be odd at its limits.
    for (float v : { 1e37f, 1e38f, big, std::numeric_limits<float>::infinity() })
    {
        EXPECT_EQ (morvint::softClip (v), 1.0f) << v;
        EXPECT_EQ (morvint::softClip (-v), -1.0f) << v;
    }

    // Monotonic, continuous at the knee, within [-1, 1].
    float previous = morvint::softClip (-1000.0f);
    // The step grows with the input: 0.01 while |v| is at most 1, and 1% of |v| beyond that, so at
    // v = 500 it is 5. This keeps the sweep short while staying dense near zero.
    for (float v = -1000.0f; v <= 1000.0f; v += 0.01f * std::max (1.0f, std::fabs (v)))
    {
        const float y = morvint::softClip (v);
        EXPECT_LE (std::fabs (y), 1.0f);
        // Non-decreasing is enough; flat stretches near the limits are allowed.
        EXPECT_GE (y, previous);
        previous = y;
    }
    // Just past 0.8 the output still equals the input to within 1e-6, so the curve leaves the
    // straight line without a jump.
    EXPECT_NEAR (morvint::softClip (0.8001f), 0.8001f, 1e-6f);
}

TEST (DcBlocker, PassesAStepAndLetsItDecayWithPole09995)
{
    // The dcstep row holds the expected outputs at samples 0, 1, 10, 1000 and 2000 of a unit step,
    // in that order.
    const auto& expected = performanceOracle().row ("dcstep");
    morvint::DcBlocker blocker;
    std::vector<float> out;
    for (int i = 0; i <= 2000; ++i)
        out.push_back (blocker.process (1.0f));

    // Exact equality: the blocker's arithmetic has to reproduce the reference bit for bit.
    EXPECT_EQ (out[0], static_cast<float> (expected[0]));
    EXPECT_EQ (out[1], static_cast<float> (expected[1]));
    EXPECT_EQ (out[10], static_cast<float> (expected[2]));
    EXPECT_EQ (out[1000], static_cast<float> (expected[3]));
    EXPECT_EQ (out[2000], static_cast<float> (expected[4]));
}

// ---- decimator ----------------------------------------------------------------------

TEST (Decimator, ImpulsesComeOutAsTheTapsAndDcPassesAtUnity)
{
    // Only the engine's decimator is used; copies are taken so the engine itself is never
    // advanced.
    Player player (48000.0);
    const auto& taps = player.e().decimator.taps;

    // An impulse in the first or the second sample of a pair walks through
    // the odd or the even taps, one pair per output; the centre tap arrives
    // 31 oversampled samples after it went in.
    for (int which = 0; which < 2; ++which)
    {
        // A fresh copy for each run, so the second impulse does not see what the first left in the
        // ring.
        morvint::HalfbandDecimator dec = player.e().decimator;
        for (int m = 0; m < 40; ++m)
        {
            const float y = dec.process (m == 0 && which == 0 ? 1.0f : 0.0f, m == 0 && which == 1 ? 1.0f : 0.0f);
            // For which = 0, pair 0 gives tap 61, pair 1 gives tap 59, and pair 30 gives tap 1;
            // from pair 31 the index is negative and the output must be exactly zero. For which =
            // 1 the even taps 62 down to 0 come out. Tap 31 appears at pair 15 for an impulse at
            // oversampled sample 0, which is 31 samples later.
            const int tap = 61 + which - 2 * m;
            EXPECT_EQ (y, tap >= 0 ? taps[tap] : 0.0f) << "pair " << m << " sample " << which;
        }
    }

    morvint::HalfbandDecimator dec = player.e().decimator;
    // After 200 constant pairs the ring holds only ones, so the output equals the sum of all taps,
    // which must be 1.
    float y = 0.0f;
    for (int m = 0; m < 200; ++m)
        y = dec.process (1.0f, 1.0f);
    EXPECT_NEAR (y, 1.0f, 1e-6f);

    // A tone at a quarter of the host rate's Nyquist passes, one near the
    // oversampled Nyquist is gone.
    constexpr double twoPi = 6.283185307179586;
    // cyclesPerSample is per oversampled sample, and a and b are consecutive oversampled values.
    // The first 100 outputs are skipped so the ring is full of tone before energy is summed. The
    // RMS times the square root of 2 gives the output sine's amplitude, which is the gain for a
    // unit input.
    auto gain = [&] (double cyclesPerSample) {
        morvint::HalfbandDecimator d = player.e().decimator;
        double energy = 0.0;
        for (int m = 0; m < 400; ++m)
        {
            const float a = static_cast<float> (std::sin (twoPi * cyclesPerSample * (2 * m)));
            const float b = static_cast<float> (std::sin (twoPi * cyclesPerSample * (2 * m + 1)));
            const float out = d.process (a, b);
            if (m >= 100)
                energy += static_cast<double> (out) * out;
        }
        // The 300 outputs are 600 oversampled samples: 30 cycles at 0.05 and 270 at 0.45. Both are
        // whole cycles, so the RMS carries no partial-cycle error.
        return static_cast<float> (std::sqrt (2.0 * energy / 300.0)); // 300 outputs hold whole cycles
    };
    // 0.05 cycles per oversampled sample is 0.1 cycles per host sample, well inside the passband.
    EXPECT_NEAR (gain (0.05), 1.0f, 1e-3f);
    // 0.45 is 90% of the oversampled Nyquist; it must come out below -80 dB.
    EXPECT_LT (gain (0.45), 1e-4f);
}

// processBlock must give the same bits and leave the same ring and position as calling process
// once per pair.
TEST (Decimator, ABlockGivesTheSamplesAndRingOfOnePairAtATime)
{
    Player player (48000.0);
    std::mt19937 random (99);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);

    // Odd and tiny counts and the full decimatorBlock are covered, so any split of the block loop
    // is exercised.
    for (int count : { 1, 2, 7, 31, 63, morvint::decimatorBlock })
        for (int lead : { 0, 5, 40 }) // different ring positions at the start
        {
            morvint::HalfbandDecimator one = player.e().decimator;
            for (int i = 0; i < lead; ++i)
                one.process (sample (random), sample (random));
            // The block path starts from the single-step path's exact state after the lead.
            morvint::HalfbandDecimator block = one;

            std::vector<float> in (static_cast<size_t> (2 * count));
            for (float& v : in)
                v = sample (random);
            std::vector<float> expected (static_cast<size_t> (count)), out (static_cast<size_t> (count));
            for (int i = 0; i < count; ++i)
                expected[static_cast<size_t> (i)] =
                    one.process (in[static_cast<size_t> (2 * i)], in[static_cast<size_t> (2 * i + 1)]);
            // The input is interleaved: pair i is in[2i] and in[2i+1], matching the arguments of
            // process.
            block.processBlock (in.data(), count, out.data());

            EXPECT_TRUE (sameBits (out, expected)) << count << " pairs after " << lead;
            EXPECT_EQ (block.position, one.position);
            // The whole ring is compared byte for byte, not just the outputs.
            EXPECT_EQ (std::memcmp (block.ring, one.ring, sizeof one.ring), 0) << count << " pairs after " << lead;
        }
}

// ---- rates -------------------------------------------------------------------------

TEST (Oversampling, TwoVoiceTicksPerSampleBelow80kHzAndOneFromThere)
{
    // Each voice tick draws seven noise values while no bow change runs, so
    // the noise state counts the ticks.
    std::map<int, uint32_t> stateAfter;
    // Each noisestate row maps a draw count to the expected noise state after that many draws from
    // the initial seed.
    for (const auto& row : performanceOracle().rows ("noisestate"))
        stateAfter[static_cast<int> (row[0])] = static_cast<uint32_t> (row[1]);

    // The boundary sits between 79999 and 80000 Hz: the first still runs two voice ticks per host
    // sample, the second only one.
    const struct
    {
        double rate;
        int ticksPerSample;
    } cases[] = { { 22050.0, 2 }, { 44100.0, 2 }, { 79999.0, 2 }, { 80000.0, 1 }, { 96000.0, 1 }, { 192000.0, 1 } };

    for (const auto& c : cases)
    {
        Player player (c.rate);
        player.render (100);
        // For 44100 Hz: 100 samples times 2 ticks times 7 draws is 1400. At 96000 it is 700. at()
        // throws if the oracle lacks that count, so a missing row fails the test.
        EXPECT_EQ (player.e().noiseState, stateAfter.at (7 * 100 * c.ticksPerSample)) << c.rate;
    }
}

TEST (Render, NothingIsWrittenForAnEmptyOrNegativeCount)
{
    Player player (48000.0);
    player.noteOn (57, 100);
    // Captured after noteOn, so any render that did run would move the noise state off this value.
    const uint32_t state = player.e().noiseState;
    // Filled with 7 so that any write at all is visible.
    float l[4] = { 7.0f, 7.0f, 7.0f, 7.0f }, r[4] = { 7.0f, 7.0f, 7.0f, 7.0f };
    player.e().render (l, r, 0);
    // A negative count must be treated like zero, not as a huge unsigned length.
    player.e().render (l, r, -5);
    EXPECT_EQ (player.e().noiseState, state);
    EXPECT_EQ (l[0], 7.0f);
    EXPECT_EQ (r[3], 7.0f);
}

// ---- gain, stereo and reverb -----------------------------------------------------------

TEST (Stereo, ChannelsAreIdenticalWithoutReverbAndDifferWithIt)
{
    // Non-zero shelves make the mono path do real filtering, yet the two channels must still come
    // out identical.
    ParamSnapshot p = plainSettings();
    p.eqLow = 6.0f;
    p.eqHigh = -4.0f;
    Player dry (48000.0, p);
    dry.noteOn (57, 100);
    const auto out = dry.render (24000);
    // Checks that the note actually sounded, so identical channels are not just two silent ones.
    EXPECT_GT (peak (out.first), 0.01f);
    EXPECT_TRUE (sameBits (out.first, out.second));

    p.reverb = 0.5f;
    Player wet (48000.0, p);
    wet.noteOn (57, 100);
    const auto both = wet.render (24000);
    // Only the reverb makes the two sides different.
    EXPECT_FALSE (sameBits (both.first, both.second));
}

TEST (Stereo, OutputScalesWithTheOutputGain)
{
    ParamSnapshot p = plainSettings();
    Player loud (48000.0, p);
    p.volume = -12.0f;
    Player quiet (48000.0, p);
    // If the gains were equal the ratio test below would pass for any output.
    ASSERT_NE (loud.e().outputGain, quiet.e().outputGain);

    loud.noteOn (57, 100);
    quiet.noteOn (57, 100);
    const auto a = loud.renderLeft (24000), b = quiet.renderLeft (24000);
    const float ratio = quiet.e().outputGain / loud.e().outputGain;
    // The tolerance is relative to the loudest sample of the louder render, so it works whatever
    // the absolute level.
    const float tolerance = 1e-5f * peak (a);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR (b[i], a[i] * ratio, tolerance) << i;
}

TEST (ReverbAmount, AtAmountZeroTheRoomFreezesAndResumesWithItsTail)
{
    ParamSnapshot p = plainSettings();
    p.reverb = 0.6f;
    Player player (48000.0, p);
    player.noteOn (57, 100);
    player.render (24000);

    // Gathers every piece of the room's state, including buffers, write indices and the eight
    // damping values, so freezing can be checked exactly.
    auto snapshot = [&] {
        const auto& room = *player.e().reverb;
        std::vector<float> state;
        for (const auto& line : room.lines)
        {
            state.insert (state.end(), line.buffer.begin(), line.buffer.end());
            // Write indices stored as float stay exact below 2^24, which is enough for a bitwise
            // comparison.
            state.push_back (static_cast<float> (line.writeIndex));
        }
        for (const auto& d : room.diffusers)
        {
            state.insert (state.end(), d.buffer.begin(), d.buffer.end());
            state.push_back (static_cast<float> (d.writeIndex));
        }
        state.insert (state.end(), room.dampingState, room.dampingState + 8);
        return state;
    };

    p.reverb = 0.0f;
    player.setParameters (p);
    // Taken after the reverb is set to zero but before any samples are rendered at that setting.
    const auto frozen = snapshot();
    const auto dry = player.render (24000);
    EXPECT_TRUE (sameBits (dry.first, dry.second));
    // No buffer, index or damping value moved while the amount was zero.
    EXPECT_TRUE (sameBits (snapshot(), frozen));

    // Turned up again, the held tail comes out at once: the two sides differ
    // from the very first sample.
    player.noteOff (57);
    p.reverb = 0.6f;
    player.setParameters (p);
    const auto resumed = player.render (1);
    EXPECT_NE (resumed.first[0], resumed.second[0]);
    // The room runs again once the amount is back up.
    EXPECT_FALSE (sameBits (snapshot(), frozen));
}

// ---- robustness ------------------------------------------------------------------------

TEST (Robustness, RandomMidiAndParametersNeverGiveNanOrLeaveTheUnitRange)
{
    for (double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        // The seed is reset for each rate, so every rate sees the same random sequence and any
        // failure can be reproduced.
        std::mt19937 random (1234);
        auto uniform = [&] (float lo, float hi) { return std::uniform_real_distribution<float> (lo, hi) (random); };
        auto pick = [&] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (random); };

        // Ranges cover each parameter's full span, including the extremes.
        auto randomParams = [&] {
            ParamSnapshot p;
            p.a4 = uniform (415, 466);
            p.air = uniform (0, 1);
            p.tone = uniform (-1, 1);
            p.vibrato = uniform (0, 1);
            p.reverb = uniform (0, 1);
            p.room = uniform (0, 1);
            p.glide = uniform (0, 600);
            p.attack = uniform (0.25f, 4);
            p.release = uniform (0.25f, 4);
            p.chiff = uniform (0, 1);
            p.vibRate = uniform (3, 8);
            p.vibDelay = uniform (0, 2);
            p.velCurve = uniform (-1, 1);
            p.volume = uniform (-24, 12);
            p.eqLow = uniform (-12, 12);
            p.eqHigh = uniform (-12, 12);
            p.bendRange = static_cast<float> (pick (0, 12));
            p.sa = pick (0, 11);
            p.thaat = pick (0, 11);
            p.intonation = pick (0, 1);
            p.offNotes = pick (0, 1);
            p.size = pick (0, 1);
            p.tarab = uniform (0, 1);
            p.helmholtzGuide = uniform (0, 1);
            p.breath = pick (0, 4);
            return p;
        };

        Player player (rate, randomParams());
        // Four seconds at each rate; the loop renders whole 512-sample chunks and may go slightly
        // past this.
        const int total = static_cast<int> (rate * 4.0);
        std::vector<float> l (512), r (512);
        int nonFinite = 0, outside = 0;
        float loudest = 0.0f;

        for (int done = 0; done < total; done += 512)
        {
            // About one chunk in 16 gets a new random snapshot mid-performance.
            if (pick (0, 15) == 0)
                player.setParameters (randomParams());

            int at = 0;
            // Each further event has a one-in-three chance, so most chunks get none and a few get
            // several.
            while (pick (0, 2) == 0)
            {
                // pos can equal at, which gives zero-length renders between events.
                const int pos = pick (at, 511);
                player.e().render (l.data() + at, r.data() + at, pos - at);
                at = pos;
                switch (pick (0, 7))
                {
                    case 0:
                    // Any channel, and velocity 0 is possible, which MIDI treats as a note off.
                    case 1: player.send ({ 0x90 | pick (0, 15), pick (20, 110), pick (0, 127) }); break;
                    case 2: player.send ({ 0x80, pick (20, 110), 0 }); break;
                    // Controller 1, 2 or 11, with a random value.
                    case 3: player.send ({ 0xB0, pick (0, 1) ? pick (1, 2) : 11, pick (0, 127) }); break;
                    case 4: player.send ({ 0xE0, pick (0, 127), pick (0, 127) }); break;
                    case 5: player.send ({ 0xD0, pick (0, 127) }); break;
                    // Arbitrary bytes: any status, data bytes above 127 and sysex start bytes all
                    // reach the parser.
                    case 6: player.send ({ pick (0, 255), pick (0, 255), pick (0, 255) }); break;
                    // Controller 123 is the MIDI all-notes-off message.
                    default: player.send ({ 0xB0, 123, 0 }); break;
                }
            }
            // Completes the chunk, so every one of the 512 samples in both buffers is freshly
            // written before the check.
            player.e().render (l.data() + at, r.data() + at, 512 - at);

            for (int i = 0; i < 512; ++i)
                for (float v : { l[static_cast<size_t> (i)], r[static_cast<size_t> (i)] })
                {
                    nonFinite += std::isfinite (v) ? 0 : 1;
                    outside += std::fabs (v) <= 1.0f ? 0 : 1;
                    loudest = std::max (loudest, std::fabs (v));
                }
        }

        EXPECT_EQ (nonFinite, 0) << rate;
        EXPECT_EQ (outside, 0) << rate;
        // A silent engine would pass both checks above; this shows sound was produced.
        EXPECT_GT (loudest, 0.01f) << rate; // it did play
    }
}

// ---- determinism and real-time safety ---------------------------------------------------

TEST (Determinism, SameEventsGiveBitIdenticalOutputInAnyBlockSize)
{
    ParamSnapshot p = plainSettings();
    p.helmholtzGuide = 0.4f;
    p.vibrato = 0.3f;
    p.reverb = 0.3f;
    const int total = 80000;

    Player reference (44100.0, p);
    std::vector<float> referenceRight;
    const auto expected =
        renderInBlocks (reference.e(), reference.held, p, performance(), total, total, &referenceRight);
    EXPECT_GT (peak (expected), 0.01f);

    // A block size of 1 applies parameters before every sample; 37 does not divide any event
    // position evenly.
    for (int blockSize : { 1, 37, 512, 4096 })
    {
        Player player (44100.0, p);
        std::vector<float> right;
        const auto left = renderInBlocks (player.e(), player.held, p, performance(), total, blockSize, &right);
        EXPECT_TRUE (sameBits (left, expected)) << "blocks of " << blockSize;
        EXPECT_TRUE (sameBits (right, referenceRight)) << "blocks of " << blockSize;
    }
}

TEST (RealTime, RenderingAndMidiAllocateNothing)
{
    ParamSnapshot p = plainSettings();
    p.reverb = 0.4f;
    Player player (48000.0, p);
    std::vector<float> l (4096), r (4096);
    // A 64-byte sysex message, framed by the MIDI start and end bytes, has to be consumed without
    // buffering it on the heap.
    std::vector<uint8_t> sysex (64, 0x22);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    // Changing sa, eqLow and room makes setParameters rebuild the pitch map, retune, and recompute
    // the bass shelf and the room, so those paths are measured too.
    ParamSnapshot changed = p;
    changed.sa = 5;
    changed.eqLow = 3.0f;
    changed.room = 0.9f;

    const auto events = performance();

    // Only the MIDI calls are between the two reads; the failure message of the expect is built
    // after the count is taken.
    long before = allocationCount.load();
    for (const auto& event : events)
        player.e().handleMidiEvent (event.bytes.data(), static_cast<int> (event.bytes.size()), player.held);
    player.e().handleMidiEvent (sysex.data(), static_cast<int> (sysex.size()), player.held);
    EXPECT_EQ (allocationCount.load() - before, 0) << "MIDI";

    before = allocationCount.load();
    player.e().render (l.data(), r.data(), 4096);
    EXPECT_EQ (allocationCount.load() - before, 0) << "render";

    before = allocationCount.load();
    // The new parameters and the following render are measured together, since a recompute may
    // happen when they are applied or during the render.
    player.setParameters (changed);
    player.e().render (l.data(), r.data(), 4096);
    EXPECT_EQ (allocationCount.load() - before, 0) << "new parameters";
}

} // namespace morvint::test
