/*
 * Checks the offline render tool in four ways. readMidiFile turns a MIDI file into time-ordered
 * TimedMidi events (a time in seconds and up to three bytes), and its output is compared event for
 * event with JUCE's own MidiFile reading, on hand-built and on random files. collectBlockEvents
 * moves the events of one block into a MidiBuffer; the test checks its buffers against
 * MidiBuffer::addEvent and its sample positions beyond 2^31. The built-in phrase is rendered with
 * the Concert preset through renderOffline and checked for length, level and a ringing tail.
 */
#include "OfflineRender.h"
#include "ProcessorFixture.h"
#include "test_render_smf.h"

#include <random>

namespace morvint::test
{

TEST (RenderTool, ReadsAStandardMidiFileInTimeOrderAcrossTracks)
{
    // The temporary folder holds the written file and the name of a file that is never written.
    TempFolder temp;
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    juce::MidiMessageSequence tempo, melody, controls;
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (1000000), 0); // 60 bpm: a quarter is a second
    melody.addEvent (juce::MidiMessage::noteOn (1, 62, static_cast<juce::uint8> (100)), 0);
    melody.addEvent (juce::MidiMessage::noteOff (1, 62), 960);
    // The controller sits on the third track at tick 480, between the second track's note-on at
    // tick 0 and its note-off at tick 960. The expected order therefore interleaves tracks: 0x90
    // at 0 s, 0xB0 at 480 / 480 × 1 s = 1 s, and the note-off at 2 s.
    controls.addEvent (juce::MidiMessage::controllerEvent (1, 1, 64), 480);
    file.addTrack (tempo);
    file.addTrack (melody);
    file.addTrack (controls);
    const auto path = temp.folder.getChildFile ("phrase.mid");
    {
        // The inner scope closes the stream, so the whole file is on disk before readMidiFile
        // opens it.
        juce::FileOutputStream out (path);
        ASSERT_TRUE (file.writeTo (out));
    }

    juce::String error;
    const auto events = render::readMidiFile (path, error);
    EXPECT_TRUE (error.isEmpty());
    // Three events, not four: the tempo meta event sets the timing but is not among the returned
    // events.
    ASSERT_EQ (events.size(), 3u);
    EXPECT_EQ (events[0].bytes[0], 0x90);
    EXPECT_NEAR (events[1].seconds, 1.0, 1e-9);
    EXPECT_EQ (events[1].bytes[0], 0xB0);
    EXPECT_NEAR (events[2].seconds, 2.0, 1e-9);

    // Only the error text is checked here; the returned events of the missing file are dropped.
    render::readMidiFile (temp.folder.getChildFile ("missing.mid"), error);
    EXPECT_TRUE (error.isNotEmpty());
}

namespace
{
// The events as JUCE's own reading path gives them: MidiFile::readFrom with
// its matching note-offs, convertTimestampTicksToSeconds, then the messages
// of up to three bytes that are not meta or system exclusive, in time order.
std::vector<render::TimedMidi> readThroughJuce (const juce::MemoryBlock& data)
{
    juce::MemoryInputStream in (data, false);
    juce::MidiFile midi;
    // EXPECT and not ASSERT, since gtest's fatal assertions need a function returning void; on
    // failure the comparison still runs on whatever was read.
    EXPECT_TRUE (midi.readFrom (in));
    midi.convertTimestampTicksToSeconds();
    std::vector<render::TimedMidi> events;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* holder : *midi.getTrack (t))
        {
            const auto& m = holder->message;
            // The skip keeps only what fits the three-byte array of TimedMidi, so the copy_n below
            // never writes past it.
            if (m.getRawDataSize() > 3 || m.isMetaEvent() || m.isSysEx())
                continue;
            render::TimedMidi e;
            e.seconds = m.getTimeStamp();
            e.size = m.getRawDataSize();
            std::copy_n (m.getRawData(), e.size, e.bytes);
            events.push_back (e);
        }
    // stable_sort keeps equal times in the order they were collected: track by track, then file
    // order within a track. At one instant, every event of track 0 comes before any of track 1,
    // and readMidiFile must give that same order.
    std::stable_sort (events.begin(), events.end(),
                      [] (const render::TimedMidi& a, const render::TimedMidi& b) { return a.seconds < b.seconds; });
    return events;
}

