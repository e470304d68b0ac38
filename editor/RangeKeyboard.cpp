#include "RangeKeyboard.h"

#include "PluginProcessor.h"

namespace morvint
{

RangeKeyboard::RangeKeyboard (MorvintEsrajProcessor&, juce::MidiKeyboardState& state)
    : juce::MidiKeyboardComponent (state, juce::MidiKeyboardComponent::horizontalKeyboard)
{
}

RangeKeyboard::~RangeKeyboard() = default;

} // namespace morvint
