/*
 * Tests the settings page: the captions and fonts of its rows, the combo items, the gestures a
 * choice sends, typed and double-clicked knob values, the grid layout at two widths, the painted
 * background, headings and rule, how presets reach the rows, and closing the page mid-drag. The
 * fixture finds rows purely by child index (each combo box followed by its caption, then each knob
 * followed by its caption), so any change to the page's child order breaks every test at once.
 * GestureLog and the host counter record what reaches parameter and processor listeners, in order.
 */
#include "EditorTestSupport.h"
#include "Preset.h"
#include "SettingsPage.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace morvint::test
{

namespace
{
// With twelve knobs, the page has 2 × (6 + 12) = 36 children; the caption test checks that count
// first.
constexpr int comboCount = 6;
constexpr int sliderCount = 12;

// Index i here is combo (i), and it also indexes defaultChoices and any per-combo expectation
// array.
const char* const comboIds[comboCount] = { "sa", "thaat", "intonation", "off_notes", "size", "breath" };
// Index i here is slider (i), and it also indexes defaultValues and defaultTexts, so all three
// lists must keep this order.
const char* const sliderIds[sliderCount] = { "vibrato",    "attack", "release", "vib_rate", "vib_delay", "vel_curve",
                                             "bend_range", "a4",     "volume",  "room",     "eq_low",    "eq_high" };

// The rows as the page stacks its children: every combo box with its
// caption, then every knob with its caption.
struct PageFixture : ::testing::Test
{
    // The page sits 60 down from its parent at 1000 × 404; the layout test resizes it and returns
    // it to 1000 at the end.
    PageFixture() { page->setBounds (0, 60, 1000, 404); }

    // Combo i is child 2i and its caption is child 2i + 1; for example, combo 5 is child 10 and
    // its caption is child 11.
    juce::ComboBox& combo (int i) { return *dynamic_cast<juce::ComboBox*> (page->getChildComponent (2 * i)); }
    juce::Label& comboLabel (int i) { return *dynamic_cast<juce::Label*> (page->getChildComponent (2 * i + 1)); }
    juce::Slider& slider (int i)
    {
        // Knobs start after the 12 combo children, so slider 3 is child 12 + 6 = 18 and its
        // caption is child 19.
        return *dynamic_cast<juce::Slider*> (page->getChildComponent (2 * comboCount + 2 * i));
    }
    juce::Label& sliderLabel (int i)
    {
        return *dynamic_cast<juce::Label*> (page->getChildComponent (2 * comboCount + 2 * i + 1));
    }

    // A linear search by id; an unknown id throws with that id as the message, so a misspelt case
    // stops the test instead of testing the wrong knob.
    juce::Slider& sliderFor (const char* id)
    {
        for (int i = 0; i < sliderCount; ++i)
            if (juce::String (sliderIds[i]) == id)
                return slider (i);
        throw std::runtime_error (id);
    }

    // The first Label among the slider's children is taken as its editable value box; if there is
    // none, this throws.
    static juce::Label& valueBox (juce::Slider& s)
    {
        for (auto* child : s.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return *label;
        throw std::runtime_error ("slider without a value box");
    }

    // Every row against one set of parameter values: the combo item
    // selected, the knob's value and the text in its value box.
    void expectRowsShow (const int (&choiceIndices)[comboCount], const float (&values)[sliderCount],
                         const char* const (&texts)[sliderCount])
    {
        // Item IDs are the choice index plus one, so a thaat index of 10 must show as selected ID
        // 11.
        for (int i = 0; i < comboCount; ++i)
            EXPECT_EQ (combo (i).getSelectedId(), choiceIndices[i] + 1) << comboIds[i];
        for (int i = 0; i < sliderCount; ++i)
        {
            EXPECT_NEAR (slider (i).getValue(), values[i], 1.0e-4) << sliderIds[i];
            EXPECT_EQ (valueBox (slider (i)).getText(), texts[i]) << sliderIds[i];
        }
    }

    TempFolder temp;
    MorvintEsrajProcessor processor { temp.folder };
    std::unique_ptr<SettingsPage> page = std::make_unique<SettingsPage> (processor);
};

// What reaches a parameter's listeners, in order.
struct GestureLog : juce::AudioProcessorParameter::Listener
{
    // Registers on construction and unregisters in the destructor, so the log records only within
    // the scope that owns it.
    explicit GestureLog (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureLog() override { parameter.removeListener (this); }

    // Records only the kind of call, so tests compare the order and count of calls rather than the
    // values.
    void parameterValueChanged (int, float) override { events.push_back ("value"); }
    void parameterGestureChanged (int, bool starting) override { events.push_back (starting ? "begin" : "end"); }

    juce::AudioProcessorParameter& parameter;
    std::vector<std::string> events;
};

// Choice indices in comboIds order: Sa 2 is D and thaat 10 is Chromatic, with the other combos at
// their first item.
const int defaultChoices[comboCount] = { 2, 10, 0, 0, 0, 0 };
// Plain parameter values in sliderIds order, not normalised ones.
const float defaultValues[sliderCount] = { 0.15f, 1.0f, 1.0f, 5.5f, 0.3f, 0.0f, 2.0f, 440.0f, 0.0f, 0.45f, 0.0f, 0.0f };
// The text forms of the defaults: percent rounds value x 100, the fixed
// forms keep their decimals and suffix, attack and release end in "x".
const char* const defaultTexts[sliderCount] = { "15 %", "1.00x",    "1.00x",  "5.50 Hz", "0.30 s", "0.00",
                                                "2 st", "440.0 Hz", "0.0 dB", "45 %",    "0.0 dB", "0.0 dB" };
} // namespace

TEST_F (PageFixture, RowsCarryTheParameterCaptionsInTheirFonts)
{
    // Confirms the child count before any lookup by index.
    ASSERT_EQ (page->getNumChildComponents(), 2 * (comboCount + sliderCount));

    const char* const comboCaptions[comboCount] = { "SA",         "THAAT",      "INTONATION", "OFF-RAGA NOTES",
                                                    "INSTRUMENT", "BOW CONTROL" };
    for (int i = 0; i < comboCount; ++i)
    {
        auto& label = comboLabel (i);
        EXPECT_EQ (label.getText(), comboCaptions[i]);
        EXPECT_EQ (label.getJustificationType(), juce::Justification::centredLeft);
        EXPECT_EQ (label.getFont().getTypefaceName(), "Inter") << comboCaptions[i];
        EXPECT_EQ (label.getFont().getTypefaceStyle(), "SemiBold") << comboCaptions[i];
        EXPECT_FLOAT_EQ (label.getFont().getHeight(), 11.0f) << comboCaptions[i];
    }

    const char* const sliderCaptions[sliderCount] = { "VIBRATO",       "ATTACK",         "RELEASE",    "VIBRATO RATE",
                                                      "VIBRATO DELAY", "VELOCITY CURVE", "BEND RANGE", "A4 TUNING",
                                                      "VOLUME",        "ROOM SIZE",      "BASS EQ",    "TREBLE EQ" };
    for (int i = 0; i < sliderCount; ++i)
    {
        auto& label = sliderLabel (i);
        EXPECT_EQ (label.getText(), sliderCaptions[i]);
        EXPECT_EQ (label.getJustificationType(), juce::Justification::centred);
        EXPECT_EQ (label.getFont().getTypefaceStyle(), "SemiBold") << sliderCaptions[i];
        EXPECT_FLOAT_EQ (label.getFont().getHeight(), 9.5f) << sliderCaptions[i];

        auto& s = slider (i);
        // Each of the twelve knobs shares one style: rotary, an editable 70 × 15 value box below
        // it, and a fully transparent box outline.
        EXPECT_EQ (s.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (s.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE (s.isTextBoxEditable());
        EXPECT_EQ (s.getTextBoxWidth(), 70);
        EXPECT_EQ (s.getTextBoxHeight(), 15);
        EXPECT_EQ (s.findColour (juce::Slider::textBoxOutlineColourId), juce::Colour (0x00000000));
    }
}

TEST_F (PageFixture, ComboItemsAreTheChoicesWithIdsFromOne)
{
    const std::vector<std::vector<juce::String>> choices = {
        { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" },
        { "Bilawal", "Kalyan", "Khamaj", "Bhairav", "Poorvi", "Marwa", "Kafi", "Asavari", "Bhairavi", "Todi",
          "Chromatic", "Pentatonic" },
        { "Just", "Equal" },
        { "Snap", "Mute" },
        { "Esraj", "Low Esraj" },
        { "Velocity", "Mod Wheel", "Breath (CC2)", "Expression (CC11)", "Aftertouch" },
    };
    for (int i = 0; i < comboCount; ++i)
    {
        auto& box = combo (i);
        // ASSERT rather than EXPECT, so a wrong item count stops the test before the inner loop
        // indexes past the expected list.
        ASSERT_EQ (box.getNumItems(), static_cast<int> (choices[static_cast<size_t> (i)].size())) << comboIds[i];
        for (int item = 0; item < box.getNumItems(); ++item)
        {
            EXPECT_EQ (box.getItemId (item), item + 1) << comboIds[i];
            EXPECT_EQ (box.getItemText (item), choices[static_cast<size_t> (i)][static_cast<size_t> (item)]);
        }
    }

    // Sa D, Chromatic (item 11), Just, Snap, Esraj, Velocity.
    expectRowsShow (defaultChoices, defaultValues, defaultTexts);
    // Thaat index 10 is item ID 11, whose text is "Chromatic".
    EXPECT_EQ (combo (1).getText(), "Chromatic");
}

TEST_F (PageFixture, ChoosingAnItemWritesTheParameterAsOneGesture)
{
    auto& thaat = *processor.parameters.getParameter ("thaat");
    GestureLog log (thaat);

    // Synchronous notification, so the parameter write and its gesture finish before the checks
    // below; ID 1 is choice index 0.
    combo (1).setSelectedId (1, juce::sendNotificationSync); // Bilawal

    EXPECT_EQ (plain (processor, "thaat"), 0.0f);
    // Exactly one begin, one value and one end, in that order, so the host sees the change as a
    // single gesture.
    EXPECT_EQ (log.events, (std::vector<std::string> { "begin", "value", "end" }));
}

TEST_F (PageFixture, TypedValuesSetTheParameterWithinItsRange)
{
    struct Case
    {
        const char* id;
        const char* typed;
        float value;
        const char* shown;
    };
    const Case cases[] = {
        { "a4", "432", 432.0f, "432.0 Hz" },
        { "a4", "500 Hz", 466.0f, "466.0 Hz" },  // above the range: its top
        { "volume", "-30", -24.0f, "-24.0 dB" }, // below the range: its bottom
        { "vibrato", "40", 0.4f, "40 %" },       // a percent field reads percent
        { "room", "72 %", 0.72f, "72 %" },
        { "vib_delay", "1.234", 1.23f, "1.23 s" }, // snapped to the 0.01 step
        { "bend_range", "7", 7.0f, "7 st" },
        { "attack", "2.5x", 2.5f, "2.50x" },
        { "eq_high", "-4.5 dB", -4.5f, "-4.5 dB" },
    };
    for (const auto& c : cases)
    {
        auto& s = sliderFor (c.id);
        // Setting the text synchronously makes the slider parse it at once, the same way an edit
        // the user commits would.
        valueBox (s).setText (c.typed, juce::sendNotificationSync);

        EXPECT_NEAR (plain (processor, c.id), c.value, 1.0e-4) << c.id << " typed " << c.typed;
        // The box shows the value re-formatted after clamping and snapping, not the typed string.
        EXPECT_EQ (valueBox (s).getText(), c.shown) << c.id << " typed " << c.typed;
    }
}

TEST_F (PageFixture, DoubleClickReturnsEveryKnobToItsDefault)
{
    for (int i = 0; i < sliderCount; ++i)
    {
        auto* parameter = processor.parameters.getParameter (sliderIds[i]);
        // Pushes the normalised value to the far side of its default (0.9 if the default is below
        // half, otherwise 0.1), so the ASSERT can prove the plain value really moved before the
        // reset.
        parameter->setValueNotifyingHost (parameter->getDefaultValue() < 0.5f ? 0.9f : 0.1f);
        ASSERT_GT (std::abs (plain (processor, sliderIds[i]) - defaultValues[i]), 1.0e-3f) << sliderIds[i];

        auto& s = slider (i);
        // Double-clicks at the knob's centre.
        s.mouseDoubleClick (mouseAt (s, s.getLocalBounds().getCentre().toFloat()));

        EXPECT_NEAR (plain (processor, sliderIds[i]), defaultValues[i], 1.0e-5) << sliderIds[i];
    }
    // After every knob has been reset, all rows (the combos included) must again match the
    // defaults.
    expectRowsShow (defaultChoices, defaultValues, defaultTexts);
}

TEST_F (PageFixture, LayoutFollowsTheGridAtAnyWidth)
{
    struct Grid
    {
        int width;
        int comboX[comboCount];
        int fieldWidth;
        int colWidth;
    };
    // 1000 wide: W = 940, pitch 940 / 7 = 134, columns 940 / 8 = 117.
    // 860 wide: W = 800, pitch 800 / 7 = 114, columns 800 / 8 = 100.
    const Grid grids[] = {
        { 1000, { 30, 164, 298, 432, 566, 700 }, 110, 117 },
        { 860, { 30, 144, 258, 372, 486, 600 }, 90, 100 },
    };
    for (const auto& grid : grids)
    {
        page->setSize (grid.width, 404);
        for (int i = 0; i < comboCount; ++i)
        {
            // Captions sit at y 34, 16 high, and combos at y 54, 30 high; both share the x
            // position and width of their grid slot.
            EXPECT_EQ (comboLabel (i).getBounds(), juce::Rectangle<int> (grid.comboX[i], 34, grid.fieldWidth, 16));
            EXPECT_EQ (combo (i).getBounds(), juce::Rectangle<int> (grid.comboX[i], 54, grid.fieldWidth, 30));
        }
        for (int i = 0; i < sliderCount; ++i)
        {
            // Eight knobs per line; for example, index 11 is column 3 of row 1.
            const int c = i % 8, r = i / 8;
            // Each knob sits 12 in from its column's 30 + column × width left edge and is 24
            // narrower, so it is centred in the column.
            EXPECT_EQ (slider (i).getBounds(),
                       juce::Rectangle<int> (42 + grid.colWidth * c, 134 + 120 * r, grid.colWidth - 24, 84))
                << grid.width << " " << sliderIds[i];
            // The caption spans the full column, 86 below the knob's top.
            EXPECT_EQ (sliderLabel (i).getBounds(),
                       juce::Rectangle<int> (30 + grid.colWidth * c, 220 + 120 * r, grid.colWidth, 16))
                << grid.width << " " << sliderIds[i];
        }
    }

    // At the page's own width the last combo ends before the seventh slot
    // (x 834) and the second line of knobs stops after four columns.
    page->setSize (1000, 404);
    // The last combo starts at x 700 and is 110 wide, so it ends at 810, before the seventh slot
    // at 834.
    EXPECT_EQ (combo (5).getRight(), 810);
    // Index 11 at 1000 wide: x 42 + 117 × 3 = 393, y 134 + 120 = 254, width 117 − 24 = 93.
    EXPECT_EQ (slider (11).getBounds(), juce::Rectangle<int> (393, 254, 93, 84));
}

TEST_F (PageFixture, PaintsBackgroundHeadingsAndRule)
{
    // The snapshot leaves out children, so only the page's own painting is checked.
    const auto image = page->createComponentSnapshot (page->getLocalBounds(), false, 1.0f);
    const juce::Colour background (0xf017110d);
    const Rgba heading = over (juce::Colour (0xd9d8a660), background);
    // The heading and rule colours are expected as their translucent gold composited over the
    // background.
    const Rgba rule = over (juce::Colour (0x26d8a660), background);

    EXPECT_TRUE (near (image.getPixelAt (500, 5), background));
    EXPECT_TRUE (near (image.getPixelAt (500, 300), background));

    // The rule: one unit high at y 98, from x 30 to width - 30.
    for (int x : { 30, 500, 969 })
        EXPECT_TRUE (near (image.getPixelAt (x, 98), rule)) << x;
    // One pixel past each end of the rule and one row above and below it must still be plain
    // background.
    for (const auto& [x, y] : { std::pair { 29, 98 }, { 970, 98 }, { 500, 97 }, { 500, 99 } })
        EXPECT_TRUE (near (image.getPixelAt (x, y), background)) << x << "," << y;

    // Each heading is inked from its left edge at x 30, within its own
    // band, reaching the full heading colour somewhere; nothing is drawn
    // to the right of where the text can end.
    struct Band
    {
        // top is the band's first row, textEnd bounds where ink may appear, and boxEnd bounds the
        // scan.
        int top, textEnd, boxEnd;
    };
    for (const auto& band : { Band { 12, 110, 330 }, Band { 108, 300, 430 } })
    {
        int leftmost = 10000;
        int strongest = 0;
        // The scan starts 4 rows above the band and runs to 20 past boxEnd, so stray ink just
        // outside the allowed area is caught too.
        for (int y = band.top - 4; y < band.top + 20; ++y)
            for (int x = 0; x < band.boxEnd + 20; ++x)
            {
                const auto pixel = image.getPixelAt (x, y);
                // A tolerance of 6 skips pixels that differ from the background only faintly.
                if (near (pixel, background, 6))
                    continue;
                EXPECT_TRUE (y >= band.top && y < band.top + 16 && x < band.textEnd) << x << "," << y;
                leftmost = std::min (leftmost, x);
                // The red channel stands in for ink strength and is compared with the heading's
                // composited red.
                strongest = std::max (strongest, static_cast<int> (pixel.getRed()));
            }
        EXPECT_GE (leftmost, 30) << band.top;
        EXPECT_LE (leftmost, 33) << band.top;
        EXPECT_NEAR (strongest, heading.r, 3) << band.top;
    }
}

TEST_F (PageFixture, PresetChangesReachEveryRowShownOrHidden)
{
    Preset preset;
    preset.name = "Test";
    preset.params = { { "sa", 11.0f },         { "thaat", 3.0f },     { "intonation", 1.0f }, { "off_notes", 1.0f },
                      { "size", 1.0f },        { "breath", 4.0f },    { "vibrato", 0.6f },    { "attack", 2.5f },
                      { "release", 0.5f },     { "vib_rate", 7.25f }, { "vib_delay", 1.5f },  { "vel_curve", -0.35f },
                      { "bend_range", 12.0f }, { "a4", 432.0f },      { "volume", -6.5f },    { "room", 0.8f },
                      { "eq_low", 3.0f },      { "eq_high", -4.5f } };
    // The preset's choice values are the combo indices, so sa 11 shows as selected ID 12.
    const int choices[comboCount] = { 11, 3, 1, 1, 1, 4 };
    const float values[sliderCount] = {
        0.6f, 2.5f, 0.5f, 7.25f, 1.5f, -0.35f, 12.0f, 432.0f, -6.5f, 0.8f, 3.0f, -4.5f
    };
    const char* const texts[sliderCount] = { "60 %",  "2.50x",    "0.50x",   "7.25 Hz", "1.50 s", "-0.35",
                                             "12 st", "432.0 Hz", "-6.5 dB", "80 %",    "3.0 dB", "-4.5 dB" };

    // The first preset is applied while the page is visible; the second is applied while it is
    // hidden.
    page->setVisible (true);
    processor.applyPreset (preset);
    expectRowsShow (choices, values, texts);

    // Hidden while the defaults come back, then shown again: every row is
    // still there, visible, and shows the current values.
    page->setVisible (false);
    // A default-constructed Preset is expected to bring every row back to the defaults.
    processor.applyPreset (Preset {});
    page->setVisible (true);
    ASSERT_EQ (page->getNumChildComponents(), 2 * (comboCount + sliderCount));
    for (auto* child : page->getChildren())
        EXPECT_TRUE (child->isVisible());
    expectRowsShow (defaultChoices, defaultValues, defaultTexts);
}

TEST_F (PageFixture, ClosingMidDragEndsThatKnobsGestureOnly)
{
    // Index 8 in sliderIds is volume.
    const int dragged = 8; // volume
    // The host counter keys its begin and end counts by parameter index.
    const int index = processor.parameters.getParameter (sliderIds[dragged])->getParameterIndex();
    GestureCounter host;
    processor.addListener (&host);

    pressAndDrag (slider (dragged));
    ASSERT_EQ (host.begins[index], 1);
    ASSERT_EQ (host.totalEnds(), 0);

    // Destroying the page mid-drag must end exactly that knob's gesture, and the single key in
    // begins shows that no other gesture was started.
    page.reset();
    EXPECT_EQ (host.ends[index], 1);
    EXPECT_EQ (host.totalEnds(), 1);
    EXPECT_EQ (host.begins.size(), 1u);
    processor.removeListener (&host);
}

} // namespace morvint::test
