/*
 * Builds the settings panel from the processor's parameter tree. Six choice parameters become
 * captioned combo boxes and twelve float parameters become captioned rotary knobs, each bound
 * through an attachment, so the tree stays the only store of values and the page keeps no
 * reference to the processor. Each row owns its controls and its attachment. paint draws the
 * background, two section headings and a divider between them; resized spreads the combos across
 * one row and sets the knobs in an eight-column grid.
 */
#include "SettingsPage.h"

#include "Faces.h"
#include "PluginProcessor.h"

namespace morvint
{

namespace
{
// The order here is the left-to-right order of the combo boxes.
const char* const comboIds[] = { "sa", "thaat", "intonation", "off_notes", "size", "breath" };

// Twelve knobs in eight columns: the first eight fill row 0 and the last four start row 1 from the
// left.
const char* const sliderIds[] = { "vibrato",    "attack", "release", "vib_rate", "vib_delay", "vel_curve",
                                  "bend_range", "a4",     "volume",  "room",     "eq_low",    "eq_high" };

juce::String captionOf (const juce::RangedAudioParameter& parameter)
{
    // The name is cut to at most 32 characters before it is upper-cased.
    return parameter.getName (32).toUpperCase();
}
} // namespace

SettingsPage::SettingsPage (MorvintEsrajProcessor& processor)
{
    auto& tree = processor.parameters;

    for (const auto* id : comboIds)
    {
        // The OwnedArray takes ownership once the row is added at the end of the loop.
        auto* row = new ComboRow();
        // Every id here names a choice parameter of the layout.
        auto& choice = *dynamic_cast<juce::AudioParameterChoice*> (tree.getParameter (id));

        // Item id = choice index + 1, which is how the attachment maps them.
        row->combo.addItemList (choice.choices, 1);
        row->attachment =
            std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (tree, id, row->combo);

        row->label.setText (captionOf (choice), juce::dontSendNotification);
        row->label.setJustificationType (juce::Justification::centredLeft);
        row->label.setFont (gui::font (2, 11.0f));

        addAndMakeVisible (row->combo);
        addAndMakeVisible (row->label);
        comboRows.add (row);
    }

    for (const auto* id : sliderIds)
    {
        auto* row = new SliderRow();
        auto* parameter = tree.getParameter (id);

        row->slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        // The value box is 70 by 15 and editable (false means it is not read-only); a transparent
        // outline leaves it borderless.
        row->slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 70, 15);
        row->slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
        // Range, text form, typed-text parsing and the double-click default
        // all come from the parameter through the attachment.
        row->attachment =
            std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (tree, id, row->slider);
        row->guard.attach (row->slider, parameter);
        showNonFiniteAsDefault (row->slider);

        row->label.setText (captionOf (*parameter), juce::dontSendNotification);
        row->label.setJustificationType (juce::Justification::centred);
        row->label.setFont (gui::font (2, 9.5f));

        addAndMakeVisible (row->slider);
        addAndMakeVisible (row->label);
        sliderRows.add (row);
    }
}

SettingsPage::~SettingsPage() = default;

void SettingsPage::paint (juce::Graphics& g)
{
    // Translucent, so the artwork shows faintly through.
    g.fillAll (juce::Colour (0xf017110d));

    g.setColour (juce::Colour (0xd9d8a660));
    g.setFont (gui::font (2, 12.0f));
    g.drawText ("T U N I N G", juce::Rectangle<int> (30, 12, 300, 16), juce::Justification::centredLeft, true);
    g.drawText ("P L A Y I N G   A N D   S O U N D", juce::Rectangle<int> (30, 108, 400, 16),
                juce::Justification::centredLeft, true);

    // The divider runs from x 30 to 30 short of the right edge, between the combo boxes (which end
    // at y 84) and the second heading at y 108; a page 60 wide or narrower gets no divider.
    const int right = getWidth() - 30;
    if (right > 30)
    {
        g.setColour (juce::Colour (0x26d8a660));
        g.drawHorizontalLine (98, 30.0f, static_cast<float> (right));
    }
}

void SettingsPage::resized()
{
    // The content area leaves a margin of 30 on each side.
    const int w = getWidth() - 60;

    // One slot more than there are combo rows: the last stays empty.
    const int pitch = w / (comboRows.size() + 1);
    // For a page 1000 wide, w is 940, so pitch is 940 / 7 = 134 and each field is 110 wide with a
    // gap of 24.
    const int fieldWidth = pitch - 24;
    for (int i = 0; i < comboRows.size(); ++i)
    {
        const int x = 30 + i * pitch;
        comboRows[i]->label.setBounds (x, 34, fieldWidth, 16);
        comboRows[i]->combo.setBounds (x, 54, fieldWidth, 30);
    }

    // Eight columns; each knob is inset 12 on both sides of its caption.
    const int colWidth = w / 8;
    for (int i = 0; i < sliderRows.size(); ++i)
    {
        const int c = i % 8;
        const int r = i / 8;
        // With w 940, colWidth is 117, so knob 8 (column 0, row 1) sits at x 42, y 254, 93 by 84,
        // and its caption at y 340 lies just below the knob's bottom edge.
        sliderRows[i]->slider.setBounds (colWidth * c + 42, 120 * r + 134, colWidth - 24, 84);
        sliderRows[i]->label.setBounds (colWidth * c + 30, 120 * r + 220, colWidth, 16);
    }
}

} // namespace morvint
