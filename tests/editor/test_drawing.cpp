// The main page's drawing, probed at exact page points of the window's
// snapshot, or of a part of the page drawn larger where shapes are small.
// Expected colours are worked out here from the drawing rules: fills
// composited over what lies beneath, gradients interpolated between their
// ends, the artwork decoded and sampled on its own, and the knob words drawn
// on their own with the embedded face.
#include "EditorTestSupport.h"

#include "BinaryData.h"

#include <limits>
#include <vector>

namespace morvint::test
{

namespace
{
const juce::Colour background (0xff17110d);
const juce::Colour gold (0xffd8a660);
const juce::Colour cream (0xffe9dcc8);

// The header's gradient at page height y.
Rgba headerAt (double y)
{
    return mix (juce::Colour (0xff221a14), juce::Colour (0xff15100c), y / 60.0);
}

// The header's gradient at the centre of pixel row y.
Rgba header (int y)
{
    return headerAt (y + 0.5);
}

// The artwork decoded from its JPEG bytes, sampled where the page's pixel
// (x, y) falls when the 1600 x 800 picture is scaled by 0.625 (to 1000 x 500)
// and placed from y = topY: bilinear between the four nearest pixels.
struct Artwork
{
    Artwork()
        : image (juce::ImageFileFormat::loadFrom (MorvintData::artwork_jpg,
                                                  static_cast<size_t> (MorvintData::artwork_jpgSize)))
    {
    }

    Rgba at (int x, int y, double topY = 12.0) const
    {
        const double u = (x + 0.5) / 0.625 - 0.5;
        const double v = (y + 0.5 - topY) / 0.625 - 0.5;
        const int x0 = static_cast<int> (std::floor (u)), y0 = static_cast<int> (std::floor (v));
        const double fx = u - x0, fy = v - y0;
        const auto pixel = [this] (int px, int py) {
            return Rgba (image.getPixelAt (juce::jlimit (0, image.getWidth() - 1, px),
                                           juce::jlimit (0, image.getHeight() - 1, py)));
        };
        return mix (mix (pixel (x0, y0), pixel (x0 + 1, y0), fx), mix (pixel (x0, y0 + 1), pixel (x0 + 1, y0 + 1), fx),
                    fy);
    }

    juce::Image image;
};

double distance (Rgba a, Rgba b)
{
    return std::max ({ std::abs (a.r - b.r), std::abs (a.g - b.g), std::abs (a.b - b.b) });
}

struct Window
{
    explicit Window (bool keys = false, float scale = 1.0f)
    {
        processor.uiScale = scale;
        processor.showKeys = keys;
        editor = std::make_unique<OpenEditor> (processor);
    }
    EditorContent& page() { return editor->page(); }
    juce::Image snapshot() { return test::snapshot (**editor); }

    MorvintEsrajProcessor processor { {} };
    std::unique_ptr<OpenEditor> editor;
};

// JUCE's button background while the mouse is over it: a white veil of
// alpha 0.05 on its transparent colour.
const juce::Colour hoverVeil = juce::Colours::white.withAlpha (0.05f);

// A part of the page drawn four times as large, children included, so that
// shapes a unit or two across cover whole pixels.
constexpr double zoom = 4.0;

juce::Image zoomed (EditorContent& page, juce::Rectangle<int> area)
{
    return page.createComponentSnapshot (area, true, static_cast<float> (zoom));
}

// The pixel of a zoomed part that holds a page point.
juce::Point<int> pixelOf (juce::Rectangle<int> area, juce::Point<double> point)
{
    return { static_cast<int> (std::floor ((point.x - area.getX()) * zoom)),
             static_cast<int> (std::floor ((point.y - area.getY()) * zoom)) };
}

// The page point at distance r from a centre in direction a, in radians
// clockwise from twelve o'clock.
juce::Point<double> around (juce::Point<double> centre, double a, double r)
{
    return { centre.x + r * std::sin (a), centre.y - r * std::cos (a) };
}

// The bounds of what differs from the background within an area.
juce::Rectangle<int> inkWithin (const juce::Image& image, juce::Rectangle<int> area)
{
    juce::Rectangle<int> ink;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y) != background)
                ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({ x, y, 1, 1 });
    return ink;
}

