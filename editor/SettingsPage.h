#pragma once

#include "DragGuard.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace morvint
{

class MorvintEsrajProcessor;

// A choice parameter as a combo box with its caption. The attachment is
// declared last so it stops listening before its combo box goes.
struct ComboRow
{
    juce::ComboBox combo;
    juce::Label label;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;
};

// A float parameter as a small knob with a value box below and its caption.
// The guard comes last so it closes an open drag before the attachment goes.
struct SliderRow
{
    juce::Slider slider;
    juce::Label label;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    DragGuard guard;
};

// The panel over the artwork that edits every parameter without a control
// on the main page: tuning and bow control as combo boxes, playing and sound
// as a grid of knobs. It uses the processor only while it is built.
class SettingsPage : public juce::Component
{
public:
    explicit SettingsPage (MorvintEsrajProcessor& processor);
    ~SettingsPage() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    // Destroyed in reverse: the combo rows first, then the slider rows, each
    // array from its last row to its first.
    juce::OwnedArray<SliderRow> sliderRows;
    juce::OwnedArray<ComboRow> comboRows;

    JUCE_DECLARE_NON_COPYABLE (SettingsPage)
};

} // namespace morvint
