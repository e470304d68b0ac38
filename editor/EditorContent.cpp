/*
 * Builds the plug-in's main page: one rotary knob per knobRows entry, a bowing slider, preset
 * arrows and name, a copy warning, and toggles for a settings page and a keyboard. Each slider
 * gets an attachment, then a drag guard, then a non-finite fallback, in that order. Button clicks
 * call the page's own methods, which step presets on the processor or flip which children are
 * visible. The keyboard's shown state lives on the processor, so each new page opens as the last
 * one was left.
 */
#include "EditorContent.h"

#include "BinaryData.h"
#include "Faces.h"
#include "PluginProcessor.h"

namespace morvint
{

namespace
{
struct KnobRow
{
    const char* parameterId;
    const char* leftLabel;
    const char* rightLabel;
};

// Knobs appear left to right in this order, and the count sets the column width in resized and
// paint, so adding a row narrows every column.
constexpr KnobRow knobRows[] = {
    { "air", "PURE", "GRAINY" },      { "tone", "LIGHT", "PRESSED" },   { "chiff", "SMOOTH", "CRUNCHY" },
    { "glide", "FINGERED", "SLIDE" }, { "tarab", "SILENT", "RINGING" }, { "reverb", "DRY", "WET" },
};

// The value bubble shows the parameter's text while dragging and hovering.
void showValueBubble (juce::Slider& slider, juce::Component& parent)
{
    // With no text box the slider's whole area is the dial; the popup, attached to the page, shows
    // the value, with a 2000 ms hover timeout.
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setPopupDisplayEnabled (true, true, &parent, 2000);
}
} // namespace

EditorContent::EditorContent (MorvintEsrajProcessor& p, const InstallPlaces& places)
    : processor (p), artwork (juce::ImageCache::getFromMemory (MorvintData::artwork_jpg, MorvintData::artwork_jpgSize)),
      settingsPage (p), keyboard (p, keyboardState)
{
    setLookAndFeel (&look);

    for (const auto& row : knobRows)
    {
        auto knob = std::make_unique<Knob>();
        knob->slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        showValueBubble (knob->slider, *this);
        // The attachment must exist first: the guard only follows gestures the attachment begins,
        // and the fallback reads the slider's double-click value once it is set up.
        knob->attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            processor.parameters, row.parameterId, knob->slider);
        auto* parameter = processor.parameters.getParameter (row.parameterId);
        knob->guard.attach (knob->slider, parameter);
        showNonFiniteAsDefault (knob->slider);
        knob->caption = parameter->getName (32).toUpperCase();
        knob->leftLabel = row.leftLabel;
        knob->rightLabel = row.rightLabel;
        addAndMakeVisible (knob->slider);
        knobs.add (knob.release());
    }

    presetLabel.setJustificationType (juce::Justification::centred);
    presetLabel.setFont (gui::font (1, 16.0f));
    presetLabel.setColour (juce::Label::textColourId, juce::Colour (0xffe9dcc8));
    presetLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (presetLabel);

    prevButton.onClick = [this] { showPreviousPreset(); };
    nextButton.onClick = [this] { showNextPreset(); };

    settingsButton.setClickingTogglesState (true);
    settingsButton.setTitle ("Settings");
    settingsButton.onClick = [this] { toggleSettings(); };

    keyboardButton.setClickingTogglesState (true);
    keyboardButton.setTitle ("Keyboard");
    keyboardButton.setTooltip ("Show or hide the keyboard");
    // The page paints the piano icon under the button, gold while on.
    keyboardButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0x00000000));
    keyboardButton.onClick = [this] { toggleKeyboard(); };

    addAndMakeVisible (prevButton);
    addAndMakeVisible (nextButton);
    addAndMakeVisible (settingsButton);
    addAndMakeVisible (keyboardButton);

    addChildComponent (copyWarning);
    if (const auto other = findOtherInstalledCopy (processor.wrapperType, places))
    {
        copyWarning.message.setText (copyWarningMessage (*other), juce::dontSendNotification);
        copyWarning.message.setTooltip (other->path);
        copyWarning.setVisible (true);
    }

    bowing.setSliderStyle (juce::Slider::LinearHorizontal);
    showValueBubble (bowing, *this);
    bowing.setTitle ("Bowing");
    bowingAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.parameters, "bowing", bowing);
    bowingGuard.attach (bowing, processor.parameters.getParameter ("bowing"));
    // Set before showNonFiniteAsDefault, which captures the double-click value once, so a
    // non-finite bowing value shows as 0.3.
    bowing.setDoubleClickReturnValue (true, 0.3);
    showNonFiniteAsDefault (bowing);
    addAndMakeVisible (bowing);

    addChildComponent (settingsPage);
    addChildComponent (keyboard);

    // Runs after every child, the settings page and keyboard included, is added, since it only
    // reaches children present when it is called.
    disableClickFocus (*this);
    refreshPresetLabel();
    setSize (pageWidth, pageHeight);
    setKeyboardShown (processor.showKeys.load());
}