std::string show (const render::TimedMidi& e)
{
    // Formats an event as its seconds and hex bytes for failure messages.
    return std::to_string (e.seconds) + ": " + juce::String::toHexString (e.bytes, e.size).toStdString();
}

// Reads `data` with the tool and compares every event with JUCE's reading:
// the same bytes, in the same order, at the very same time. False when the
// tool refused the file.
bool readsAsJuceDoes (const juce::MemoryBlock& data)
{
    TempFolder temp;
    const auto path = temp.folder.getChildFile ("file.mid");
    EXPECT_TRUE (path.replaceWithData (data.getData(), data.getSize()));
    juce::String error;
    const auto events = render::readMidiFile (path, error);
    // A refused file is not compared; the caller decides whether refusal is a failure.
    if (error.isNotEmpty())
        return false;
    const auto expected = readThroughJuce (data);
    EXPECT_EQ (events.size(), expected.size());
    // Comparing up to the shorter length still reports the first differing event when the counts
    // differ.
    for (size_t i = 0; i < std::min (events.size(), expected.size()); ++i)
    {
        const auto& e = events[i];
        const auto& x = expected[i];
        // Times are compared with ==, not within a tolerance, so the tool must reach bit-identical
        // seconds.
        const bool same = e.seconds == x.seconds && e.size == x.size && std::equal (e.bytes, e.bytes + e.size, x.bytes);
        EXPECT_TRUE (same) << "event " << i << ": " << show (e) << " where JUCE reads " << show (x);
        // Stopping at the first mismatch keeps one wrong event from producing a failure for every
        // later one.
        if (! same)
            break;
    }
    return true;
}

std::vector<uint8_t> tempo (uint32_t microseconds)
{
    // The tempo meta event: 0xff 0x51 with length 3, then the low 24 bits of the microseconds,
    // most significant byte first.
    return { 0xff,
             0x51,
             0x03,
             static_cast<uint8_t> (microseconds >> 16),
             static_cast<uint8_t> (microseconds >> 8),
             static_cast<uint8_t> (microseconds) };
}

// Delta times and events, one track.
std::vector<uint8_t> track (const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& events)
{
    // Each event is preceded by its delta as a variable-length quantity. Event bytes go in as
    // given, so a case writes running status by leaving out the status byte.
    std::vector<uint8_t> bytes;
    for (const auto& [delta, event] : events)
    {
        appendVariableLength (bytes, delta);
        bytes.insert (bytes.end(), event.begin(), event.end());
    }
    return bytes;
}
} // namespace

