#pragma once

#include "../processor/ProcessorFixture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace morvint::test
{

// JUCE's message thread for every editor test; nested initialisers share one.
inline ::testing::Environment* const editorEnvironment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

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
