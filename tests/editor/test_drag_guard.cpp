// A window closed in the middle of a drag leaves no change gesture open at
// the host, and otherwise ends nothing of its own.
#include "EditorTestSupport.h"

namespace morvint::test
{

namespace
{
int indexOf (MorvintEsrajProcessor& p, const char* id)
{
    return p.parameters.getParameter (id)->getParameterIndex();
}

juce::Slider& sliderOf (EditorContent& page, const juce::String& id)
{
    if (id == "bowing")
        return page.bowing;
    for (auto* knob : page.knobs)
        if (knob->guard.param->paramID == id)
            return knob->slider;
    throw std::runtime_error ("no slider for " + id.toStdString());
}
} // namespace

TEST (DragGuard, ClosingTheWindowMidDragEndsThatGestureOnce)
{
    for (const char* id : { "chiff", "reverb", "bowing" })
    {
        SCOPED_TRACE (id);
        MorvintEsrajProcessor p ({});
        GestureCounter host;
        p.addListener (&host);
        {
            OpenEditor editor (p);
            pressAndDrag (sliderOf (editor.page(), id));
            ASSERT_EQ (host.begins[indexOf (p, id)], 1);
            ASSERT_EQ (host.totalEnds(), 0);
        }
        EXPECT_EQ (host.ends[indexOf (p, id)], 1);
        EXPECT_EQ (host.totalEnds(), 1);
        EXPECT_EQ (host.begins.size(), 1u);
        p.removeListener (&host);
    }
}

TEST (DragGuard, AfterCompletedDragsClosingEndsNothing)
{
    MorvintEsrajProcessor p ({});
    GestureCounter host;
    p.addListener (&host);
    {
        OpenEditor editor (p);
        auto& knob = *editor.page().knobs[0];
        for (int drag = 1; drag <= 2; ++drag)
        {
            pressAndDrag (knob.slider);
            EXPECT_TRUE (knob.guard.dragging);
            release (knob.slider);
            EXPECT_FALSE (knob.guard.dragging);
            EXPECT_EQ (host.begins[indexOf (p, "air")], drag);
            EXPECT_EQ (host.ends[indexOf (p, "air")], drag);
        }
    }
    EXPECT_EQ (host.totalEnds(), 2);
    p.removeListener (&host);
}

TEST (DragGuard, WithoutAParameterItOnlyLetsGoOfTheSlider)
{
    {
        DragGuard detached;
    }

    // The host hears this slider through its attachment; the guard was given
    // no parameter, so going mid-drag it ends nothing, not even through the
    // slider.
    MorvintEsrajProcessor p ({});
    GestureCounter host;
    p.addListener (&host);
    juce::Slider slider;
    slider.setBounds (0, 0, 100, 100);
    juce::AudioProcessorValueTreeState::SliderAttachment attachment (p.parameters, "air", slider);
    {
        DragGuard guard;
        guard.attach (slider, nullptr);
        pressAndDrag (slider);
        EXPECT_TRUE (guard.dragging);
        ASSERT_EQ (host.begins[indexOf (p, "air")], 1);
    }
    EXPECT_FALSE (slider.onDragStart);
    EXPECT_FALSE (slider.onDragEnd);
    EXPECT_EQ (host.totalEnds(), 0);

    // The drag itself is left alone: releasing the button ends it as usual.
    release (slider);
    EXPECT_EQ (host.ends[indexOf (p, "air")], 1);
    EXPECT_EQ (host.totalEnds(), 1);
    p.removeListener (&host);
}

} // namespace morvint::test
