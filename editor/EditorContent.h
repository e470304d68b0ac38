#pragma once

#include "CopyWarning.h"
#include "DragGuard.h"
#include "EsrajLook.h"
#include "RangeKeyboard.h"
#include "SettingsPage.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>
#include <memory>

namespace morvint
{

class MorvintEsrajProcessor;

// One rotary control of the main page's row, with the words the page draws
// around it.
struct Knob
{
    juce::Slider slider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    juce::String caption;
    juce::String leftLabel;
    juce::String rightLabel;
    DragGuard guard; // last, so it goes before the slider and its attachment
};

// The editor's page, laid out on a canvas 1000 units wide and 664 high (760
// with the keyboard); the window scales it as a whole.
class EditorContent : public juce::Component
{
public:
    static constexpr int pageWidth = 1000;
    static constexpr int pageHeight = 664;
    static constexpr int pageHeightWithKeys = 760;

    // places: where the page looks for another installed copy of the
    // plug-in; the window passes this process's own.
    EditorContent (MorvintEsrajProcessor& processor, const InstallPlaces& places);
    ~EditorContent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void refreshPresetLabel();
    void setKeyboardShown (bool on);

    void showPreviousPreset();
    void showNextPreset();
    void toggleSettings();
    void toggleKeyboard();

    // Called after the page's height changed.
    std::function<void()> onSizeChanged;

    MorvintEsrajProcessor& processor;
    EsrajLook look;
    juce::Image artwork;
    juce::OwnedArray<Knob> knobs;
    juce::Slider bowing;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> bowingAttachment;
    DragGuard bowingGuard;
    juce::TextButton prevButton { "<" };
    juce::TextButton nextButton { ">" };
    juce::TextButton settingsButton;
    juce::TextButton keyboardButton;
    juce::Label presetLabel;
    SettingsPage settingsPage;
    juce::MidiKeyboardState keyboardState;
    RangeKeyboard keyboard;
    CopyWarning copyWarning;

private:
    void paintGear (juce::Graphics&) const;
    void paintPiano (juce::Graphics&) const;

    JUCE_DECLARE_NON_COPYABLE (EditorContent)
};

// Clicks on the component's descendants leave the keyboard focus where it is,
// so the host keeps getting its key presses; text editors still take it.
void disableClickFocus (juce::Component& component);

} // namespace morvint