::testing::AssertionResult sameWithin (const juce::Image& actual, const juce::Image& expected,
                                       juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (auto result = pixelNear (actual, x, y, expected.getPixelAt (x, y), 1.0); ! result)
                return result;
    return ::testing::AssertionSuccess();
}
} // namespace

TEST (EditorDrawing, HeaderRulesPillAndBackground)
{
    Window window;
    const auto image = window.snapshot();
    ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 1000, 664));

    EXPECT_TRUE (pixelIs (image, 500, 655, background));
    EXPECT_TRUE (pixelNear (image, 700, 0, header (0), 2.0));
    EXPECT_TRUE (pixelNear (image, 700, 56, header (56), 2.0));
    EXPECT_TRUE (pixelIs (image, 700, 57, juce::Colour (0xff8e2a35)));
    EXPECT_TRUE (pixelIs (image, 700, 58, juce::Colour (0xff8e2a35)));
    EXPECT_TRUE (pixelNear (image, 700, 59, over (juce::Colour (0x80d8a660), header (59)), 2.0));
    // Inside the pill, between the previous button and the label; and just
    // outside its left end.
    EXPECT_TRUE (pixelNear (image, 377, 30, over (juce::Colour (0x4c000000), header (30)), 2.0));
    EXPECT_TRUE (pixelNear (image, 336, 30, header (30), 2.0));

    // The pill's outline, one unit wide, is centred on its straight top and
    // bottom edges at y = 13 and 47: half of it on the rows to either side.
    // Premultiplied 8-bit blending of the half-covered rows moves their
    // channels by up to 2.
    const Rgba edge (0xd8, 0xa6, 0x60, 0x4c / 2.0);
    const juce::Colour fill (0x4c000000);
    EXPECT_TRUE (pixelNear (image, 500, 11, header (11), 2.0));
    EXPECT_TRUE (pixelNear (image, 500, 12, over (edge, header (12)), 3.0));
    EXPECT_TRUE (pixelNear (image, 500, 13, over (edge, over (fill, header (13))), 3.0));
    EXPECT_TRUE (pixelNear (image, 500, 46, over (edge, over (fill, header (46))), 3.0));
    EXPECT_TRUE (pixelNear (image, 500, 47, over (edge, header (47)), 3.0));
    EXPECT_TRUE (pixelNear (image, 500, 48, header (48), 2.0));
}

TEST (EditorDrawing, GearFollowsTheSettingsButton)
{
    Window window;
    auto& page = window.page();
    // (958, 24) lies on the gear's body, 5.5 above its centre; (957, 29)
    // inside its hole.
    page.settingsButton.setState (juce::Button::buttonOver);
    auto image = window.snapshot();
    EXPECT_TRUE (pixelNear (image, 958, 24, over (hoverVeil, over (juce::Colour (0xbfe9dcc8), header (24))), 3.0));
    page.settingsButton.setState (juce::Button::buttonNormal);
    image = window.snapshot();
    EXPECT_TRUE (pixelNear (image, 958, 24, over (juce::Colour (0xbfe9dcc8), header (24)), 2.0));
    EXPECT_TRUE (pixelNear (image, 957, 29, header (29), 2.0));

    click (page.settingsButton);
    image = window.snapshot();
    EXPECT_TRUE (pixelIs (image, 958, 24, gold));
    EXPECT_TRUE (pixelNear (image, 957, 29, header (29), 2.0));
}

