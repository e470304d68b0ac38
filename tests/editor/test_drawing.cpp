// The main page's drawing, probed at exact page points of the window's
// snapshot. Expected colours are worked out here from the drawing rules:
// fills composited over what lies beneath, gradients interpolated between
// their ends, and the artwork decoded and sampled on its own.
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

// The header's gradient at the centre of pixel row y.
Rgba header (int y)
{
    return mix (juce::Colour (0xff221a14), juce::Colour (0xff15100c), (y + 0.5) / 60.0);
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

TEST (EditorDrawing, PianoIconFollowsTheKeyboardButton)
{
    // (15, 635) lies on the first black key of the icon (x 14.8 to 17.2,
    // y 631 to 640.28), over the plain background.
    struct Case
    {
        bool on;
        juce::Button::ButtonState state;
        Rgba expected;
    };
    const Case cases[] = {
        { false, juce::Button::buttonNormal, over (juce::Colour (0x73e9dcc8), background) },
        { false, juce::Button::buttonOver, over (hoverVeil, over (juce::Colour (0xbfe9dcc8), background)) },
        { false, juce::Button::buttonDown,
          over (juce::Colours::white.withAlpha (0.2f), over (juce::Colour (0xbfe9dcc8), background)) },
        { true, juce::Button::buttonNormal, gold },
        { true, juce::Button::buttonOver, over (hoverVeil, gold) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.on ? "on " : "off ") + juce::String (static_cast<int> (c.state)));
        Window window (c.on);
        window.page().keyboardButton.setState (c.state);
        const auto image = window.snapshot();
        EXPECT_TRUE (pixelNear (image, 15, 635, c.expected, 3.0));
        // The dividers stand at whole x positions: 16 is one, 18 is none.
        EXPECT_NE (image.getPixelAt (16, 645), image.getPixelAt (18, 645));
        EXPECT_TRUE (pixelIs (image, 18, 645, background) || c.state != juce::Button::buttonNormal);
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