TEST (RenderTool, ReadsMidiFilesEventForEventAsJuceReadsThem)
{
    // A time-signature meta event of four data bytes, placed between tempo changes so that meta
    // events other than tempo must be skipped.
    const std::vector<uint8_t> timeSignature { 0xff, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08 };
    struct Case
    {
        const char* name;
        juce::MemoryBlock data;
    };
    const std::vector<Case> cases {
        { "tempo changes mid-file in two tracks, some at one tick",
          standardMidiFile (96, { track ({ { 0, tempo (500000) },
                                           { 0, timeSignature },
                                           { 200, tempo (300000) },
                                           { 100, timeSignature },
                                           { 84, tempo (750000) },
                                           { 1000, tempo (400000) } }),
                                  track ({ { 0, { 0x90, 60, 100 } },
                                           { 150, { 60, 0 } }, // running status: a note-off by velocity 0
                                           { 0, { 62, 90 } },
                                           { 200, { 0xb0, 1, 64 } },
                                           { 34, { 0x80, 62, 0 } },
                                           { 0, { 64, 0 } }, // running note-off
                                           { 0, { 0x90, 64, 80 } },
                                           { 700, { 64, 0 } } }),
                                  track ({ { 384, tempo (600000) }, // at the first track's 750000: this one is later
                                           { 0, { 0xe0, 0, 0x50 } },
                                           { 1, { 0xb0, 7, 100 } },
                                           { 500, timeSignature } }) }) },
        { "repeated note-ons, a controller with the note's number between, other channels",
          standardMidiFile (480, { track ({ { 0, { 0x90, 60, 100 } },
                                            { 10, { 0xb0, 60, 5 } },  // key 60 on channel 1, not a note
                                            { 10, { 0x90, 60, 90 } }, // repeats the held note
                                            { 0, { 0x91, 60, 70 } },  // same key, channel 2
                                            { 0, { 0x90, 60, 80 } },  // again at the same tick
                                            { 5, { 0x80, 60, 0 } },
                                            { 0, { 0x90, 60, 0 } },   // a note-off already
                                            { 0, { 0x90, 60, 50 } },  // after a note-off: nothing added
                                            { 10, { 0x91, 60, 60 } }, // channel 2 repeats
                                            { 10, { 0x90, 62, 40 } },
                                            { 0, { 0x80, 60, 0 } } }),
                                   track ({ { 20, { 0x90, 62, 100 } }, // each track matches on its own
                                            { 0, { 0xc0, 5 } },
                                            { 5, { 0x80, 62, 0 } },
                                            { 10, { 0x90, 60, 30 } } }) }) },
        { "note-offs written after note-ons at one tick, system and meta events between",
          standardMidiFile (120, { track ({ { 0, { 0x90, 50, 100 } },
                                            { 60, { 0x90, 52, 100 } },
                                            { 0, { 0xff, 0x01, 0x02, 'h', 'i' } },
                                            { 0, { 0x80, 50, 0 } },
                                            { 0, { 0xf0, 0x03, 0x43, 0x12, 0xf7 } },
                                            { 0, { 0xf8 } },
                                            { 0, { 0xd0, 40 } },
                                            { 60, { 0x90, 52, 90 } },
                                            { 0, { 0x80, 52, 0 } } }) }) },
        { "SMPTE: 25 frames of 40", standardMidiFile (0xe728, { track ({ { 0, { 0x90, 60, 100 } },
                                                                         { 0, tempo (100000) }, // ignored
                                                                         { 333, { 0x80, 60, 0 } },
                                                                         { 1, { 0x90, 62, 100 } },
                                                                         { 999, { 0x80, 62, 0 } } }) }) },
        { "SMPTE: 29 (30 drop-frame) and 30 frames",
          standardMidiFile (0xe364, { track ({ { 0, { 0x90, 60, 100 } }, { 2900, { 0x80, 60, 0 } } }) }) },
        { "SMPTE: 30 frames of 80",
          standardMidiFile (0xe250, { track ({ { 7, { 0x90, 60, 100 } }, { 2399, { 0x80, 60, 0 } } }) }) },
    };
    // Every case must be read, not refused, and must match JUCE's reading; the trace names the
    // failing case.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_TRUE (readsAsJuceDoes (c.data));
    }
}

