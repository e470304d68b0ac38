#include "OfflineRender.h"
#include "ProcessorFixture.h"

namespace morvint::test
{

TEST (RenderTool, ReadsAStandardMidiFileInTimeOrderAcrossTracks)
{
    TempFolder temp;
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    juce::MidiMessageSequence tempo, melody, controls;
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (1000000), 0); // 60 bpm: a quarter is a second
    melody.addEvent (juce::MidiMessage::noteOn (1, 62, static_cast<juce::uint8> (100)), 0);
    melody.addEvent (juce::MidiMessage::noteOff (1, 62), 960);
    controls.addEvent (juce::MidiMessage::controllerEvent (1, 1, 64), 480);
    file.addTrack (tempo);
    file.addTrack (melody);
    file.addTrack (controls);
    const auto path = temp.folder.getChildFile ("phrase.mid");
    {
        juce::FileOutputStream out (path);
        ASSERT_TRUE (file.writeTo (out));
    }

    juce::String error;
    const auto events = render::readMidiFile (path, error);
    EXPECT_TRUE (error.isEmpty());
    ASSERT_EQ (events.size(), 3u);
    EXPECT_EQ (events[0].bytes[0], 0x90);
    EXPECT_NEAR (events[1].seconds, 1.0, 1e-9);
    EXPECT_EQ (events[1].bytes[0], 0xB0);
    EXPECT_NEAR (events[2].seconds, 2.0, 1e-9);

    render::readMidiFile (temp.folder.getChildFile ("missing.mid"), error);
    EXPECT_TRUE (error.isNotEmpty());
}

TEST (RenderTool, BuiltInPhraseIsLongEnoughAndPlaysAudibly)
{
    const auto events = render::builtInPhrase();
    ASSERT_FALSE (events.empty());
    EXPECT_GE (events.back().seconds, 20.0);
    MorvintEsrajProcessor p (juce::File {});
    const auto* concert = render::findPresetNamed (p.presets, "Concert");
    ASSERT_NE (concert, nullptr);
    EXPECT_EQ (render::findPresetNamed (p.presets, "No Such Preset"), nullptr);
    p.applyPreset (*concert);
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
    EXPECT_EQ (render::collectBlockEvents (events, 0, 2'999'999'000, 512, 48000.0, midi), 0u);
    EXPECT_TRUE (midi.isEmpty());

    EXPECT_EQ (render::collectBlockEvents (events, 0, 3'000'000'000 - 100, 1024, 48000.0, midi), 2u);
    std::vector<int> positions;
    for (const auto m : midi)
        positions.push_back (m.samplePosition);
    EXPECT_EQ (positions, (std::vector<int> { 100, 580 }));

    midi.clear();
    // Past what 64 bits of samples hold: never played, not at the first block's start either.
    EXPECT_EQ (render::collectBlockEvents (events, 2, 0, 512, 48000.0, midi), 2u);
    EXPECT_TRUE (midi.isEmpty());
}

} // namespace morvint::test
