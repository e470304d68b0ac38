// The main page: its layout, knobs, preset label and buttons, its toggles and
// the click-focus rule.
#include "EditorTestSupport.h"

namespace morvint::test
{

namespace
{
using Bounds = juce::Rectangle<int>;
} // namespace

// Tests the editor's main page, EditorContent, which is built either directly on a processor with
// noInstallPlaces() or inside an OpenEditor window. They check each child's bounds and stacking
// order under both keyboard settings, and the visibility each child starts with, taken from the
// stored showKeys flag. They also check the two-way binding of the six knobs and the bowing slider
// to their parameters, and the preset label text, which comes from the preset key and the dirty
// flag. The rest cover preset stepping with wrap-around, the settings toggle, and the focus rule
// that disableClickFocus sets. Tests that change state through the processor either pump messages
// or go through OpenEditor before reading the page.
TEST (EditorPage, ChildrenSitWhereTheLayoutPutsThem)
{
    MorvintEsrajProcessor p ({});
    // The same expected table is used for both values of showKeys, so the layout must not depend
    // on it: the keyboard keeps its bounds even while hidden.
    for (const bool keys : { false, true })
    {
        p.showKeys = keys;
        EditorContent page (p, noInstallPlaces());
        const std::pair<juce::Component*, Bounds> expected[] = {
            { &page.prevButton, { 346, 16, 28, 28 } },          { &page.nextButton, { 626, 16, 28, 28 } },
            { &page.presetLabel, { 380, 13, 240, 34 } },        { &page.settingsButton, { 940, 12, 36, 36 } },
            { &page.knobs[0]->slider, { 19, 470, 128, 128 } },  { &page.knobs[1]->slider, { 185, 470, 128, 128 } },
            { &page.knobs[2]->slider, { 351, 470, 128, 128 } }, { &page.knobs[3]->slider, { 517, 470, 128, 128 } },
            { &page.knobs[4]->slider, { 683, 470, 128, 128 } }, { &page.knobs[5]->slider, { 849, 470, 128, 128 } },
            { &page.settingsPage, { 0, 60, 1000, 404 } },       { &page.bowing, { 60, 268, 300, 44 } },
            { &page.keyboardButton, { 6, 624, 40, 30 } },       { &page.copyWarning, { 24, 344, 952, 44 } },
            { &page.keyboard, { 30, 668, 940, 78 } },
        };
        for (const auto& [child, bounds] : expected)
            EXPECT_EQ (child->getBounds(), bounds) << child->getName() << " " << child->getTitle();
        EXPECT_EQ (page.knobs.size(), 6);
        // The 940-pixel keyboard is split across 38 keys, about 24.74 pixels each.
        EXPECT_FLOAT_EQ (page.keyboard.getKeyWidth(), 940.0f / 38.0f);

        // Later children lie in front: the settings page covers the banner.
        const juce::Component* order[] = {
            &page.knobs[0]->slider, &page.knobs[1]->slider, &page.knobs[2]->slider, &page.knobs[3]->slider,
            &page.knobs[4]->slider, &page.knobs[5]->slider, &page.presetLabel,      &page.prevButton,
            &page.nextButton,       &page.settingsButton,   &page.keyboardButton,   &page.copyWarning,
            &page.bowing,           &page.settingsPage,     &page.keyboard,
        };
        // The count is asserted first, so the index loop below never asks for a child past the
        // end.
        ASSERT_EQ (page.getNumChildComponents(), static_cast<int> (std::size (order)));
        for (int i = 0; i < static_cast<int> (std::size (order)); ++i)
            EXPECT_EQ (page.getChildComponent (i), order[i]) << "child " << i;
    }
}

TEST (EditorPage, OpensWithTheStoredKeyboardChoice)
{
    for (const bool keys : { false, true })
    {
        MorvintEsrajProcessor p ({});
        p.showKeys = keys;
        EditorContent page (p, noInstallPlaces());
        // Showing the keys adds 96 pixels of height, room for the 78-high keyboard that starts at
        // y 668 and ends at 746.
        EXPECT_EQ (page.getBounds(), Bounds (0, 0, 1000, keys ? 760 : 664));
        EXPECT_EQ (page.keyboard.isVisible(), keys);
        EXPECT_EQ (page.keyboardButton.getToggleState(), keys);
        // Building the page must read the stored choice without writing it back.
        EXPECT_EQ (p.showKeys.load(), keys);
        // The settings page starts hidden, the bowing slider shown.
        EXPECT_FALSE (page.settingsPage.isVisible());
        EXPECT_TRUE (page.bowing.isVisible());
        EXPECT_FALSE (page.copyWarning.isVisible());
    }
}

TEST (EditorPage, KnobsAreBoundToTheirParametersWithCaptionsAndWords)
{
    struct Row
    {
        const char* id;
        const char* caption;
        const char* left;
        const char* right;
    };
    const Row rows[] = {
        { "air", "ROSIN", "PURE", "GRAINY" },        { "tone", "TONE", "LIGHT", "PRESSED" },
        { "chiff", "SCRATCH", "SMOOTH", "CRUNCHY" }, { "glide", "GLIDE", "FINGERED", "SLIDE" },
        { "tarab", "TARAB", "SILENT", "RINGING" },   { "reverb", "REVERB", "DRY", "WET" },
    };
    MorvintEsrajProcessor p ({});
    EditorContent page (p, noInstallPlaces());
    for (int i = 0; i < 6; ++i)
    {
        const auto& row = rows[i];
        auto& knob = *page.knobs[i];
        SCOPED_TRACE (row.id);
        EXPECT_EQ (knob.caption, row.caption);
        EXPECT_EQ (knob.leftLabel, row.left);
        EXPECT_EQ (knob.rightLabel, row.right);
        EXPECT_EQ (knob.slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (knob.slider.getTextBoxPosition(), juce::Slider::NoTextBox);
        // The guard must hold the very parameter object the tree returns for this id, not merely
        // one with the same value.
        EXPECT_EQ (knob.guard.param, p.parameters.getParameter (row.id));

        // The slider moves its parameter, and the parameter moves the slider.
        auto* parameter = p.parameters.getParameter (row.id);
        const auto& range = parameter->getNormalisableRange();
        // The slider works in plain units, so 0.75 normalised is converted through the parameter's
        // range first. The synchronous notification makes sure the parameter has changed before
        // the check, and the 0.01 tolerance allows for rounding by the range.
        knob.slider.setValue (range.convertFrom0to1 (0.75f), juce::sendNotificationSync);
        EXPECT_NEAR (parameter->getValue(), 0.75f, 0.01f);
        parameter->setValueNotifyingHost (0.25f);
        EXPECT_NEAR (range.convertTo0to1 (static_cast<float> (knob.slider.getValue())), 0.25f, 0.01f);
        // A double-click returns the knob to the parameter's default.
        EXPECT_TRUE (knob.slider.isDoubleClickReturnEnabled());
        EXPECT_FLOAT_EQ (static_cast<float> (knob.slider.getDoubleClickReturnValue()),
                         range.convertFrom0to1 (parameter->getDefaultValue()));
    }

    EXPECT_EQ (page.bowing.getSliderStyle(), juce::Slider::LinearHorizontal);
    EXPECT_EQ (page.bowingGuard.param, p.parameters.getParameter ("bowing"));
    EXPECT_TRUE (page.bowing.isDoubleClickReturnEnabled());
    EXPECT_DOUBLE_EQ (page.bowing.getDoubleClickReturnValue(), 0.3);
    page.bowing.setValue (0.9, juce::sendNotificationSync);
    EXPECT_NEAR (plain (p, "bowing"), 0.9f, 1e-6f);
}

TEST (EditorPage, PresetLabelShowsTheNameAfterTheFirstSlash)
{
    struct Case
    {
        const char* key;
        bool dirty;
        const char* label;
    };
    // The label is the text after the first slash, so "user/A/B" keeps its later slash. A key with
    // no slash, or with nothing after the slash, shows "Init", and a dirty preset gets " *"
    // appended.
    const Case cases[] = {
        { "factory/Concert", false, "Concert" },
        { "factory/Concert", true, "Concert *" },
        { "", false, "Init" },
        { "", true, "Init *" },
        { "Concert", false, "Init" },
        { "factory/", false, "Init" },
        { "user/A/B", false, "A/B" },
    };
    MorvintEsrajProcessor p ({});
    EditorContent page (p, noInstallPlaces());
    for (const auto& c : cases)
    {
        p.setPresetKey (c.key);
        p.presetDirty = c.dirty;
        page.refreshPresetLabel();
        EXPECT_EQ (page.presetLabel.getText(), c.label) << "key \"" << c.key << "\"";
    }
}

TEST (EditorPage, PresetLabelFollowsStateRestoreAndChangesThroughTheWindow)
{
    MorvintEsrajProcessor p ({});
    OpenEditor editor (p);
    auto& label = editor.page().presetLabel;
    // A fresh processor opens the window on the preset named "Concert".
    EXPECT_EQ (label.getText(), "Concert");

    setPlain (p, "air", 0.9f);
    // The parameter change reaches the label only after queued messages run, so they are pumped
    // before the check.
    pumpMessages();
    EXPECT_EQ (label.getText(), "Concert *");

    // A state saved under another preset key.
    juce::MemoryBlock state;
    p.getStateInformation (state);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
    ASSERT_NE (xml, nullptr);
    // The saved XML is edited to carry another preset key with the dirty flag cleared, so the
    // restored label must drop the " *" shown above.
    xml->setAttribute ("preset", "user/Evening/Slow");
    xml->setAttribute ("presetDirty", false);
    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary (*xml, edited);
    restoreState (p, edited);
    EXPECT_EQ (label.getText(), "Evening/Slow");
}

TEST (EditorPage, PresetButtonsStepThroughThePresetsAndWrapAround)
{
    MorvintEsrajProcessor p ({});
    OpenEditor editor (p);
    auto& page = editor.page();
    const auto& factory = p.presets.factory;
    // At least two presets are needed so that the wrap from last to first differs from an ordinary
    // step.
    ASSERT_GE (factory.size(), 2u);

    // Starting on the first preset, "previous" wraps to the last, "next" wraps back to the first,
    // and a second "next" lands on index 1.
    p.applyPreset (factory.front());
    click (page.prevButton);
    EXPECT_EQ (p.getPresetKey(), factory.back().key());
    EXPECT_EQ (page.presetLabel.getText(), factory.back().name);

    click (page.nextButton);
    EXPECT_EQ (p.getPresetKey(), factory.front().key());
    click (page.nextButton);
    EXPECT_EQ (p.getPresetKey(), factory[1].key());
    EXPECT_EQ (page.presetLabel.getText(), factory[1].name);
}

TEST (EditorPage, SettingsButtonSwapsTheSettingsPageAndTheBowingSlider)
{
    MorvintEsrajProcessor p ({});
    EditorContent page (p, noInstallPlaces());
    // Each click toggles the button, so the first pass expects the settings page shown and the
    // second expects it hidden. The bowing slider is always the opposite, and the knobs stay
    // visible either way.
    for (const bool shown : { true, false })
    {
        click (page.settingsButton);
        EXPECT_EQ (page.settingsButton.getToggleState(), shown);
        EXPECT_EQ (page.settingsPage.isVisible(), shown);
        EXPECT_EQ (page.bowing.isVisible(), ! shown);
        for (auto* knob : page.knobs)
            EXPECT_TRUE (knob->slider.isVisible());
    }
}

TEST (EditorPage, ClicksTakeNoKeyboardFocusExceptInTextEditors)
{
    juce::Component root, plain, nested;
    juce::TextEditor editor;
    juce::Component insideEditor;
    root.addAndMakeVisible (plain);
    plain.addAndMakeVisible (nested);
    root.addAndMakeVisible (editor);
    editor.addAndMakeVisible (insideEditor);

    // The call leaves the root's own flag alone and turns click focus off for its descendants. The
    // exception is a TextEditor, which keeps click focus for itself and for its children.
    disableClickFocus (root);
    EXPECT_TRUE (root.getMouseClickGrabsKeyboardFocus());
    EXPECT_FALSE (plain.getMouseClickGrabsKeyboardFocus());
    EXPECT_FALSE (nested.getMouseClickGrabsKeyboardFocus());
    EXPECT_TRUE (editor.getMouseClickGrabsKeyboardFocus());
    EXPECT_TRUE (insideEditor.getMouseClickGrabsKeyboardFocus());

    // On the page itself every control leaves the focus alone.
    MorvintEsrajProcessor p ({});
    EditorContent page (p, noInstallPlaces());
    for (auto* child : page.getChildren())
        EXPECT_FALSE (child->getMouseClickGrabsKeyboardFocus()) << child->getTitle();
    // Both flags start true, so reading false afterwards proves getInterceptsMouseClicks wrote
    // each of them.
    bool self = true, children = true;
    page.presetLabel.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
}

} // namespace morvint::test
