#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

namespace morvint
{

class MorvintEsrajProcessor;

// The on-screen keyboard over the notes 36 to 100.
class RangeKeyboard : public juce::MidiKeyboardComponent
{
public:
    RangeKeyboard (MorvintEsrajProcessor& processor, juce::MidiKeyboardState& state);
    ~RangeKeyboard() override;

private:
    JUCE_DECLARE_NON_COPYABLE (RangeKeyboard)
};

} // namespace morvint
