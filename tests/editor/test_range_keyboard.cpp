#include "EditorTestSupport.h"
#include "RangeKeyboard.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace morvint::test
{

namespace
{
// The page lays the keyboard out 940 x 78 with the 38 white keys of notes
// 36 to 100 filling the width.
constexpr float keyWidth = 940.0f / 38.0f;
constexpr float keyHeight = 78.0f;
constexpr float blackLength = keyHeight * 0.7f;

bool isBlack (int note)
{
    const int pc = note % 12;
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

// JUCE's key layout: seven white keys per octave; black keys 0.7 of a
// white key wide, set at these offsets (in white-key widths) from the C.
float keyLeft (int note)
{
    static const float offset[12] = { 0.0f,         1.0f - 0.42f, 1.0f,         2.0f - 0.28f, 2.0f,         3.0f,
                                      4.0f - 0.49f, 4.0f,         5.0f - 0.35f, 5.0f,         6.0f - 0.21f, 6.0f };
    return (static_cast<float> ((note / 12 - 3) * 7) + offset[note % 12]) * keyWidth;
}

float keyCentre (int note)
{
    return keyLeft (note) + (isBlack (note) ? 0.35f : 0.5f) * keyWidth;
}

// Points clear of the separator line, the C labels, the Sa dot and the
// neighbouring keys: a white key low on its left side, a black key in the
// band at its lower end that JUCE fills with the plain key colour.
juce::Point<int> bodyPoint (int note)
{
    if (isBlack (note))
        return { static_cast<int> (keyCentre (note)), 51 };
    return { static_cast<int> (keyLeft (note) + 4.0f), 58 };
}

// The dot's centre: the key's middle line, 16 above its lower end.
juce::Point<int> dotPoint (int note)
{
    return { static_cast<int> (keyCentre (note)), 62 };
}

std::vector<int> span (int low, int high)
{
    std::vector<int> notes;
    for (int n = low; n <= high; ++n)
        notes.push_back (n);
    return notes;
}

const juce::Colour veilWhite (0xb817110d);
const juce::Colour veilBlack (0x993a3632);
const juce::Colour heldTint (0xcc8e2a35);
const juce::Colour gold (0xffd8a660);

struct KeyboardFixture : ::testing::Test
{
    std::unique_ptr<RangeKeyboard> makeKeyboard()
    {
        auto keyboard = std::make_unique<RangeKeyboard> (processor, state);
        keyboard->setBounds (0, 0, 940, 78);
        keyboard->setKeyWidth (keyWidth);
        return keyboard;
    }

    // JUCE's own key colours, which the keyboard keeps.
    static juce::Colour white (RangeKeyboard& k)
    {
        return k.findColour (juce::MidiKeyboardComponent::whiteNoteColourId);
    }
    static juce::Colour black (RangeKeyboard& k)
    {
        return k.findColour (juce::MidiKeyboardComponent::blackNoteColourId);
    }

    std::vector<KeyboardNoteQueue::Event> drainQueue()
    {
        std::vector<KeyboardNoteQueue::Event> events;
        processor.keyboardQueue.drain ([&] (const KeyboardNoteQueue::Event& e) { events.push_back (e); });
        return events;
    }

    // One block of the prepared processor; returns its RMS over both channels.
    float processOneBlock()
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        double sum = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                sum += static_cast<double> (buffer.getSample (ch, i)) * buffer.getSample (ch, i);
        return static_cast<float> (std::sqrt (sum / (2.0 * buffer.getNumSamples())));
    }

    static void press (RangeKeyboard& k, int note, float y) { k.mouseDown (mouseAt (k, { keyCentre (note), y })); }
    static void release (RangeKeyboard& k, int note, float y) { k.mouseUp (mouseAt (k, { keyCentre (note), y })); }

    TempFolder temp;
    MorvintEsrajProcessor processor { temp.folder };
    juce::MidiKeyboardState state;
};
} // namespace

TEST_F (KeyboardFixture, ShowsThePlayableKeysAndTheirSaDots)
{
    struct Tuning
    {
        const char* name;
        float sa, thaat, offNotes, size;
        std::vector<int> playable;
        std::set<int> dots;
    };
    const Tuning tunings[] = {
        // Sa D: the Sa note is 62, Esraj plays 50 to 81.
        { "default", 2, 10, 0, 0, span (50, 81), { 50, 62, 74 } },
        // Snap sends every off-scale note of the window to a scale note.
        { "Bilawal on Snap", 2, 0, 0, 0, span (50, 81), { 50, 62, 74 } },
        // Mute keeps D E F# G A B C# only.
        { "Bilawal on Mute",
          2,
          0,
          1,
          0,
          { 50, 52, 54, 55, 57, 59, 61, 62, 64, 66, 67, 69, 71, 73, 74, 76, 78, 79, 81 },
          { 50, 62, 74 } },
        // Sa C#: Sa note 61, range 49 to 80; a black Sa carries no dot.
        { "Sa on a black key", 1, 10, 0, 0, span (49, 80), {} },
        // Low Esraj from the Pa below the lower Sa: 45 to 76.
        { "Low Esraj", 2, 10, 0, 1, span (45, 76), { 50, 62, 74 } },
        // Sa G: Sa note 55, range 43 to 74; the G keys 79 and 91 are out of
        // range, so they are veiled and carry no dot.
        { "Sa G", 7, 10, 0, 0, span (43, 74), { 43, 55, 67 } },
    };

    for (const auto& tuning : tunings)
    {
        setPlain (processor, "sa", tuning.sa);
        setPlain (processor, "thaat", tuning.thaat);
        setPlain (processor, "off_notes", tuning.offNotes);
        setPlain (processor, "size", tuning.size);
        auto keyboard = makeKeyboard();
        const auto image = keyboard->createComponentSnapshot (keyboard->getLocalBounds(), true, 1.0f);
        const std::set<int> playable (tuning.playable.begin(), tuning.playable.end());

        for (int note = 36; note <= 100; ++note)
        {
            const bool plays = playable.count (note) != 0;
            const auto base = isBlack (note) ? black (*keyboard) : white (*keyboard);
            const auto body = plays ? base : over (isBlack (note) ? veilBlack : veilWhite, base);
            EXPECT_TRUE (near (image.getPixelAt (bodyPoint (note).x, bodyPoint (note).y), body))
                << tuning.name << ", note " << note << (plays ? " should play" : " should be veiled");

            if (! isBlack (note))
            {
                const auto atDot = tuning.dots.count (note) != 0 ? gold : body;
                EXPECT_TRUE (near (image.getPixelAt (dotPoint (note).x, dotPoint (note).y), atDot))
                    << tuning.name << ", dot of note " << note;
            }
        }
    }
}

TEST_F (KeyboardFixture, HeldNotesAreTintedOverTheVeil)
{
    auto keyboard = makeKeyboard();
    for (int note : { 55, 40, 51, 37, 62 })
        processor.heldNotes.setNote (note);
    const auto image = keyboard->createComponentSnapshot (keyboard->getLocalBounds(), true, 1.0f);
    const auto w = white (*keyboard), b = black (*keyboard);

    const std::pair<int, Rgba> expected[] = {
        { 55, over (heldTint, w) },                   // playable white
        { 40, over (heldTint, over (veilWhite, w)) }, // veiled white
        { 51, over (heldTint, b) },                   // playable black
        { 37, over (heldTint, over (veilBlack, b)) }, // veiled black
        { 62, over (heldTint, w) },                   // the Sa, held
        { 57, w },                                    // not held
    };
    for (const auto& [note, colour] : expected)
        EXPECT_TRUE (near (image.getPixelAt (bodyPoint (note).x, bodyPoint (note).y), colour)) << note;

    // The dot stays on top of the tint.
    EXPECT_TRUE (near (image.getPixelAt (dotPoint (62).x, dotPoint (62).y), gold));
}

TEST_F (KeyboardFixture, PressedKeysGetNoOverlayAndHoverIsFaintGold)
{
    HeadlessWindow window ({ 0, 0, 940, 78 });
    auto keyboard = makeKeyboard();
    window.addAndMakeVisible (*keyboard);

    state.noteOn (1, 57, 1.0f);
    keyboard->mouseMove (mouseAt (*keyboard, { keyCentre (59), 60.0f }));
    const auto image = keyboard->createComponentSnapshot (keyboard->getLocalBounds(), true, 1.0f);

    EXPECT_TRUE (near (image.getPixelAt (bodyPoint (57).x, bodyPoint (57).y), white (*keyboard)));
    EXPECT_TRUE (near (image.getPixelAt (bodyPoint (59).x, bodyPoint (59).y),
                       over (juce::Colour (0x40d8a660), white (*keyboard))));
}

TEST_F (KeyboardFixture, RepaintsOnlyWhenWhatItShowsChanges)
{
    HeadlessWindow window ({ 0, 0, 940, 78 });
    auto keyboard = makeKeyboard();
    window.addAndMakeVisible (*keyboard);
    pumpMessages (100);

    window.repaints = 0;
    pumpMessages (300);
    EXPECT_EQ (window.repaints, 0) << "nothing changed";

    // A4 moves every pitch but no key's flags; volume is no tuning at all.
    setPlain (processor, "a4", 450.0f);
    setPlain (processor, "volume", -6.0f);
    pumpMessages (150);
    EXPECT_EQ (window.repaints, 0) << "flags unchanged";

    setPlain (processor, "sa", 4.0f); // E: Sa note 64, range 52 to 83
    pumpMessages (150);
    EXPECT_GT (window.repaints, 0) << "Sa moved";
    const auto image = keyboard->createComponentSnapshot (keyboard->getLocalBounds(), true, 1.0f);
    EXPECT_TRUE (near (image.getPixelAt (dotPoint (52).x, dotPoint (52).y), gold));
    EXPECT_TRUE (near (image.getPixelAt (dotPoint (50).x, dotPoint (50).y), over (veilWhite, white (*keyboard))));

    window.repaints = 0;
    processor.heldNotes.clearNote (70); // not held: only the counter moves
    pumpMessages (150);
    EXPECT_GT (window.repaints, 0) << "held-note count moved";

    window.repaints = 0;
    pumpMessages (300);
    EXPECT_EQ (window.repaints, 0) << "quiet again";
}

TEST_F (KeyboardFixture, PressesQueueTheirPositionsVelocityAndReleasesQueueZero)
{
    HeadlessWindow window ({ 0, 0, 940, 78 });
    auto keyboard = makeKeyboard();
    window.addAndMakeVisible (*keyboard);

    struct Press
    {
        int note;
        float y, velocity;
    };
    const Press presses[] = {
        { 55, 39.0f, 0.5f }, // white keys: y over the key's 78
        { 55, 19.5f, 0.25f },
        { 54, blackLength / 2.0f, 0.5f }, // black keys: y over their 54.6
        { 40, 58.5f, 0.75f },             // veiled keys still play
        { 37, blackLength / 4.0f, 0.25f },
    };
    for (const auto& p : presses)
    {
        press (*keyboard, p.note, p.y);
        auto events = drainQueue();
        ASSERT_EQ (events.size(), 1u) << p.note;
        EXPECT_EQ (events[0].note, p.note);
        EXPECT_NEAR (events[0].velocity, p.velocity, 1.0e-4) << p.note << " at " << p.y;

        // JUCE hands the release a position velocity; the queue gets 0.
        release (*keyboard, p.note, p.y);
        events = drainQueue();
        ASSERT_EQ (events.size(), 1u) << p.note;
        EXPECT_EQ (events[0].note, p.note);
        EXPECT_EQ (events[0].velocity, 0.0f);
    }
}

TEST_F (KeyboardFixture, PressAtTheTopEdgeTravelsAsNoteOff)
{
    processor.prepareToPlay (48000.0, 512);
    HeadlessWindow window ({ 0, 0, 940, 78 });
    auto keyboard = makeKeyboard();
    window.addAndMakeVisible (*keyboard);
    const auto countBefore = processor.heldNotes.getChangeCount();

    press (*keyboard, 62, 0.0f);
    float loudest = 0.0f;
    for (int block = 0; block < 10; ++block)
        loudest = std::max (loudest, processOneBlock());

    EXPECT_NE (processor.heldNotes.getChangeCount(), countBefore) << "the entry reached the engine";
    EXPECT_FALSE (processor.heldNotes.isHeld (62));
    EXPECT_EQ (loudest, 0.0f);
}

TEST_F (KeyboardFixture, AFullQueueDropsPresses)
{
    HeadlessWindow window ({ 0, 0, 940, 78 });
    auto keyboard = makeKeyboard();
    window.addAndMakeVisible (*keyboard);
    for (int i = 0; i < 63; ++i)
        processor.keyboardQueue.push (10, 0.5f);

    press (*keyboard, 62, 39.0f);
    release (*keyboard, 62, 39.0f);

    const auto events = drainQueue();
    EXPECT_EQ (events.size(), 63u);
    for (const auto& e : events)
        EXPECT_EQ (e.note, 10);
}

TEST_F (KeyboardFixture, AClickOnAKeyIsHeardThroughProcessBlock)
{
    processor.prepareToPlay (48000.0, 512);
    HeadlessWindow window ({ 0, 0, 940, 78 });
    auto keyboard = makeKeyboard();
    window.addAndMakeVisible (*keyboard);
    EXPECT_EQ (processOneBlock(), 0.0f);

    press (*keyboard, 62, 60.0f);
    float loudest = 0.0f;
    for (int block = 0; block < 20; ++block)
        loudest = std::max (loudest, processOneBlock());

    EXPECT_TRUE (processor.heldNotes.isHeld (62));
    EXPECT_GT (loudest, 1.0e-3f);
}

TEST_F (KeyboardFixture, AKeyHeldWhileTheWindowClosesIsReleased)
{
    processor.prepareToPlay (48000.0, 512);
    auto window = std::make_unique<HeadlessWindow> (juce::Rectangle<int> (0, 0, 940, 78));
    auto keyboard = makeKeyboard();
    window->addAndMakeVisible (*keyboard);

    press (*keyboard, 62, 60.0f);
    processOneBlock();
    ASSERT_TRUE (processor.heldNotes.isHeld (62));

    keyboard.reset();
    window.reset();
    processOneBlock();
    EXPECT_FALSE (processor.heldNotes.isHeld (62));
}

TEST_F (KeyboardFixture, ComputerKeysPlayNothingAndClicksTakeNoFocus)
{
    auto keyboard = makeKeyboard();
    EXPECT_FALSE (keyboard->getWantsKeyboardFocus());
    for (const char key : { 'a', 'w', 's', 'k', ';' })
        EXPECT_FALSE (keyboard->keyPressed (juce::KeyPress (key, 0, 0))) << key;
    EXPECT_FALSE (keyboard->keyStateChanged (true));
    EXPECT_TRUE (drainQueue().empty());
}

} // namespace morvint::test
