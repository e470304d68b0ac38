#pragma once

#include "../processor/ProcessorFixture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace morvint::test
{

// JUCE's message thread for every editor test; nested initialisers share one.
inline ::testing::Environment* const editorEnvironment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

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
    using juce::ComponentPeer::localToGlobal;
    using juce::ComponentPeer::globalToLocal;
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

// A mouse event at a point of the component, from the main mouse source.
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> position)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             juce::ModifierKeys(),
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &c,
             &c,
             now,
             position,
             now,
             1,
             false };
}

// Straight-alpha "over" of src on dst, both unpremultiplied: the colour a
// translucent fill leaves on what was there.
inline juce::Colour over (juce::Colour src, juce::Colour dst)
{
    const float sa = src.getFloatAlpha(), da = dst.getFloatAlpha();
    const float a = sa + da * (1.0f - sa);
    const auto mix = [&] (float s, float d) { return (s * sa + d * da * (1.0f - sa)) / a; };
    return juce::Colour::fromFloatRGBA (mix (src.getFloatRed(), dst.getFloatRed()),
                                        mix (src.getFloatGreen(), dst.getFloatGreen()),
                                        mix (src.getFloatBlue(), dst.getFloatBlue()), a);
}

// Channels within a tolerance that covers the renderer's integer blending.
inline ::testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    const auto d = [] (juce::uint8 x, juce::uint8 y) { return std::abs (static_cast<int> (x) - static_cast<int> (y)); };
    if (d (actual.getAlpha(), expected.getAlpha()) <= tolerance && d (actual.getRed(), expected.getRed()) <= tolerance
        && d (actual.getGreen(), expected.getGreen()) <= tolerance
        && d (actual.getBlue(), expected.getBlue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.toDisplayString (true) << " is not "
                                         << expected.toDisplayString (true);
}

} // namespace morvint::test
