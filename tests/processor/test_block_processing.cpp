#include "OfflineRender.h"
#include "ProcessorFixture.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace morvint::test
{

namespace
{
uint64_t fnv1a (const juce::AudioBuffer<float>& audio)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            uint32_t bits;
            const float s = audio.getSample (c, i);
            std::memcpy (&bits, &s, sizeof bits);
            for (int b = 0; b < 4; ++b)
            {
                hash ^= (bits >> (8 * b)) & 0xff;
                hash *= 0x100000001b3ull;
            }
        }
    return hash;
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < 2; ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c),
                         sizeof (float) * static_cast<size_t> (a.getNumSamples()))
            != 0)
            return false;
    return true;
}

struct Block
{
    MorvintEsrajProcessor p { juce::File {} };
    juce::AudioBuffer<float> buffer { 2, 512 };
    juce::MidiBuffer midi;

    void prepare (int size = 512) { p.prepareToPlay (48000.0, size); }
    void run (int numSamples)
    {
        buffer.setSize (2, numSamples, false, false, true);
        p.processBlock (buffer, midi);
        midi.clear();
    }
};
} // namespace

TEST (BlockProcessing, SameEventsGiveBitIdenticalAudioWhateverTheBlockSize)
{
    const auto events = render::builtInPhrase();
    std::vector<juce::AudioBuffer<float>> renders;
    for (int blockSize : { 1, 37, 512, 4096 })
    {
        MorvintEsrajProcessor p (juce::File {});
        renders.push_back (render::renderOffline (p, events, 48000.0, 8.0, blockSize).audio);
    }
    ASSERT_GT (renders[0].getMagnitude (0, renders[0].getNumSamples()), 0.01f);
    for (size_t i = 1; i < renders.size(); ++i)
        EXPECT_TRUE (identical (renders[0], renders[i])) << "render " << i;
}

// A minute of the built-in phrase, as the straightforward code rendered it
// before any optimisation: speed-ups must keep the output bit for bit.
TEST (BlockProcessing, LongRenderMatchesItsRecordedChecksum)
{
    MorvintEsrajProcessor p (juce::File {});
    const auto result = render::renderOffline (p, render::builtInPhrase (60.0), 48000.0, 60.0, 512);
    EXPECT_TRUE (result.finite);
    EXPECT_EQ (fnv1a (result.audio), ESRAJ_LONG_RENDER_CHECKSUM);
}

TEST (BlockProcessing, SilentWithoutEngineOrWithOneChannelAndTheQueueWaits)
{
    Block b;
    b.p.prepareToPlay (0.0, 512); // a rate that builds no engine
    ASSERT_EQ (b.p.engine, nullptr);
    b.midi.addEvent (juce::MidiMessage::noteOn (1, 62, static_cast<juce::uint8> (100)), 0);
    for (int i = 0; i < 70; ++i)
        b.p.keyboardQueue.push (60 + (i % 5), 0.8f);
    b.buffer.setSample (0, 3, 0.5f);
    b.run (512);
    EXPECT_EQ (b.buffer.getMagnitude (0, 512), 0.0f) << "no engine: cleared and silent";
    EXPECT_EQ (b.p.heldNotes.getChangeCount(), 0);

    b.prepare();
    juce::AudioBuffer<float> mono (1, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, static_cast<juce::uint8> (100)), 0);
    b.p.processBlock (mono, midi);
    EXPECT_EQ (mono.getMagnitude (0, 512), 0.0f);
    EXPECT_EQ (b.p.heldNotes.getChangeCount(), 0) << "a one-channel block handles no MIDI";

    b.run (0); // a block of no samples still plays the queue: 63 entries kept
    EXPECT_EQ (b.p.heldNotes.getChangeCount(), 63);
    b.run (512);
    EXPECT_GT (b.buffer.getMagnitude (0, 512), 0.0f);
}

