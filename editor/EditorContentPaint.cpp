// The main page's own drawing, under its child components.
#include "EditorContent.h"

#include "Faces.h"

namespace morvint
{

namespace
{
// The first byte of each value is its opacity, so iconIdle draws dimmer than iconActive and
// headingText.
const juce::Colour background (0xff17110d);
const juce::Colour gold (0xffd8a660);
const juce::Colour taupe (0xff9c8a74);
const juce::Colour iconActive (0xbfe9dcc8);
const juce::Colour iconIdle (0x73e9dcc8);
const juce::Colour headingText (0xd9e9dcc8);

// "TONE" reads "T O N E".
juce::String spaced (const juce::String& text)
{
    // Each character gets a trailing space, and trim drops the last one; an empty text gives an
    // empty result.
    juce::String result;
    for (const auto c : text)
    {
        result << juce::String::charToString (c);
        result << " ";
    }
    return result.trim();
}

void drawText (juce::Graphics& g, const juce::String& text, int face, float height, juce::Colour colour,
               juce::Rectangle<int> area, juce::Justification justification)
{
    g.setColour (colour);
    g.setFont (gui::font (face, height));
    // The final true shortens text that does not fit its area with an ellipsis.
    g.drawText (text, area, justification, true);
}
} // namespace

void EditorContent::paint (juce::Graphics& g)
{
    using juce::Colour;
    using juce::Justification;

    g.fillAll (background);

    g.setGradientFill (juce::ColourGradient (Colour (0xff221a14), 0.0f, 0.0f, Colour (0xff15100c), 0.0f, 60.0f, false));
    g.fillRect (0, 0, 1000, 60);

    drawText (g, "E S R A J", 0, 24.0f, gold, { 34, 0, 300, 60 }, Justification::centredLeft);

    g.setColour (Colour (0xff8e2a35));
    g.fillRect (0, 57, 1000, 2);
    g.setColour (Colour (0x80d8a660));
    g.fillRect (0, 59, 1000, 1);

    // The pill framing the preset arrows and name.
    g.setColour (Colour (0x4c000000));
    g.fillRoundedRectangle (340.0f, 13.0f, 320.0f, 34.0f, 17.0f);
    g.setColour (Colour (0x4cd8a660));
    g.drawRoundedRectangle (340.0f, 13.0f, 320.0f, 34.0f, 17.0f, 1.0f);

    drawText (g, "v" ESRAJ_VERSION_STRING, 1, 10.0f, Colour (0x8c9c8a74), { 190, 2, 80, 60 },
              Justification::centredLeft);

    paintGear (g);

    if (artwork.isValid())
    {
        // The saved state comes back at the end of this block, so the clip and full opacity apply
        // only to the artwork.
        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (0, 60, 1000, 404);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // An image is drawn with the current colour's opacity, which the
        // gear has just set translucent.
        g.setOpacity (1.0f);
        // Centred with fillDestination, the image is scaled to cover the whole 1000 by 404 band
        // and trimmed evenly on the sides that stick out; the clip stops it spilling.
        g.drawImage (
            artwork, { 0.0f, 60.0f, 1000.0f, 404.0f },
            juce::RectanglePlacement (juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination));
    }

    // The artwork's last 70 units melt into the background.
    g.setGradientFill (juce::ColourGradient (background.withAlpha (static_cast<juce::uint8> (0)), 0.0f, 394.0f,
                                             background, 0.0f, 464.0f, false));
    // The fade runs from 394 to 464, ending where the artwork band ends, at 60 plus 404.
    g.fillRect (0, 394, 1000, 70);

    // Drawn only while the settings page is hidden, matching toggleSettings, which hides the
    // bowing slider then and repaints.
    if (! settingsPage.isVisible())
    {
        g.setColour (Colour (0x47000000));
        // The box spans 42 to 378 across and 236 to 342 down, framing the bowing slider at 60,
        // 268, with its end words below the slider.
        g.fillRoundedRectangle (42.0f, 236.0f, 336.0f, 106.0f, 14.0f);
        g.setColour (Colour (0x38d8a660));
        g.drawRoundedRectangle (42.0f, 236.0f, 336.0f, 106.0f, 14.0f, 1.0f);
        drawText (g, "B O W I N G", 1, 13.0f, headingText, { 60, 250, 300, 18 }, Justification::centred);
        drawText (g, "CLEAN", 1, 11.0f, taupe, { 60, 312, 150, 16 }, Justification::centredLeft);
        drawText (g, "IMPERFECT", 1, 11.0f, taupe, { 210, 312, 150, 16 }, Justification::centredRight);
    }

    // The icon is drawn here, under the keyboard button, whose on colour is transparent.
    paintPiano (g);

    const int n = knobs.size();
    if (n == 0)
        return;
    // The same columns as resized: with six knobs each is 166 wide, so knob 1's left word starts
    // at x 176 and its right word at 249, each 73 wide.
    const int column = pageWidth / n;
    const int half = column / 2;
    for (int i = 0; i < n; ++i)
    {
        const auto& knob = *knobs[i];
        const int left = column * i;
        drawText (g, spaced (knob.caption), 1, 13.0f, headingText, { left, 624, column, 24 }, Justification::centred);
        drawText (g, knob.leftLabel, 1, 9.5f, taupe, { left + 10, 598, half - 10, 16 }, Justification::centredLeft);
        drawText (g, knob.rightLabel, 1, 9.5f, taupe, { left + half, 598, half - 10, 16 }, Justification::centredRight);
        // Dividers sit on each column's left edge; skipping the first leaves them only between
        // knobs.
        if (i > 0)
        {
            g.setColour (Colour (0x1fd8a660));
            g.fillRect (left, 494, 1, 150);
        }
    }
}

void EditorContent::paintGear (juce::Graphics& g) const
{
    g.setColour (settingsButton.getToggleState() ? gold : iconActive);

    // The 36-unit settings button gives a 20-unit area: outer radius 10, tooth roots at 7.2, hole
    // radius 3.5.
    const auto area = settingsButton.getBounds().toFloat().reduced (8.0f);
    const float outer = area.getWidth() / 2.0f;
    const float cx = area.getCentreX();
    const float cy = area.getCentreY();

    // Eight teeth: two points on the outer radius, two on the inner, in turn.
    juce::Path gear;
    for (int k = 0; k < 32; ++k)
    {
        const float angle = static_cast<float> (k) * juce::MathConstants<float>::twoPi / 32.0f;
        // Points step by 11.25 degrees, and those with k % 4 of 1 or 2 lie on the outer radius, so
        // each tooth's tip spans one step.
        const float r = (k % 4 == 1 || k % 4 == 2) ? outer : 0.72f * outer;
        const juce::Point<float> point (cx + r * std::sin (angle), cy - r * std::cos (angle));
        if (k == 0)
            gear.startNewSubPath (point);
        else
            gear.lineTo (point);
    }
    gear.closeSubPath();

    const float hole = 0.35f * outer;
    gear.addEllipse (cx - hole, cy - hole, 2.0f * hole, 2.0f * hole);
    // Even-odd filling turns the ellipse into a hole, whichever direction its path runs.
    gear.setUsingNonZeroWinding (false);
    g.fillPath (gear);
}

void EditorContent::paintPiano (juce::Graphics& g) const
{
    if (keyboardButton.getToggleState())
        g.setColour (gold);
    else
        g.setColour (keyboardButton.getState() != juce::Button::buttonNormal ? iconActive : iconIdle);

    const auto bounds = keyboardButton.getBounds();
    const float px = static_cast<float> (bounds.getX() + 6);
    const float py = static_cast<float> (bounds.getY() + 7);
    // For the 40 by 30 button the outline is 28 by 16 at 12, 631; jmax keeps sizes from going
    // negative on a button smaller than 12 by 14.
    const float pw = static_cast<float> (juce::jmax (0, bounds.getWidth() - 12));
    const float ph = static_cast<float> (juce::jmax (0, bounds.getHeight() - 14));
    g.drawRoundedRectangle (px, py, pw, ph, 2.0f, 1.4f);

    // Seven white keys, 4 units each at this width, with six dividers between them.
    const float keyWidth = pw / 7.0f;
    if (ph > 0.0f)
        for (int k = 1; k <= 6; ++k)
            g.drawVerticalLine (juce::roundToInt (px + static_cast<float> (k) * keyWidth), py, py + ph);

    // One octave's black keys: two, a gap, three.
    for (const int k : { 1, 2, 4, 5, 6 })
        g.fillRect (juce::Rectangle<float> (px + static_cast<float> (k) * keyWidth - 0.3f * keyWidth, py,
                                            0.6f * keyWidth, 0.58f * ph));
}

} // namespace morvint
