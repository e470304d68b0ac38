// The window: its size from the stored scale, its limits and aspect ratio,
// the scale written back on every resize, and the preset callback's life.
#include "EditorTestSupport.h"

namespace morvint::test
{

namespace
{
struct SizeCase
{
    float scale;
    bool keys;
    int width, height;
};

// Sizes worked out from width = 1000 s and height = s * page height, each
// rounded to the nearest integer with halves going to the even neighbour.
const SizeCase sizeCases[] = {
    { 0.75f, false, 750, 498 },    { 0.75f, true, 750, 570 },   { 0.8f, false, 800, 531 },   { 0.8f, true, 800, 608 },
    { 1.0f, false, 1000, 664 },    { 1.0f, true, 1000, 760 },   { 1.25f, false, 1250, 830 }, { 1.25f, true, 1250, 950 },
    { 1.5f, false, 1500, 996 },    { 1.5f, true, 1500, 1140 },  { 2.0f, false, 2000, 1328 }, { 2.0f, true, 2000, 1520 },
    { 0.9375f, false, 938, 622 },  { 0.9375f, true, 938, 712 }, // 937.5 up, 622.5 and 712.5 down
    { 1.0625f, false, 1062, 706 },                              // 1062.5 down, 705.5 up
    { 0.5f, false, 750, 498 },     { 3.0f, true, 2000, 1520 },  // stored scales out of range
};
} // namespace

TEST (EditorWindow, OpensAtTheStoredScale)
{
    for (const auto& c : sizeCases)
    {
        SCOPED_TRACE (juce::String (c.scale) + (c.keys ? " with keys" : " without keys"));
        MorvintEsrajProcessor p ({});
        p.uiScale = c.scale;
        p.showKeys = c.keys;
        OpenEditor editor (p);

        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
        EXPECT_EQ (editor.page().getBounds(), juce::Rectangle<int> (0, 0, 1000, c.keys ? 760 : 664));
        // The page is scaled by the width alone, and the scale goes back
        // into the processor, clamped.
        const float scale = static_cast<float> (c.width) / 1000.0f;
        EXPECT_EQ (editor.page().getTransform(), juce::AffineTransform::scale (scale));
        EXPECT_FLOAT_EQ (p.uiScale.load(), scale);
    }
}

TEST (EditorWindow, LimitsAndAspectFollowThePageHeight)
{
    struct Case
    {
        bool keys;
        int minHeight, maxHeight;
        double aspect;
    };
    for (const auto& c : { Case { false, 498, 1328, 1000.0 / 664.0 }, Case { true, 570, 1520, 1000.0 / 760.0 } })
    {
        MorvintEsrajProcessor p ({});
        p.showKeys = c.keys;
        OpenEditor editor (p);
        auto* constrainer = editor->getConstrainer();
        ASSERT_NE (constrainer, nullptr);
        EXPECT_EQ (constrainer->getMinimumWidth(), 750);
        EXPECT_EQ (constrainer->getMaximumWidth(), 2000);
        EXPECT_EQ (constrainer->getMinimumHeight(), c.minHeight);
        EXPECT_EQ (constrainer->getMaximumHeight(), c.maxHeight);
        EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), c.aspect);
        EXPECT_TRUE (editor->isResizable());
        EXPECT_NE (editor->resizableCorner, nullptr);
    }
}

TEST (EditorWindow, AResizeScalesThePageByWidthAndIsKeptForTheNextWindow)
{
    MorvintEsrajProcessor p ({});
    p.showKeys = false;
    {
        OpenEditor editor (p);
        // A host that ignores the aspect ratio: the height plays no part.
        editor->setSize (1200, 900);
        EXPECT_EQ (editor.page().getTransform(), juce::AffineTransform::scale (1.2f));
        EXPECT_FLOAT_EQ (p.uiScale.load(), 1.2f);
    }
    OpenEditor again (p);
    EXPECT_EQ (again->getWidth(), 1200);
    EXPECT_EQ (again->getHeight(), 797);

    // Beyond the limits the stored scale stays within 0.75 to 2.
    again->setBounds (0, 0, 2400, 1000);
    EXPECT_FLOAT_EQ (p.uiScale.load(), 2.0f);
    again->setBounds (0, 0, 500, 300);
    EXPECT_FLOAT_EQ (p.uiScale.load(), 0.75f);
}

TEST (EditorWindow, TheKeyboardButtonResizesPageAndWindow)
{
    MorvintEsrajProcessor p ({});
    OpenEditor editor (p);
    auto& page = editor.page();
    ASSERT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 800, 608));

    int sizeChanges = 0;
    const auto windowCallback = page.onSizeChanged;
    page.onSizeChanged = [&] {
        ++sizeChanges;
        windowCallback();
    };

    click (page.keyboardButton);
    EXPECT_FALSE (p.showKeys.load());
    EXPECT_FALSE (page.keyboardButton.getToggleState());
    EXPECT_FALSE (page.keyboard.isVisible());
    EXPECT_EQ (page.getHeight(), 664);
    EXPECT_EQ (editor->getWidth(), 800);
    EXPECT_EQ (editor->getHeight(), 531);
    EXPECT_DOUBLE_EQ (editor->getConstrainer()->getFixedAspectRatio(), 1000.0 / 664.0);
    EXPECT_EQ (editor->getConstrainer()->getMinimumHeight(), 498);
    EXPECT_EQ (editor->getConstrainer()->getMaximumHeight(), 1328);
    EXPECT_EQ (sizeChanges, 1);

    click (page.keyboardButton);
    EXPECT_TRUE (p.showKeys.load());
    EXPECT_TRUE (page.keyboard.isVisible());
    EXPECT_EQ (page.getHeight(), 760);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 800, 608));
    EXPECT_EQ (sizeChanges, 2);
}

TEST (EditorWindow, ThePresetCallbackLivesExactlyAsLongAsTheWindow)
{
    MorvintEsrajProcessor p ({});
    ASSERT_FALSE (p.onPresetChanged);
    bool windowOpen = true;
    int callsAfterClose = 0;
    {
        OpenEditor editor (p);
        ASSERT_TRUE (p.onPresetChanged);
        // Stands between the processor and the window's callback, and counts
        // what would still reach the window once it is closed.
        p.onPresetChanged = [&windowOpen, &callsAfterClose, windowCallback = p.onPresetChanged] {
            if (windowOpen)
                windowCallback();
            else
                ++callsAfterClose;
        };
        p.applyPreset (p.presets.factory.back());
        EXPECT_EQ (editor.page().presetLabel.getText(), p.presets.factory.back().name);
        editor.close();
        windowOpen = false;
    }
    EXPECT_FALSE (p.onPresetChanged);

    // Applying a preset and restoring state, which call the callback while a
    // window is open, reach nothing of the closed one.
    p.applyPreset (p.presets.factory.front());
    restoreState (p, saveState (p));
    EXPECT_EQ (callsAfterClose, 0);
}

} // namespace morvint::test