// A host may hand over more samples than it prepared for, and JUCE's VST3
// client then maps the outputs into buffers of the prepared length: only that
// length is touched. Such a block is cleared that far and renders nothing;
// its MIDI is handled, so that a note-off in it ends its note, and the
// keyboard queue waits for a proper block. Before any preparation no length
// is known: the block is cleared whole and stays silent, as without an engine.
TEST (BlockProcessing, ABlockLongerThanPreparedTouchesOnlyThePreparedLength)
{
    struct Case
    {
        int prepared; // the announced maximum; below 0, never prepared
        int samples;
    };
    const Case cases[] { { 512, 513 }, { 512, 65536 }, { 64, 4096 }, { 0, 1 }, { 0, 512 }, { -1, 256 } };
    constexpr float sentinel = 12345.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.samples) + " samples prepared for " + juce::String (c.prepared));
        Block b;
        if (c.prepared >= 0)
            b.prepare (c.prepared);
        if (c.prepared > 0)
        {
            b.midi.addEvent (juce::MidiMessage::noteOn (1, 62, static_cast<juce::uint8> (100)), 0);
            b.run (c.prepared);
            ASSERT_TRUE (b.p.heldNotes.isHeld (62));
        }

        std::vector<float> left (static_cast<size_t> (c.samples), sentinel), right = left;
        float* channels[] { left.data(), right.data() };
        juce::AudioBuffer<float> buffer (channels, 2, c.samples);
        b.midi.addEvent (juce::MidiMessage::noteOff (1, 62), 0);
        b.midi.addEvent (juce::MidiMessage::noteOn (1, 67, static_cast<juce::uint8> (100)), 1);
        b.p.keyboardQueue.push (64, 0.8f);

        b.p.processBlock (buffer, b.midi);
        b.midi.clear();
        const int owned = c.prepared >= 0 ? c.prepared : c.samples;
        for (const auto* channel : { &left, &right })
            for (int i = 0; i < c.samples; ++i)
                ASSERT_EQ ((*channel)[static_cast<size_t> (i)], i < owned ? 0.0f : sentinel) << "sample " << i;
        if (c.prepared > 0)
            EXPECT_FALSE (b.p.heldNotes.isHeld (62)) << "the note-off is not lost";
        EXPECT_EQ (b.p.heldNotes.isHeld (67), c.prepared >= 0) << "with an engine, the block's MIDI is handled";
        EXPECT_EQ (b.p.keyboardQueue.fifo.getNumReady(), 1) << "the queue waits for a proper block";

        if (c.prepared > 0)
        {
            // The next proper blocks play the queue.
            float peak = 0.0f;
            for (int done = 0; done < 8192; done += c.prepared)
            {
                b.run (c.prepared);
                peak = std::max (peak, b.buffer.getMagnitude (0, c.prepared));
            }
            EXPECT_TRUE (b.p.heldNotes.isHeld (64));
            EXPECT_GT (peak, 1.0e-3f);
        }
    }
}

// Preparation builds no engine above the highest host rate (no such rate
// exists in practice, and the rings would take gigabytes) nor at a rate that
// vanishes as a float; a later preparation at a usual rate plays again.
TEST (BlockProcessing, ARateOutsideTheRangeLeavesSilenceUntilAUsualRate)
{
    for (double rate : { 1.0e9, 1.0e-40 })
    {
        SCOPED_TRACE (rate);
        Block b;
        b.prepare();
        b.p.prepareToPlay (rate, 512);
        EXPECT_EQ (b.p.engine, nullptr) << "the earlier engine is gone too";
        b.midi.addEvent (juce::MidiMessage::noteOn (1, 62, static_cast<juce::uint8> (100)), 0);
        b.run (512);
        EXPECT_EQ (b.buffer.getMagnitude (0, 512), 0.0f);

        b.prepare();
        b.midi.addEvent (juce::MidiMessage::noteOn (1, 62, static_cast<juce::uint8> (100)), 0);
        float peak = 0.0f;
        for (int block = 0; block < 16; ++block)
        {
            b.run (512);
            peak = std::max (peak, b.buffer.getMagnitude (0, 512));
        }
        EXPECT_GT (peak, 1.0e-3f);
    }
}