TEST (EditorDrawing, GearTeethRiseFromTheInnerRadius)
{
    // The settings button (940, 12, 36, 36) less 8 on every side: R = 10
    // around (958, 30), tooth tops at R, gap floors at 0.72 R and a hole
    // of 0.35 R. Every 45 degrees, clockwise from twelve o'clock, a tooth's top
    // is centred on 16.875 and a gap's floor on 39.375 degrees; the chords
    // of the top and the floor pass 9.952 and 7.165 from the centre there.
    // Each probe lies at least 0.45 units (1.8 pixels here) off an edge, so
    // its pixel is wholly on or off the gear.
    Window window;
    const juce::Rectangle<int> area (940, 12, 36, 36);
    const auto image = zoomed (window.page(), area);
    const juce::Colour icon (0xbfe9dcc8);
    const double degree = juce::MathConstants<double>::pi / 180.0;

    struct Probe
    {
        double angle, radius;
        bool onGear;
    };
    for (int j = 0; j < 8; ++j)
    {
        const double tooth = (16.875 + 45.0 * j) * degree, gap = (39.375 + 45.0 * j) * degree;
        for (const auto& probe :
             { Probe { gap, 6.6, true }, Probe { gap, 7.8, false }, Probe { tooth, 9.5, true },
               Probe { tooth, 10.5, false }, Probe { tooth, 4.0, true }, Probe { tooth, 3.0, false } })
        {
            SCOPED_TRACE (juce::String (probe.angle / degree) + " degrees, radius " + juce::String (probe.radius));
            const auto pixel = pixelOf (area, around ({ 958.0, 30.0 }, probe.angle, probe.radius));
            const auto ground = headerAt (area.getY() + (pixel.y + 0.5) / zoom);
            EXPECT_TRUE (pixelNear (image, pixel.x, pixel.y, probe.onGear ? over (icon, ground) : ground, 3.0));
        }
    }
}

TEST (EditorDrawing, PianoIconFollowsTheKeyboardButton)
{
    // The icon's colour under the button's own veil for its state: none while
    // idle, white at alpha 0.05 while hovered and 0.2 while pressed.
    struct Case
    {
        bool on;
        juce::Button::ButtonState state;
        juce::Colour icon, veil;
    };
    const juce::Colour none (0x00000000);
    const Case cases[] = {
        { false, juce::Button::buttonNormal, juce::Colour (0x73e9dcc8), none },
        { false, juce::Button::buttonOver, juce::Colour (0xbfe9dcc8), hoverVeil },
        { false, juce::Button::buttonDown, juce::Colour (0xbfe9dcc8), juce::Colours::white.withAlpha (0.2f) },
        { true, juce::Button::buttonNormal, gold, none },
        { true, juce::Button::buttonOver, gold, hoverVeil },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.on ? "on " : "off ") + juce::String (static_cast<int> (c.state)));
        Window window (c.on);
        window.page().keyboardButton.setState (c.state);
        const auto image = window.snapshot();
        const auto drawn = over (c.veil, over (c.icon, background));
        // (15, 635) lies on the first black key (x 14.8 to 17.2, y from 631
        // to 640.28); the dividers fill whole pixel columns at x = 16, 20, ...,
        // so below the black keys 16 is one and 18 lies between two.
        EXPECT_TRUE (pixelNear (image, 15, 635, drawn, 3.0));
        EXPECT_TRUE (pixelNear (image, 16, 645, drawn, 3.0));
        EXPECT_TRUE (pixelNear (image, 18, 645, over (c.veil, background), 2.0));
    }
}