// Files of random events, many at one tick, few notes and channels so that
// notes repeat: tempo and time signatures in any track, running status,
// system exclusive and meta events.
TEST (RenderTool, ReadsRandomMidiFilesAsJuceReadsThem)
{
    std::mt19937 random (20240611);
    // Gives a uniform integer in [from, to], both ends included.
    const auto pick = [&random] (int from, int to) { return std::uniform_int_distribution<int> (from, to) (random); };
    int compared = 0;
    for (int file = 0; file < 300; ++file)
    {
        const int fps[] = { 24, 25, 29, 30 };
        // One file in four gets an SMPTE division: its high byte is 256 − fps, and its low byte is
        // 1 to 255 ticks per frame. For example, 25 fps and 40 ticks give (231 << 8) | 40 =
        // 0xe728, the division of the first SMPTE case above. Otherwise the division is 1 to 960
        // ticks per quarter note.
        const auto division = pick (0, 3) == 0 ? static_cast<uint16_t> (((256 - fps[pick (0, 3)]) << 8) | pick (1, 255))
                                               : static_cast<uint16_t> (pick (1, 960));
        std::vector<std::vector<uint8_t>> tracks (static_cast<size_t> (pick (1, 4)));
        for (auto& t : tracks)
        {
            // The last status byte written in this track, so a repeated status can be left out as
            // running status; each track starts with none.
            uint8_t status = 0;
            for (int n = pick (0, 60); n > 0; --n)
            {
                // Half of the deltas are zero, so many events share a tick. One in ten of the
                // others reaches up to 100000, which takes a three-byte quantity; the rest are 1
                // to 500.
                const int delta = pick (0, 1) == 0 ? 0 : pick (0, 9) == 0 ? pick (0, 100000) : pick (1, 500);
                appendVariableLength (t, static_cast<uint32_t> (delta));
                // Kinds 0–6 are channel messages, with note-on three times out of seven. Kinds 7–8
                // are tempo changes, 9 is a time signature, 10 is a text meta event, 11 is system
                // exclusive, and 12 is the single byte 0xf8.
                const int kind = pick (0, 12);
                if (kind <= 6)
                {
                    const uint8_t kinds[] = { 0x90, 0x90, 0x90, 0x80, 0xb0, 0xc0, 0xe0 };
                    // Only channels 1 and 2 are used, so notes on the same key and channel repeat
                    // often.
                    const auto s = static_cast<uint8_t> (kinds[kind] | pick (0, 1));
                    // A new status is always written. A repeated one is written one time in three
                    // and otherwise left out as running status.
                    if (s != status || pick (0, 2) == 0)
                        t.push_back (s);
                    status = s;
                    t.push_back (static_cast<uint8_t> (pick (58, 62)));
                    // A program change carries one data byte, the others two. One second byte in
                    // four is zero, which turns a note-on into a note-off.
                    if ((s & 0xf0) != 0xc0)
                        t.push_back (static_cast<uint8_t> (pick (0, 3) == 0 ? 0 : pick (1, 127)));
                }
                else if (kind <= 8)
                {
                    const auto m = tempo (static_cast<uint32_t> (pick (1, 0xffffff)));
                    t.insert (t.end(), m.begin(), m.end());
                }
                else if (kind == 9)
                    t.insert (t.end(), { 0xff, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08 });
                else if (kind == 10)
                    t.insert (t.end(), { 0xff, 0x01, 0x03, 'a', 'b', 'c' });
                else if (kind == 11)
                    t.insert (t.end(), { 0xf0, 0x02, 0x7d, 0xf7 });
                else
                    t.push_back (0xf8);
            }
        }
        SCOPED_TRACE ("file " + std::to_string (file));
        // Counts the files the tool accepted and compared.
        compared += readsAsJuceDoes (standardMidiFile (division, tracks)) ? 1 : 0;
        // After the first failing file the loop ends, so one problem is not reported 300 times.
        if (::testing::Test::HasFailure())
            break;
    }
    // Only files without a note are refused.
    EXPECT_GT (compared, 250);
}

// Appending keeps the buffer exactly as MidiBuffer::addEvent builds it, odd
// messages included.
TEST (RenderTool, BlockEventsMakeTheBufferAddEventMakes)
{
    // 2000 events of sizes 0 to 3, whose first byte runs through all 256 values, so the buffers
    // also hold messages that are not well formed.
    std::vector<render::TimedMidi> events;
    std::mt19937 random (7);
    for (int i = 0; i < 2000; ++i)
    {
        render::TimedMidi e;
        // Integer division: events 0–6 fall at 0 s, events 7–13 at 0.001 s (sample 48 at 48 kHz),
        // and so on.
        e.seconds = (i / 7) * 0.001; // seven at each instant
        e.size = i % 4;
        e.bytes[0] = static_cast<uint8_t> (i % 256);
        e.bytes[1] = static_cast<uint8_t> (random());
        e.bytes[2] = static_cast<uint8_t> (random());
        events.push_back (e);
    }
    for (const int blockSize : { 1, 100, 4096 })
    {
        SCOPED_TRACE (blockSize);
        size_t next = 0;
        // Blocks advance until every event is taken; next is the first event not yet placed.
        for (int64_t start = 0; next < events.size(); start += blockSize)
        {
            juce::MidiBuffer midi, expected;
            // Returns the index one past the last event placed in this block.
            const auto after = render::collectBlockEvents (events, next, start, blockSize, 48000.0, midi);
            for (; next < after; ++next)
                expected.addEvent (
                    events[next].bytes, events[next].size,
                    static_cast<int> (std::max<int64_t> (0, std::llround (events[next].seconds * 48000.0) - start)));
            // The raw bytes of both buffers must agree, including each event's stored position and
            // size.
            ASSERT_TRUE (midi.data == expected.data) << "block at " << start;
        }
    }
}