TEST (BlockProcessing, KeyboardEntriesBecomeNoteMessagesAtTheFirstSample)
{
    struct Case
    {
        int note;
        float velocity;
        int heldNote;
        bool held;
    };
    const Case cases[] {
        { 62, 1.0f, 62, true },  { 64, 0.5f, 64, true },   { 66, 0.003f, 66, false },         { 200, 0.8f, 72, true },
        { 67, 0.0f, 67, false }, { 69, -1.0f, 69, false }, { 71, std::nanf (""), 71, false },
    };
    for (const auto& c : cases)
    {
        Block b;
        b.prepare();
        b.p.heldNotes.setNote (c.heldNote); // so a note-off shows by clearing it
        const auto before = b.p.heldNotes.getChangeCount();
        b.p.keyboardQueue.push (c.note, c.velocity);
        b.run (64);
        EXPECT_EQ (b.p.heldNotes.isHeld (c.heldNote), c.held) << c.note << " at " << c.velocity;
        EXPECT_EQ (b.p.heldNotes.getChangeCount(), before + 1);
    }
}

TEST (BlockProcessing, EventsTakeEffectAtTheirSamplePositions)
{
    // Rendering stops at each event; an event at or past the end is handled
    // after the block, one before the start at its first sample.
    const auto firstSound = [] (int position) {
        Block b;
        b.prepare();
        b.midi.addEvent (juce::MidiMessage::noteOn (1, 62, static_cast<juce::uint8> (127)), position);
        b.run (512);
        for (int i = 0; i < 512; ++i)
            if (b.buffer.getSample (0, i) != 0.0f)
                return std::make_pair (i, b.p.heldNotes.isHeld (62));
        return std::make_pair (-1, b.p.heldNotes.isHeld (62));
    };
    const auto atStart = firstSound (0);
    const auto inside = firstSound (200);
    EXPECT_GE (atStart.first, 0);
    EXPECT_EQ (inside.first - atStart.first, 200);
    EXPECT_EQ (firstSound (-50).first, atStart.first);
    EXPECT_EQ (firstSound (512), std::make_pair (-1, true));
    EXPECT_EQ (firstSound (9999), std::make_pair (-1, true));

    // Two events at one position: both handled there, in buffer order.
    Block b;
    b.prepare();
    b.midi.addEvent (juce::MidiMessage::noteOn (1, 62, static_cast<juce::uint8> (100)), 100);
    b.midi.addEvent (juce::MidiMessage::noteOff (1, 62), 100);
    b.run (512);
    EXPECT_FALSE (b.p.heldNotes.isHeld (62));
    EXPECT_EQ (b.p.heldNotes.getChangeCount(), 2);
}

TEST (KeyboardNoteQueue, KeepsSixtyThreeInOrderDropsTheRestAndWraps)
{
    KeyboardNoteQueue queue;
    std::vector<int> seen;
    const auto drain = [&] {
        seen.clear();
        queue.drain ([&] (const KeyboardNoteQueue::Event& e) { seen.push_back (e.note); });
    };

    drain();
    EXPECT_TRUE (seen.empty());
    for (int i = 0; i < 64; ++i)
        queue.push (i, 1.0f);
    drain();
    ASSERT_EQ (seen.size(), 63u) << "one slot stays free; the 64th push is dropped";
    for (int i = 0; i < 63; ++i)
        EXPECT_EQ (seen[static_cast<size_t> (i)], i);

    // Now the positions stand at 63: entries at 63, 0, 1 and 2 come out in order.
    for (int i = 0; i < 4; ++i)
        queue.push (100 + i, 0.5f);
    drain();
    EXPECT_EQ (seen, (std::vector<int> { 100, 101, 102, 103 }));
    queue.push (7, 0.0f);
    queue.drain ([] (const KeyboardNoteQueue::Event& e) { EXPECT_EQ (e.velocity, 0.0f); });
}

} // namespace morvint::test