namespace
{
// The main page's knobs whose parameters are not skewed, with the
// proportion of their travel at which each parameter's default stands.
const std::pair<int, double> knobDefaults[] = { { 0, 0.5 }, { 1, 0.5 }, { 2, 0.2 }, { 4, 0.6 }, { 5, 0.25 } };

// Knob i is centred at (83 + 166 i, 534); body radius 0.33 x 124; the
// pointer runs from 0.25 to 0.82 of it, 2.232 wide, clockwise from 1.2 pi
// through 1.6 pi of travel.
void expectPointerAt (const juce::Image& image, int index, double proportion)
{
    SCOPED_TRACE (index);
    const double pi = juce::MathConstants<double>::pi;
    const double cx = 83.0 + 166.0 * index, cy = 534.0, bodyR = 0.33 * 124.0;
    const double angle = 1.2 * pi + proportion * 1.6 * pi;
    const double dx = std::sin (angle), dy = -std::cos (angle);
    int probes = 0;
    for (double r = 0.35 * bodyR; r < 0.72 * bodyR; r += 0.25)
    {
        const int px = static_cast<int> (std::floor (cx + r * dx)), py = static_cast<int> (std::floor (cy + r * dy));
        // Only pixels wholly inside the band, 1.116 to either side of its
        // axis: the farthest corner lies half the pixel's extent across
        // the band beyond its centre.
        const double ox = px + 0.5 - cx, oy = py + 0.5 - cy;
        if (std::abs (ox * dy - oy * dx) + 0.5 * (std::abs (dx) + std::abs (dy)) > 1.08)
            continue;
        EXPECT_TRUE (pixelIs (image, px, py, cream));
        ++probes;
    }
    EXPECT_GT (probes, 0);
    // The opposite side of the cap carries no pointer.
    EXPECT_FALSE (pixelIs (image, static_cast<int> (std::floor (cx - 0.5 * bodyR * dx)),
                           static_cast<int> (std::floor (cy - 0.5 * bodyR * dy)), cream));
}

void collectSliders (juce::Component& parent, std::vector<juce::Slider*>& sliders)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* slider = dynamic_cast<juce::Slider*> (child))
            sliders.push_back (slider);
        collectSliders (*child, sliders);
    }
}
} // namespace

TEST (EditorDrawing, KnobPointersStandAtTheirDefaultAngles)
{
    Window window;
    const auto image = window.snapshot();
    for (const auto& [index, proportion] : knobDefaults)
        expectPointerAt (image, index, proportion);
}

// A host can set a parameter to NaN. The window, open then or opened later,
// shows every such parameter at its default and settles: JUCE's slider would
// otherwise hand a value that never equals itself back and forth for ever.
TEST (EditorDrawing, ParametersThatAreNotANumberShowTheirDefaults)
{
    Window window;
    for (auto* param : window.processor.getParameters())
        param->setValueNotifyingHost (param->getValue() < 0.5f ? 0.9f : 0.1f);
    for (auto* param : window.processor.getParameters())
        param->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());

    for (const bool reopened : { false, true })
    {
        SCOPED_TRACE (reopened ? "opened with the values standing" : "open while the host set them");
        if (reopened)
        {
            window.editor.reset();
            window.editor = std::make_unique<OpenEditor> (window.processor);
        }
        std::vector<juce::Slider*> sliders;
        collectSliders (window.page(), sliders);
        ASSERT_EQ (sliders.size(), 19u) << "six knobs, the bowing slider and twelve on the settings page";
        for (const auto* slider : sliders)
            ASSERT_NEAR (slider->getValue(), slider->getDoubleClickReturnValue(), 1.0e-6) << slider->getTitle();

        const auto image = window.snapshot();
        for (const auto& [index, proportion] : knobDefaults)
            expectPointerAt (image, index, proportion);
        pumpMessages (50);
    }
}

