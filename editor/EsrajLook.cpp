/*
 * Gives the page its look: the constructor fills a palette of colour IDs for sliders, value
 * bubbles, labels, combo boxes, popup menus and text buttons, the font methods pick faces from
 * gui::font, and two methods draw linear and rotary sliders from scratch. Text buttons get
 * transparent fills, both on and off, so the page's own painting shows under them. The page
 * installs this on itself, so children without a look of their own draw with it.
 */
#include "EsrajLook.h"

#include "Faces.h"

namespace morvint
{

EsrajLook::EsrajLook()
{
    using namespace juce;
    setColour (Slider::rotarySliderFillColourId, Colour (0xffd8a660));
    setColour (Slider::textBoxTextColourId, Colour (0xffe9dcc8));
    setColour (Slider::textBoxOutlineColourId, Colour (0x00000000));
    setColour (BubbleComponent::backgroundColourId, Colour (0xff362d28));
    setColour (BubbleComponent::outlineColourId, Colour (0x80d8a660));
    setColour (Label::textColourId, Colour (0xff9c8a74));
    setColour (Label::outlineColourId, Colour (0x00000000));
    setColour (TextEditor::outlineColourId, Colour (0x00000000));
    setColour (ComboBox::backgroundColourId, Colour (0xff221913));
    setColour (ComboBox::textColourId, Colour (0xffe9dcc8));
    setColour (ComboBox::outlineColourId, Colour (0x59d8a660));
    setColour (ComboBox::arrowColourId, Colour (0xffd8a660));
    setColour (ComboBox::focusedOutlineColourId, Colour (0xffd8a660));
    setColour (PopupMenu::backgroundColourId, Colour (0xff221913));
    setColour (PopupMenu::textColourId, Colour (0xffe9dcc8));
    setColour (PopupMenu::highlightedBackgroundColourId, Colour (0x59d8a660));
    setColour (TextButton::buttonColourId, Colour (0x00000000));
    setColour (TextButton::buttonOnColourId, Colour (0x00000000));
    setColour (TextButton::textColourOffId, Colour (0xffe9dcc8));
    setColour (TextButton::textColourOnId, Colour (0xffd8a660));
}

juce::Font EsrajLook::getPopupMenuFont()
{
    return gui::font (1, 14.0f);
}

juce::Font EsrajLook::getComboBoxFont (juce::ComboBox&)
{
    return gui::font (1, 14.0f);
}

// Returns whatever font each label was given, so setFont calls on labels take effect.
juce::Font EsrajLook::getLabelFont (juce::Label& label)
{
    return label.getFont();
}

void EsrajLook::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float, float,
                                  juce::Slider::SliderStyle, juce::Slider&)
{
    using juce::Colour;
    // The track is inset 11 units from each side, the radius of the 22-unit thumb; on the 300-unit
    // bowing slider it runs 278 units.
    const float cy = static_cast<float> (y) + static_cast<float> (height) * 0.5f;
    const float x0 = static_cast<float> (x) + 11.0f;
    const float x1 = static_cast<float> (x + width) - 11.0f;
    const float length = x1 - x0;

    g.setColour (Colour (0x73000000));
    g.fillRoundedRectangle (x0 - 2.0f, cy - 4.0f, length + 4.0f, 8.0f, 4.0f);

    g.setColour (Colour (0xff5b5450));
    g.fillRoundedRectangle (x0, cy - 2.0f, length, 4.0f, 2.0f);

    // The gold bar starts at the track's left end and never vanishes.
    g.setColour (Colour (0xffd8a660));
    g.fillRoundedRectangle (x0, cy - 2.0f, juce::jmax (sliderPos - x0, 4.0f), 4.0f, 2.0f);

    g.setColour (Colour (0x809c8a74));
    // Five dots mark the track's ends and quarters, 69.5 units apart on the bowing slider.
    for (int k = 0; k <= 4; ++k)
        g.fillEllipse (x0 + static_cast<float> (k) * length / 4.0f - 1.5f, cy + 9.0f, 3.0f, 3.0f);

    g.setColour (Colour (0x80000000));
    // The shadow disc is the thumb's size, drawn 2 units lower, so it shows only below the thumb.
    g.fillEllipse (sliderPos - 11.0f, cy - 9.0f, 22.0f, 22.0f);

    g.setGradientFill (juce::ColourGradient (Colour (0xff4a3a2c), sliderPos - 11.0f, cy - 11.0f, Colour (0xff1e1610),
                                             sliderPos - 11.0f, cy + 11.0f, false));
    g.fillEllipse (sliderPos - 11.0f, cy - 11.0f, 22.0f, 22.0f);

    g.setColour (Colour (0xffd8a660));
    g.drawEllipse (sliderPos - 10.0f, cy - 10.0f, 20.0f, 20.0f, 1.5f);
    g.fillEllipse (sliderPos - 2.5f, cy - 2.5f, 5.0f, 5.0f);
}

void EsrajLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float proportion,
                                  float startAngle, float endAngle, juce::Slider&)
{
    using juce::Colour;
    // The dial keeps a 2-unit margin and uses the smaller side so it stays round; jmax keeps sizes
    // from going negative.
    const float w = static_cast<float> (juce::jmax (0, width - 4));
    const float h = static_cast<float> (juce::jmax (0, height - 4));
    const float cx = static_cast<float> (x) + 2.0f + w / 2.0f;
    const float cy = static_cast<float> (y) + 2.0f + h / 2.0f;
    const float size = juce::jmin (w, h);

    // Clockwise from twelve o'clock.
    const auto pointAt = [cx, cy] (float angle, float radius) {
        return juce::Point<float> (cx + radius * std::sin (angle), cy - radius * std::cos (angle));
    };

    const float arcR = 0.44f * size;
    // Proportion 0 gives startAngle, 1 gives endAngle, and 0.5 the middle of the sweep.
    const float toAngle = startAngle + proportion * (endAngle - startAngle);
    // For a 128-unit knob, size is 124: arcR 54.56, lineW 3.72, track stroke 2.23, ticks at radius
    // about 61.6, body radius 40.92.
    const float lineW = juce::jmax (2.0f, 0.03f * size);

    juce::Path track;
    // addCentredArc also measures angles clockwise from twelve o'clock, so the ticks and pointer
    // from pointAt line up with the arcs.
    track.addCentredArc (cx, cy, arcR, arcR, 0.0f, startAngle, endAngle, true);
    g.setColour (Colour (0xff5b5450));
    g.strokePath (track,
                  juce::PathStrokeType (0.6f * lineW, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    juce::Path value;
    value.addCentredArc (cx, cy, arcR, arcR, 0.0f, startAngle, toAngle, true);
    g.setColour (Colour (0xffd8a660));
    g.strokePath (value, juce::PathStrokeType (lineW, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setColour (Colour (0x739c8a74));
    const float tickR = arcR + 1.9f * lineW;
    const float dot = 0.55f * lineW;
    // Eleven ticks, k 0 to 10, split the sweep into ten equal steps, both ends included.
    for (int k = 0; k <= 10; ++k)
    {
        const auto c = pointAt (startAngle + static_cast<float> (k) * (endAngle - startAngle) / 10.0f, tickR);
        g.fillEllipse (c.x - dot / 2.0f, c.y - dot / 2.0f, dot, dot);
    }

    const float bodyR = 0.33f * size;
    const float diameter = 2.0f * bodyR;
    const juce::Rectangle<float> body (cx - bodyR, cy - bodyR, diameter, diameter);

    g.setColour (Colour (0x8c000000));
    // The shadow is 0.04 × size wider and taller than the body, centred across it and shifted down
    // 0.01 × size, so it shows mostly below.
    g.fillEllipse (body.getX() - 0.02f * size, body.getY() + 0.01f * size, diameter + 0.04f * size,
                   diameter + 0.04f * size);

    g.setGradientFill (juce::ColourGradient (Colour (0xff5a4a3a), body.getX(), body.getY(), Colour (0xff120d0a),
                                             body.getRight(), body.getBottom(), false));
    g.fillEllipse (body);

    const float inset = 0.12f * bodyR;
    const float capSide = juce::jmax (0.0f, diameter - 2.0f * inset);
    const juce::Rectangle<float> cap (body.getX() + inset, body.getY() + inset, capSide, capSide);
    // A radial gradient from the cap's centre to its corner, with a stop at 0.6, darkens toward
    // the rim.
    juce::ColourGradient capFill (Colour (0xff3a2f26), cap.getCentreX(), cap.getCentreY(), Colour (0xff15100c),
                                  cap.getRight(), cap.getBottom(), true);
    capFill.addColour (0.6, Colour (0xff261e18));
    g.setGradientFill (capFill);
    g.fillEllipse (cap);

    g.setColour (Colour (0x0fffffff));
    g.drawEllipse (cap, 1.0f);

    g.setColour (Colour (0xffe9dcc8));
    // The pointer runs along toAngle from a quarter to 0.82 of the body radius, at least 1.5 units
    // wide.
    g.drawLine (juce::Line<float> (pointAt (toAngle, 0.25f * bodyR), pointAt (toAngle, 0.82f * bodyR)),
                juce::jmax (1.5f, 0.018f * size));
}

} // namespace morvint
