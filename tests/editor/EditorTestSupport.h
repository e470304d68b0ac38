#pragma once

#include "../processor/ProcessorFixture.h"

#include "PluginEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <map>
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

// Places with no bundle to start from: a page given them finds no other
// installed copy.
inline InstallPlaces noInstallPlaces()
{
    return {};
}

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

// Stands in for a native window when there is no display. JUCE's keyboard
// only finds a note under a point that lies on screen, and a component only
// passes repaints up to a window; this peer answers the first from its
// bounds and counts the second.
class HeadlessPeer : public juce::ComponentPeer
{
public:
    HeadlessPeer (juce::Component& c, int styleFlags, int& repaintCounter)
        : juce::ComponentPeer (c, styleFlags), bounds (c.getBounds()), repaints (repaintCounter)
    {
    }

    void* getNativeHandle() const override { return nullptr; }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    void setBounds (const juce::Rectangle<int>& b, bool) override { bounds = b; }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    using juce::ComponentPeer::globalToLocal;
    using juce::ComponentPeer::localToGlobal;
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return false; }
    void toFront (bool) override {}
    void toBehind (juce::ComponentPeer*) override {}
    bool isFocused() const override { return false; }
    void grabFocus() override {}
    void repaint (const juce::Rectangle<int>&) override { ++repaints; }
    void performAnyPendingRepaintsNow() override {}
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return {}; }
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}

private:
    juce::Rectangle<int> bounds;
    int& repaints;
};

// A top-level component "on screen" through a HeadlessPeer.
struct HeadlessWindow : juce::Component
{
    explicit HeadlessWindow (juce::Rectangle<int> area)
    {
        setBounds (area);
        setVisible (true);
        addToDesktop (0);
    }

    ~HeadlessWindow() override { removeFromDesktop(); }

    juce::ComponentPeer* createNewPeer (int styleFlags, void*) override
    {
        return new HeadlessPeer (*this, styleFlags, repaints);
    }

    int repaints = 0;
};

// What a host hears of change gestures, per parameter index.
struct GestureCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++begins[index]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++ends[index]; }

    int totalEnds() const
    {
        int n = 0;
        for (const auto& [index, count] : ends)
            n += count;
        return n;
    }

    std::map<int, int> begins, ends;
};

// A left-button mouse event on a component, at a point of its own; a drag
// carries the point where the button went down.
inline juce::MouseEvent mouseAt (juce::Component& target, juce::Point<float> at, juce::Point<float> downAt,
                                 bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                             juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &target,
                             &target, now, downAt, now, 1, dragged);
}

inline juce::MouseEvent mouseAt (juce::Component& target, juce::Point<float> at)
{
    return mouseAt (target, at, at, false);
}

// Press on a slider and drag it upwards; the button stays held.
inline void pressAndDrag (juce::Slider& slider)
{
    const auto start = slider.getLocalBounds().getCentre().toFloat();
    slider.mouseDown (mouseAt (slider, start));
    slider.mouseDrag (mouseAt (slider, start.translated (0.0f, -30.0f), start, true));
}

inline void release (juce::Slider& slider)
{
    const auto start = slider.getLocalBounds().getCentre().toFloat();
    slider.mouseUp (mouseAt (slider, start.translated (0.0f, -30.0f), start, true));
}

// Colour arithmetic for expected pixels, in floating point, channels and
// alpha from 0 to 255, not premultiplied.
struct Rgba
{
    Rgba (double red, double green, double blue, double alpha = 255.0) : r (red), g (green), b (blue), a (alpha) {}
    Rgba (juce::Colour c) : r (c.getRed()), g (c.getGreen()), b (c.getBlue()), a (c.getAlpha()) {}

    double r, g, b, a;
};

// A translucent colour painted over another: the colour the fill leaves on
// what was there.
inline Rgba over (Rgba top, Rgba below)
{
    const double ta = top.a / 255.0, ba = below.a / 255.0;
    const double a = ta + ba * (1.0 - ta);
    if (a <= 0.0)
        return { 0.0, 0.0, 0.0, 0.0 };
    const auto blend = [&] (double t, double b) { return (t * ta + b * ba * (1.0 - ta)) / a; };
    return { blend (top.r, below.r), blend (top.g, below.g), blend (top.b, below.b), a * 255.0 };
}

inline Rgba mix (Rgba from, Rgba to, double t)
{
    return { from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t,
             from.a + (to.a - from.a) * t };
}

// Every channel and the alpha within a tolerance that covers the renderer's
// integer blending.
inline ::testing::AssertionResult near (juce::Colour actual, Rgba expected, double tolerance = 3.0)
{
    const auto off = [tolerance] (int channel, double wanted) { return std::abs (channel - wanted) > tolerance; };
    if (off (actual.getRed(), expected.r) || off (actual.getGreen(), expected.g) || off (actual.getBlue(), expected.b)
        || off (actual.getAlpha(), expected.a))
        return ::testing::AssertionFailure() << actual.toDisplayString (true) << " is not about " << expected.r << " "
                                             << expected.g << " " << expected.b << " alpha " << expected.a;
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult pixelNear (const juce::Image& image, int x, int y, Rgba expected, double tolerance)
{
    return near (image.getPixelAt (x, y), expected, tolerance) << " at pixel (" << x << ", " << y << ")";
}

inline ::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected)
{
    return pixelNear (image, x, y, expected, 0.0);
}

} // namespace morvint::test
