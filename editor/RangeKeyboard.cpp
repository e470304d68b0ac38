/*
 * Drives the on-screen keyboard from the processor. A 30 Hz timer captures a parameter snapshot,
 * builds a PitchMap from it and derives a playable flag and a Sa flag for each of the 128 notes,
 * repainting only when a flag or the processor's held-note change count has moved. The draw
 * overrides let JUCE paint each key, then add the veil, the held tint and the Sa dot. Mouse
 * presses travel from the shared MidiKeyboardState through the Player listener into the
 * processor's keyboard queue.
 */
#include "RangeKeyboard.h"

#include "ParamSnapshot.h"
#include "PitchMap.h"
#include "PluginProcessor.h"

#include <cstring>

namespace morvint
{

RangeKeyboard::RangeKeyboard (MorvintEsrajProcessor& p, juce::MidiKeyboardState& s)
    : juce::MidiKeyboardComponent (s, juce::MidiKeyboardComponent::horizontalKeyboard), processor (p), state (s)
{
    setAvailableRange (36, 100);
    setOctaveForMiddleC (4);
    // A pressed key shows the held tint once the engine holds the note.
    setColour (keyDownOverlayColourId, juce::Colour (0x00000000));
    setColour (mouseOverKeyOverlayColourId, juce::Colour (0x40d8a660));
    // Without focus and with the default key mappings cleared, the computer keyboard never plays
    // notes here; only the mouse does.
    setWantsKeyboardFocus (false);
    clearKeyMappings();
    // Registered before anything can press a key, so every note-on and note-off reaches the queue.
    state.addListener (&player);
    // Fills the flags before the first paint rather than waiting for the first timer tick.
    refresh();
    poll.startTimerHz (30);
}

RangeKeyboard::~RangeKeyboard()
{
    poll.stopTimer();
    // JUCE's keyboard releases nothing when it goes, so a key still held
    // with the mouse would hang in the instrument: let the player send its
    // note-off first.
    state.allNotesOff (0);
    state.removeListener (&player);
}

void RangeKeyboard::refresh()
{
    const auto snapshot = ParamSnapshot::capture (processor);
    PitchMap map;
    map.build (snapshot);

    uint8_t newPlayable[128];
    uint8_t newIsSa[128];
    for (int n = 0; n < 128; ++n)
    {
        newPlayable[n] = map.noteToSlot[n] >= 0 ? 1 : 0;
        // For example, with sa 50 the playable keys among 38, 50, 62, 74, 86 and 98 get the dot; a
        // negative difference such as -12 still gives a remainder of 0.
        newIsSa[n] = newPlayable[n] != 0 && (n - snapshot.sa) % 12 == 0 ? 1 : 0;
    }

    const auto count = processor.heldNotes.getChangeCount();

    // Nothing changed, so no repaint.
    if (std::memcmp (newPlayable, playable, sizeof playable) == 0 && std::memcmp (newIsSa, isSa, sizeof isSa) == 0
        && count == seenChangeCount)
        return;

    std::memcpy (playable, newPlayable, sizeof playable);
    std::memcpy (isSa, newIsSa, sizeof isSa);
    seenChangeCount = count;
    repaint();
}

void RangeKeyboard::drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                                   juce::Colour lineColour, juce::Colour textColour)
{
    juce::MidiKeyboardComponent::drawWhiteNote (note, g, area, isDown, isOver, lineColour, textColour);
    shadeKey (note, g, area, juce::Colour (0xb817110d));

    // Only white keys get the dot, since drawBlackNote never draws it.
    if (playable[note] != 0 && isSa[note] != 0)
    {
        g.setColour (juce::Colour (0xffd8a660));
        g.fillEllipse (area.getX() + area.getWidth() / 2.0f - 3.5f, area.getY() + area.getHeight() - 19.5f, 7.0f, 7.0f);
    }
}

void RangeKeyboard::drawBlackNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                                   juce::Colour noteFillColour)
{
    juce::MidiKeyboardComponent::drawBlackNote (note, g, area, isDown, isOver, noteFillColour);
    shadeKey (note, g, area, juce::Colour (0x993a3632));
}

void RangeKeyboard::shadeKey (int note, juce::Graphics& g, juce::Rectangle<float> area, juce::Colour veil) const
{
    if (playable[note] == 0)
    {
        g.setColour (veil);
        g.fillRect (area);
    }

    // Read live, not from the last refresh: the count only decides when to
    // repaint.
    if (processor.heldNotes.isHeld (note))
    {
        // Drawn after the veil, so a held note shows red even on a veiled key.
        g.setColour (juce::Colour (0xcc8e2a35));
        g.fillRect (area);
    }
}

void RangeKeyboard::Player::handleNoteOn (juce::MidiKeyboardState*, int, int note, float velocity)
{
    owner->processor.keyboardQueue.push (note, velocity);
}

void RangeKeyboard::Player::handleNoteOff (juce::MidiKeyboardState*, int, int note, float)
{
    // Velocity 0 is how the queue tells a note-off from a note-on.
    owner->processor.keyboardQueue.push (note, 0.0f);
}

void RangeKeyboard::Poll::timerCallback()
{
    owner.refresh();
}

} // namespace morvint
