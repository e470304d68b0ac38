#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <cstdint>

namespace morvint
{

class MorvintEsrajProcessor;

// The on-screen keyboard over the notes 36 to 100. It shows the tuning:
// keys the current scale settings do not play are veiled, notes the engine
// holds are tinted red, and playable Sa keys carry a gold dot. Keys it plays
// go to the processor's keyboard queue.
class RangeKeyboard : public juce::MidiKeyboardComponent
{
public:
    RangeKeyboard (MorvintEsrajProcessor& processor, juce::MidiKeyboardState& state);
    ~RangeKeyboard() override;

    void drawWhiteNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour noteFillColour) override;

    // Forwards every on-screen note-on and note-off into the keyboard queue
    // (velocity 0 marks a note-off). The only producer of that queue.
    struct Player : juce::MidiKeyboardState::Listener
    {
        explicit Player (RangeKeyboard& keyboard) : owner (&keyboard) {}

        void handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
        void handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;

        RangeKeyboard* owner;
    };

private:
    // The 30 Hz poll of the tuning and the held notes.
    struct Poll : juce::Timer
    {
        explicit Poll (RangeKeyboard& keyboard) : owner (keyboard) {}
        void timerCallback() override;

        RangeKeyboard& owner;
    };

    // Re-derives the key flags and repaints only when a flag or the
    // held-note change count moved.
    void refresh();

    // The veil over a key the tuning does not play, then the held tint.
    void shadeKey (int note, juce::Graphics& g, juce::Rectangle<float> area, juce::Colour veil) const;

    MorvintEsrajProcessor& processor;
    juce::MidiKeyboardState& state;
    uint8_t playable[128] {};
    uint8_t isSa[128] {};
    int32_t seenChangeCount = 0;
    Player player { *this };
    Poll poll { *this };

    JUCE_DECLARE_NON_COPYABLE (RangeKeyboard)
};

} // namespace morvint
