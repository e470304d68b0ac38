// The look: its palette, its fonts and its two slider drawings, probed
// pixel by pixel against colours worked out from the drawing rules.
#include "EditorTestSupport.h"

#include "EsrajLook.h"

namespace morvint::test
{

namespace
{
const juce::Colour ground (0xff17110d);

juce::Image blankImage (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics (image).fillAll (ground);
    return image;
}
} // namespace

TEST (EsrajLook, SetsTheTwentyPaletteColours)
{
    const std::pair<int, juce::uint32> palette[] = {
        { 0x1001311, 0xffd8a660 }, { 0x1001400, 0xffe9dcc8 }, { 0x1001700, 0x00000000 }, { 0x1000af0, 0xff362d28 },
        { 0x1000af1, 0x80d8a660 }, { 0x1000281, 0xff9c8a74 }, { 0x1000282, 0x00000000 }, { 0x1000205, 0x00000000 },
        { 0x1000b00, 0xff221913 }, { 0x1000a00, 0xffe9dcc8 }, { 0x1000c00, 0x59d8a660 }, { 0x1000e00, 0xffd8a660 },
        { 0x1000f00, 0xffd8a660 }, { 0x1000700, 0xff221913 }, { 0x1000600, 0xffe9dcc8 }, { 0x1000900, 0x59d8a660 },
        { 0x1000100, 0x00000000 }, { 0x1000101, 0x00000000 }, { 0x1000102, 0xffe9dcc8 }, { 0x1000103, 0xffd8a660 },
    };
    EsrajLook look;
    for (const auto& [id, argb] : palette)
        EXPECT_EQ (look.findColour (id).getARGB(), argb) << std::hex << id;
}

TEST (EsrajLook, MenusAndComboBoxesUseRegular14AndLabelsKeepTheirOwnFont)
{
    const auto holder = gui::sharedFaces();
    EsrajLook look;
    const auto regular = gui::font (1, 14.0f);
    for (const int height : { 10, 24, 80 })
    {
        juce::ComboBox box;
        box.setSize (120, height);
        const auto f = look.getComboBoxFont (box);
        EXPECT_EQ (f.getTypefacePtr(), regular.getTypefacePtr());
        EXPECT_FLOAT_EQ (f.getHeight(), 14.0f);
    }
    EXPECT_EQ (look.getPopupMenuFont().getTypefacePtr(), regular.getTypefacePtr());
    EXPECT_FLOAT_EQ (look.getPopupMenuFont().getHeight(), 14.0f);

    juce::Label label;
    label.setFont (gui::font (2, 21.0f));
    EXPECT_EQ (look.getLabelFont (label), label.getFont());
}

// The bowing track drawn at x 0, y 0, 300 by 44: centre line y 22, track
// from x 11 to 289 (length 278), thumb of radius 11 at the slider position.
TEST (EsrajLook, LinearSliderIsATrackWithARoundThumb)
{
    EsrajLook look;
    const auto draw = [&] (float position, juce::Slider::SliderStyle style) {
        auto image = blankImage (300, 44);
        juce::Graphics g (image);
        juce::Slider slider;
        look.drawLinearSlider (g, 0, 0, 300, 44, position, 0.0f, 300.0f, style, slider);
        return image;
    };

    const auto middle = draw (150.0f, juce::Slider::LinearHorizontal);
    const juce::Colour gold (0xffd8a660), track (0xff5b5450);
    EXPECT_TRUE (pixelIs (middle, 100, 21, gold));  // value bar, left of the thumb
    EXPECT_TRUE (pixelIs (middle, 250, 21, track)); // track, right of the thumb
    EXPECT_TRUE (pixelNear (middle, 250, 18, over (juce::Colour (0x73000000), ground), 1.0)); // track shadow
    EXPECT_TRUE (pixelIs (middle, 149, 21, gold));                                            // thumb centre dot
    // Thumb body, 5.5 below its top: a quarter of the way down its gradient.
    EXPECT_TRUE (pixelNear (middle, 150, 16, mix (juce::Colour (0xff4a3a2c), juce::Colour (0xff1e1610), 0.25), 2.0));
    // Tick dot under the first quarter (x 80.5, y 32.5).
    EXPECT_TRUE (pixelNear (middle, 80, 32, over (juce::Colour (0x809c8a74), ground), 1.0));

    // At the minimum the thumb is centred 11 left of the track, and the gold
    // bar is still 4 wide.
    const auto lowest = draw (0.0f, juce::Slider::LinearHorizontal);
    EXPECT_TRUE (pixelIs (lowest, 13, 21, gold));
    EXPECT_TRUE (pixelIs (lowest, 16, 21, track));

    // Any style is drawn the same way.
    const auto vertical = draw (150.0f, juce::Slider::LinearVertical);
    for (int y = 0; y < 44; ++y)
        for (int x = 0; x < 300; ++x)
            ASSERT_EQ (vertical.getPixelAt (x, y), middle.getPixelAt (x, y)) << x << ", " << y;
}

// A 128 by 128 knob at the origin: centre (64, 64), S = 124, an arc of
// radius 54.56 with line width 3.72, body radius 40.92, cap radius 36.0096.
TEST (EsrajLook, RotarySliderArcsBodyCapAndPointer)
{
    EsrajLook look;
    auto image = blankImage (128, 128);
    {
        juce::Graphics g (image);
        juce::Slider slider;
        const float pi = juce::MathConstants<float>::pi;
        look.drawRotarySlider (g, 0, 0, 128, 128, 0.5f, 1.2f * pi, 2.8f * pi, slider);
    }
    // Half way: the value arc runs from about seven o'clock to twelve, the
    // pointer points straight up.
    EXPECT_TRUE (pixelIs (image, 9, 63, juce::Colour (0xffd8a660)));   // value arc at nine o'clock
    EXPECT_TRUE (pixelIs (image, 118, 63, juce::Colour (0xff5b5450))); // bare track at three o'clock
    EXPECT_TRUE (pixelIs (image, 63, 40, juce::Colour (0xffe9dcc8)));  // pointer, radius 23.5
    EXPECT_TRUE (pixelIs (image, 64, 50, juce::Colour (0xffe9dcc8)));  // pointer, radius 13.5

    // Body between the cap and its edge, at (63.5, 102.5): 0.732 of the way
    // along its diagonal gradient from (23.08, 23.08) to (104.92, 104.92).
    const double along = ((63.5 - 23.08) + (102.5 - 23.08)) / (2.0 * 81.84);
    EXPECT_TRUE (pixelNear (image, 63, 102, mix (juce::Colour (0xff5a4a3a), juce::Colour (0xff120d0a), along), 2.0));

    // Cap just below the centre, at radius 2.55 of a gradient that reaches
    // the cap square's half diagonal, 50.92: near its first stop.
    const double t = std::hypot (0.5, 2.5) / (36.0096 * std::sqrt (2.0)) / 0.6;
    EXPECT_TRUE (pixelNear (image, 64, 66, mix (juce::Colour (0xff3a2f26), juce::Colour (0xff261e18), t), 2.0));

    // Outside the ticks nothing is drawn.
    EXPECT_TRUE (pixelIs (image, 2, 2, ground));
}

} // namespace morvint::test
