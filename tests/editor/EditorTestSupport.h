#pragma once

#include "../processor/ProcessorFixture.h"

#include "PluginEditor.h"

#include <cmath>
#include <memory>

namespace morvint::test
{

// An editor made the way a host makes one, closed the way a host closes it.
struct OpenEditor
{
    explicit OpenEditor (MorvintEsrajProcessor& p)
        : processor (p), editor (dynamic_cast<MorvintEsrajEditor*> (p.createEditor()))
    {
    }
    ~OpenEditor() { close(); }

    void close()
    {
        if (editor == nullptr)
            return;
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    MorvintEsrajEditor& operator*() const { return *editor; }
    MorvintEsrajEditor* operator->() const { return editor.get(); }
    EditorContent& page() const { return editor->content; }

    MorvintEsrajProcessor& processor;
    std::unique_ptr<MorvintEsrajEditor> editor;
};

// A button click as JUCE delivers it: through the message loop. The button
// keeps its pressed look until the mouse moves; here it moves away.
inline void click (juce::Button& button)
{
    button.triggerClick();
    pumpMessages (20);
    button.setState (juce::Button::buttonNormal);
}

// The window as it appears on screen, one pixel per window unit.
inline juce::Image snapshot (juce::Component& window)
{
    return window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
}

// Colour arithmetic for expected pixels, in floating point.
struct Rgb
{
    double r, g, b;
};

inline Rgb rgb (juce::Colour c)
{
    return { (double) c.getRed(), (double) c.getGreen(), (double) c.getBlue() };
}

// A translucent colour painted over an opaque one.
inline Rgb over (juce::Colour top, Rgb below)
{
    const double a = top.getAlpha() / 255.0;
    return { top.getRed() * a + below.r * (1.0 - a),
             top.getGreen() * a + below.g * (1.0 - a),
             top.getBlue() * a + below.b * (1.0 - a) };
}

inline Rgb over (juce::Colour top, juce::Colour below) { return over (top, rgb (below)); }

inline Rgb mix (Rgb a, Rgb b, double t)
{
    return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t };
}

inline Rgb mix (juce::Colour a, juce::Colour b, double t) { return mix (rgb (a), rgb (b), t); }

inline ::testing::AssertionResult pixelNear (const juce::Image& image, int x, int y, Rgb expected, double tolerance)
{
    const auto actual = image.getPixelAt (x, y);
    const double dr = std::abs (actual.getRed() - expected.r);
    const double dg = std::abs (actual.getGreen() - expected.g);
    const double db = std::abs (actual.getBlue() - expected.b);
    if (dr <= tolerance && dg <= tolerance && db <= tolerance && actual.getAlpha() == 255)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel (" << x << ", " << y << ") is " << actual.toDisplayString (true)
           << ", expected about " << expected.r << " " << expected.g << " " << expected.b;
}

inline ::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected)
{
    return pixelNear (image, x, y, rgb (expected), 0.0);
}

} // namespace morvint::test

namespace morvint::test
{

// A left-button mouse event on a component, at a point of its own.
inline juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> at, juce::Point<float> downAt, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                             juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                             0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now, downAt, now, 1, dragged);
}

// Press on a slider and drag it upwards; the button stays held.
inline void pressAndDrag (juce::Slider& slider)
{
    const auto start = slider.getLocalBounds().getCentre().toFloat();
    slider.mouseDown (mouseEvent (slider, start, start, false));
    slider.mouseDrag (mouseEvent (slider, start.translated (0.0f, -30.0f), start, true));
}

inline void release (juce::Slider& slider)
{
    const auto start = slider.getLocalBounds().getCentre().toFloat();
    slider.mouseUp (mouseEvent (slider, start.translated (0.0f, -30.0f), start, true));
}

} // namespace morvint::test