EditorContent::~EditorContent()
{
    // The page's own Component base outlives the look member and must not
    // keep pointing at it.
    setLookAndFeel (nullptr);
}

void EditorContent::resized()
{
    prevButton.setBounds (346, 16, 28, 28);
    nextButton.setBounds (626, 16, 28, 28);
    presetLabel.setBounds (380, 13, 240, 34);
    settingsButton.setBounds (940, 12, 36, 36);

    // Each knob is 128 wide and centred in its column: with six knobs the column is 166, so knob 0
    // sits at x 19 (centre 83) and knob 5 at x 849. The 4 units left by the integer division stay
    // at the right edge.
    const int n = knobs.size();
    if (n > 0)
    {
        const int column = pageWidth / n;
        for (int i = 0; i < n; ++i)
            knobs[i]->slider.setBounds (column / 2 - 64 + i * column, 470, 128, 128);
    }

    settingsPage.setBounds (0, 60, 1000, 404);
    bowing.setBounds (60, 268, 300, 44);
    keyboardButton.setBounds (6, 624, 40, 30);
    copyWarning.setBounds (24, 344, 952, 44);
    keyboard.setBounds (30, 668, 940, 78);
    // The 38 white keys of the playable range fill the keyboard's width.
    keyboard.setKeyWidth (940.0f / 38.0f);
}

void EditorContent::refreshPresetLabel()
{
    // A key such as "Bank/Name" shows as "Name"; a key with no slash, or an empty one, gives an
    // empty string and shows as "Init". An unsaved change adds " *".
    auto name = processor.getPresetKey().fromFirstOccurrenceOf ("/", false, false);
    if (name.isEmpty())
        name = "Init";
    if (processor.presetDirty.load())
        name << " *";
    presetLabel.setText (name, juce::dontSendNotification);
}

void EditorContent::setKeyboardShown (bool on)
{
    // Stored on the processor so the next page built for it reads the same state in its
    // constructor.
    processor.showKeys.store (on);
    keyboardButton.setToggleState (on, juce::dontSendNotification);
    keyboard.setVisible (on);
    setSize (pageWidth, on ? pageHeightWithKeys : pageHeight);
    // Empty while the constructor runs, since the owner can only set it afterwards, hence the
    // check.
    if (onSizeChanged)
        onSizeChanged();
}

void EditorContent::showPreviousPreset()
{
    processor.stepPreset (-1);
}

void EditorContent::showNextPreset()
{
    processor.stepPreset (1);
}

void EditorContent::toggleSettings()
{
    const bool on = settingsButton.getToggleState();
    settingsPage.setVisible (on);
    bowing.setVisible (! on);
    settingsButton.setToggleState (on, juce::dontSendNotification);
    // The bowing box is painted only while the settings page is hidden.
    repaint();
}

void EditorContent::toggleKeyboard()
{
    setKeyboardShown (keyboardButton.getToggleState());
}

void disableClickFocus (juce::Component& component)
{
    for (auto* child : component.getChildren())
    {
        // Text editors and everything inside them are skipped, so they keep taking focus on click.
        if (dynamic_cast<juce::TextEditor*> (child) != nullptr)
            continue;
        child->setMouseClickGrabsKeyboardFocus (false);
        disableClickFocus (*child);
    }
}

} // namespace morvint