TEST (RenderTool, BuiltInPhraseIsLongEnoughAndPlaysAudibly)
{
    const auto events = render::builtInPhrase();
    ASSERT_FALSE (events.empty());
    // The phrase lasts at least 20 seconds.
    EXPECT_GE (events.back().seconds, 20.0);
    MorvintEsrajProcessor p (juce::File {});
    const auto* concert = render::findPresetNamed (p.presets, "Concert");
    ASSERT_NE (concert, nullptr);
    // An unknown name yields nullptr rather than some other preset.
    EXPECT_EQ (render::findPresetNamed (p.presets, "No Such Preset"), nullptr);
    p.applyPreset (*concert);
    // Renders 4 s beyond the last event at 44.1 kHz.
    const auto result = render::renderOffline (p, events, 44100.0, events.back().seconds + 4.0);
    EXPECT_TRUE (result.finite);
    EXPECT_GT (result.peak, 0.05f);
    EXPECT_LE (result.peak, 1.0f);
    // The tarabs ring out after the last note: the final seconds are not silent at once.
    const int tail = result.audio.getNumSamples() - static_cast<int> (3.5 * 44100.0);
    EXPECT_GT (result.audio.getMagnitude (0, tail, 4410), 0.0f);
}

// Hours into a render the sample positions pass 2^31; events far beyond any
// render stay where they are.
TEST (RenderTool, PlacesEventsBeyondTwoToTheThirtyOneSamplesExactly)
{
    std::vector<render::TimedMidi> events (3);
    events[0].seconds = 62500.0;        // sample 3,000,000,000 at 48 kHz
    events[1].seconds = 62500.0 + 0.01; // 480 samples later
    events[2].seconds = 1.0e300;
    for (auto& e : events)
    {
        e.bytes[0] = 0x90;
        e.bytes[1] = 60;
        e.bytes[2] = 100;
        e.size = 3;
    }

    juce::MidiBuffer midi;
    // This block covers samples 2,999,999,000 to 2,999,999,511, all before the first event. The
    // call returns the start index 0 and adds nothing.
    EXPECT_EQ (render::collectBlockEvents (events, 0, 2'999'999'000, 512, 48000.0, midi), 0u);
    EXPECT_TRUE (midi.isEmpty());

    // The block starts 100 samples before event 0, which lands at position 100; event 1 lands at
    // 100 + 480 = 580. Both fit in 1024 samples, so the call returns 2 and event 2 stays.
    EXPECT_EQ (render::collectBlockEvents (events, 0, 3'000'000'000 - 100, 1024, 48000.0, midi), 2u);
    std::vector<int> positions;
    for (const auto m : midi)
        positions.push_back (m.samplePosition);
    EXPECT_EQ (positions, (std::vector<int> { 100, 580 }));

    // Cleared so the check below sees only what the third call adds.
    midi.clear();
    // Past what 64 bits of samples hold: never played, not at the first block's start either.
    EXPECT_EQ (render::collectBlockEvents (events, 2, 0, 512, 48000.0, midi), 2u);
    EXPECT_TRUE (midi.isEmpty());
}

} // namespace morvint::test
