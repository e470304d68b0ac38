// The processor driven from the threads a host uses at once: an audio thread
// rendering, a host thread automating parameters, and the message thread
// playing the on-screen keyboard, saving and restoring state and delivering
// the change notification. Run under ThreadSanitizer by scripts/tsan.sh; in
// the normal build it checks that nothing is lost or broken on the way.
#include "PluginProcessor.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

namespace morvint::test
{

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

// How long the threads run together; long enough for thousands of blocks
// and hundreds of saves even under ThreadSanitizer.
int runMilliseconds()
{
    if (const char* text = std::getenv ("ESRAJ_CONCURRENCY_MS"))
        return std::max (100, std::atoi (text));
    return 3000;
}

struct AudioThreadResult
{
    int blocks = 0;
    int badSamples = 0; // not finite, or beyond the clipper's bound
};

// Renders blocks with host MIDI (notes, bow controllers, bend, all notes
// off) at varied sample positions until told to stop.
void renderUntil (MorvintEsrajProcessor& p, std::atomic<bool>& stop, AudioThreadResult& result)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::mt19937 random (7);

    while (! stop.load())
    {
        midi.clear();
        const int note = 50 + static_cast<int> (random() % 30);
        const int at = static_cast<int> (random() % blockSize);
        switch (result.blocks % 8)
        {
            case 0: midi.addEvent (juce::MidiMessage::noteOn (1, note, static_cast<juce::uint8> (100)), at); break;
            case 1:
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, static_cast<int> (random() % 128)), at);
                break;
            case 2: midi.addEvent (juce::MidiMessage::pitchWheel (1, static_cast<int> (random() % 16384)), at); break;
            case 3: midi.addEvent (juce::MidiMessage::noteOff (1, note), at); break;
            case 5:
                midi.addEvent (juce::MidiMessage::channelPressureChange (1, static_cast<int> (random() % 128)), at);
                break;
            case 7:
                if (random() % 4 == 0)
                    midi.addEvent (juce::MidiMessage::allNotesOff (1), at);
                break;
            default: break;
        }

        p.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                const float s = buffer.getSample (c, i);
                if (! std::isfinite (s) || std::abs (s) > 1.0f)
                    ++result.badSamples;
            }
        ++result.blocks;
    }
}

// Host automation: random parameters to random values, some inside gestures.
int automateUntil (MorvintEsrajProcessor& p, std::atomic<bool>& stop)
{
    const auto& params = p.getParameters();
    std::mt19937 random (11);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    int changes = 0;

    while (! stop.load())
    {
        auto* param = params[static_cast<int> (random() % static_cast<unsigned> (params.size()))];
        const bool gesture = random() % 4 == 0;
        if (gesture)
            param->beginChangeGesture();
        param->setValueNotifyingHost (unit (random));
        if (gesture)
            param->endChangeGesture();
        ++changes;
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    return changes;
}

struct ConcurrencyTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    MorvintEsrajProcessor p { juce::File {} };
};
} // namespace

TEST_F (ConcurrencyTest, RenderingAutomationKeyboardAndStateTogether)
{
    int callbacks = 0, callbacksOffMessageThread = 0;
    p.onPresetChanged = [&] {
        ++callbacks;
        if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            ++callbacksOffMessageThread;
    };

    p.prepareToPlay (rate, blockSize);

    // A state saved before anything runs, to restore now and then.
    juce::MemoryBlock initial;
    p.getStateInformation (initial);

    std::atomic<bool> stop { false };
    AudioThreadResult audio;
    int automated = 0;
    std::thread audioThread ([&] { renderUntil (p, stop, audio); });
    std::thread hostThread ([&] { automated = automateUntil (p, stop); });

    // The message thread: keyboard presses and releases, the keyboard's
    // reading of the held notes, state saves and restores, and pumping the
    // message loop so that the change notification and the parameter tree's
    // timer run here.
    std::vector<juce::MemoryBlock> saves;
    int pushes = 0, restores = 0;
    int32_t lastChangeCount = p.heldNotes.getChangeCount();
    int changeCountMoves = 0;
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (runMilliseconds());

    for (int round = 0; juce::Time::getMillisecondCounter() < end; ++round)
    {
        const int key = 60 + round % 12;
        p.keyboardQueue.push (key, 0.8f);
        p.keyboardQueue.push (key, 0.0f);
        pushes += 2;

        // The keyboard reading the held notes, as its refresh does.
        for (int n = 0; n < 128; ++n)
            juce::ignoreUnused (p.heldNotes.isHeld (n));
        const auto count = p.heldNotes.getChangeCount();
        changeCountMoves += count != lastChangeCount ? 1 : 0;
        lastChangeCount = count;

        juce::MemoryBlock block;
        p.getStateInformation (block);
        if (saves.size() < 8)
            saves.push_back (block);

        if (round % 10 == 9)
        {
            const auto& from = (round / 10) % 2 == 0 ? initial : saves[static_cast<size_t> (round) % saves.size()];
            p.setStateInformation (from.getData(), static_cast<int> (from.getSize()));
            ++restores;
        }

        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }

    stop.store (true);
    audioThread.join();
    hostThread.join();

    EXPECT_GT (audio.blocks, 50);
    EXPECT_EQ (audio.badSamples, 0);
    EXPECT_GT (automated, 100);
    EXPECT_GT (restores, 5);
    EXPECT_GT (changeCountMoves, 0) << "the audio thread's note handling reaches the keyboard's reader";

    // Every block saved while the others ran is a whole state: another
    // processor accepts it and saves it again byte for byte.
    for (const auto& block : saves)
    {
        MorvintEsrajProcessor other { juce::File {} };
        int accepted = 0;
        other.onPresetChanged = [&] { ++accepted; };
        other.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        EXPECT_EQ (accepted, 1);
        juce::MemoryBlock again;
        other.getStateInformation (again);
        EXPECT_TRUE (again == block);
    }

    // Nothing the keyboard pushed is left behind once the next block runs.
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    EXPECT_EQ (p.keyboardQueue.fifo.getNumReady(), 0);
    EXPECT_GT (pushes, 0);

    // What the next snapshot reads is a value inside each parameter's range.
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
        {
            const auto value = p.parameters.getRawParameterValue (ranged->paramID)->load();
            const auto& range = ranged->getNormalisableRange();
            EXPECT_TRUE (value >= range.start && value <= range.end) << ranged->paramID << " " << value;
        }

    // Automation marked the preset changed from the host thread; the editor's
    // callback still ran on the message thread only.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_GT (callbacks, 0);
    EXPECT_EQ (callbacksOffMessageThread, 0);
}

} // namespace morvint::test
