#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace morvint
{

// The editor's one look: gold, cream and taupe on near-black browns, Inter
// text, and its own knob and track drawing. Everything it does not override
// is LookAndFeel_V4's drawing in this palette.
class EsrajLook : public juce::LookAndFeel_V4
{
public:
    EsrajLook();

    juce::Font getPopupMenuFont() override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getLabelFont (juce::Label&) override;

    // Every linear slider, whatever its style, is a horizontal track with a
    // round thumb.
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
};

} // namespace morvint