TEST (EditorDrawing, ElevenTicksRingTheKnob)
{
    // The first knob, 128 units square at (19, 470): centre (83, 534),
    // S = 124, arc radius 54.56 and line width 3.72, so dots 2.046 across
    // centred 61.628 from the centre, from 1.2 pi to 2.8 pi every tenth of
    // the range.
    Window window;
    const juce::Rectangle<int> area (19, 470, 128, 128);
    const auto image = zoomed (window.page(), area);
    const auto dot = over (juce::Colour (0x739c8a74), background);
    const double pi = juce::MathConstants<double>::pi;
    const auto at = [&] (double angle, double radius) {
        const auto pixel = pixelOf (area, around ({ 83.0, 534.0 }, angle, radius));
        return image.getPixelAt (pixel.x, pixel.y);
    };

    for (int k = 0; k <= 10; ++k)
    {
        SCOPED_TRACE (k);
        const double angle = 1.2 * pi + k * 0.16 * pi;
        // A dot covers its centre and half a unit to either side along the
        // radius; two units off the ring, and half way to the next dot,
        // nothing is drawn.
        for (const double r : { 61.128, 61.628, 62.128 })
            EXPECT_TRUE (near (at (angle, r), dot, 1.0)) << r;
        for (const double r : { 59.628, 63.628 })
            EXPECT_EQ (at (angle, r), background) << r;
        if (k < 10)
            EXPECT_EQ (at (angle + 0.08 * pi, 61.628), background);
    }
}

TEST (EditorDrawing, KnobCaptionsAndEndWordsSitInTheirColumns)
{
    // Each knob's column is 166 wide from x = 166 i. The spaced caption is
    // Regular 13 in 0xd9e9dcc8, centred in (166 i, 624, 166, 24); the end
    // words are Regular 9.5 in taupe, against the left edge of
    // (166 i + 10, 598, 73, 16) and the right edge of (166 i + 83, 598, 73, 16).
    // The expected words are drawn on the background with the embedded face.
    struct Words
    {
        const char* caption;
        const char* left;
        const char* right;
    };
    const Words words[] = {
        { "R O S I N", "PURE", "GRAINY" },        { "T O N E", "LIGHT", "PRESSED" },
        { "S C R A T C H", "SMOOTH", "CRUNCHY" }, { "G L I D E", "FINGERED", "SLIDE" },
        { "T A R A B", "SILENT", "RINGING" },     { "R E V E R B", "DRY", "WET" },
    };
    struct Text
    {
        juce::String text;
        float height;
        juce::Colour colour;
        juce::Rectangle<int> area;
        juce::Justification justification;
    };
    const juce::Colour heading (0xd9e9dcc8), taupe (0xff9c8a74);
    std::vector<Text> texts;
    for (int i = 0; i < 6; ++i)
    {
        const int x = 166 * i;
        texts.push_back ({ words[i].caption, 13.0f, heading, { x, 624, 166, 24 }, juce::Justification::centred });
        texts.push_back ({ words[i].left, 9.5f, taupe, { x + 10, 598, 73, 16 }, juce::Justification::centredLeft });
        texts.push_back ({ words[i].right, 9.5f, taupe, { x + 83, 598, 73, 16 }, juce::Justification::centredRight });
    }

    juce::Image expected (juce::Image::ARGB, 1000, 664, true);
    {
        const auto regular =
            juce::Typeface::createSystemTypefaceFor (MorvintData::InterRegular_ttf, MorvintData::InterRegular_ttfSize);
        juce::Graphics g (expected);
        g.fillAll (background);
        for (const auto& t : texts)
        {
            g.setColour (t.colour);
            g.setFont (juce::Font (regular).withHeight (t.height));
            g.drawText (t.text, t.area, t.justification, true);
        }
    }

    Window window;
    const auto image = window.snapshot();
    for (const auto& t : texts)
    {
        SCOPED_TRACE (t.text);
        // Around each expected word, with room for one drawn a little off.
        const auto ink = inkWithin (expected, t.area);
        ASSERT_FALSE (ink.isEmpty());
        EXPECT_TRUE (sameWithin (image, expected, ink.expanded (3)));
    }
}

TEST (EditorDrawing, SeparatorsStandBetweenTheKnobColumns)
{
    Window window;
    const auto image = window.snapshot();
    const auto separator = over (juce::Colour (0x1fd8a660), background);
    for (const int x : { 166, 332, 498, 664, 830 })
    {
        EXPECT_TRUE (pixelNear (image, x, 494, separator, 2.0)) << x;
        EXPECT_TRUE (pixelNear (image, x, 643, separator, 2.0)) << x;
        EXPECT_TRUE (pixelIs (image, x, 493, background)) << x;
        EXPECT_TRUE (pixelIs (image, x, 644, background)) << x;
        EXPECT_TRUE (pixelIs (image, x + 1, 520, background)) << x;
    }
    // None before the first knob.
    EXPECT_TRUE (pixelIs (image, 0, 520, background));
}

TEST (EditorDrawing, ArtworkCoversItsAreaCutAtTheTop)
{
    Window window;
    const auto image = window.snapshot();
    const Artwork art;
    ASSERT_EQ (art.image.getWidth(), 1600);
    ASSERT_EQ (art.image.getHeight(), 800);

    // Points clear of the bowing box, the fade and the header, where the
    // picture drawn from y = 12 differs clearly from one drawn from y = 60.
    const juce::Point<int> points[] = { { 400, 60 },  { 900, 60 },  { 300, 140 }, { 550, 180 },
                                        { 600, 220 }, { 700, 260 }, { 800, 340 } };
    for (const auto p : points)
    {
        const auto expected = art.at (p.x, p.y);
        ASSERT_GT (distance (expected, art.at (p.x, p.y, 60.0)), 20.0) << p.toString();
        EXPECT_TRUE (pixelNear (image, p.x, p.y, expected, 2.0)) << p.toString();
    }

    // The fade: the background at alpha (y - 394) / 70 over the picture.
    for (const int y : { 400, 430, 460 })
        EXPECT_TRUE (pixelNear (
            image, 700, y, over (background.withAlpha (static_cast<float> ((y + 0.5 - 394.0) / 70.0)), art.at (700, y)),
            2.0))
            << y;
}

TEST (EditorDrawing, BowingBoxOnlyWithTheSettingsPageHidden)
{
    // The page's own drawing, without children: the settings page draws a
    // panel of its own over this area.
    Window window;
    auto& page = window.page();
    const Artwork art;
    const auto paintPage = [&] {
        juce::Image image (juce::Image::ARGB, 1000, 664, true);
        juce::Graphics g (image);
        page.paint (g);
        return image;
    };
    // (50, 300) lies inside the box, left of the slider.
    const auto boxed = paintPage();
    EXPECT_TRUE (pixelNear (boxed, 50, 300, over (juce::Colour (0x47000000), art.at (50, 300)), 2.0));
    EXPECT_TRUE (pixelNear (boxed, 30, 300, art.at (30, 300), 2.0));

    click (page.settingsButton);
    const auto open = paintPage();
    EXPECT_TRUE (pixelNear (open, 50, 300, art.at (50, 300), 2.0));
    // Heading and end words go with the box.
    for (const auto area : { juce::Rectangle<int> (60, 250, 300, 18), juce::Rectangle<int> (60, 312, 300, 16) })
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); x += 3)
                ASSERT_TRUE (pixelNear (open, x, y, art.at (x, y), 2.0));
}

TEST (EditorDrawing, EveryScaleDrawsAtThePagePoints)
{
    struct Case
    {
        float scale;
        juce::Point<int> rule, ground;
    };
    // The red rule spans page rows 57 to 59; row 57.5 lands on these window
    // rows. The background at page point (500, 655).
    for (const auto& c : { Case { 0.75f, { 525, 43 }, { 375, 491 } }, Case { 1.0f, { 700, 57 }, { 500, 655 } },
                           Case { 2.0f, { 1400, 115 }, { 1000, 1310 } } })
    {
        SCOPED_TRACE (c.scale);
        Window window (false, c.scale);
        const auto image = window.snapshot();
        EXPECT_EQ (image.getWidth(), juce::roundToInt (1000.0f * c.scale));
        EXPECT_TRUE (pixelIs (image, c.rule.x, c.rule.y, juce::Colour (0xff8e2a35)));
        EXPECT_TRUE (pixelIs (image, c.ground.x, c.ground.y, background));
    }
}

} // namespace morvint::test
