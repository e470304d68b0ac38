// MIDI events: the note stack, legato and string choice, the bow-pressure
// target and the controller values. Runs on the audio thread between voice
// ticks; allocates nothing and takes no lock.

#include "EsrajEngine.h"
#include "HeldNotes.h"
#include "Performance.h"

#include <algorithm>
#include <cmath>

namespace morvint
{

namespace
{
// Legato approach rate (per second) used when Glide is 0: about 5 ms to 95 %.
constexpr float snapApproachRate = 199.99998f;

int slotForNote (const PitchMap& map, int note)
{
    return map.noteToSlot[std::clamp (note, 0, 127)];
}

// A silent note neither moves the pitch nor stops a note that is already
// sounding; with nothing sounding it lifts the bow.
void keepOrLiftBow (EsrajEngine& e)
{
    if (e.bowing && e.pressureTarget > 0.0f)
        e.updatePressureTarget();
    else
    {
        e.bowing = false;
        e.pressureTarget = 0.0f;
    }
}

// A new stroke: a bow still moving turns over through a bow change, a
// resting bow just starts the other way, and the onset scratches less on a
// string that is still swinging.
void startStroke (EsrajEngine& e, float hz, float curved)
{
    e.velocity = curved;
    e.legato = false;
    e.setTargetPitch (hz, false);

    if (e.bowPressure > 0.02f)
        e.bowChanging = true;
    else
    {
        e.bowDirection = -e.bowDirection;
        e.bowChanging = false;
    }

    e.bowTravel = 1.0f;
    e.bowChangeRamp = 1.0f;

    const BowedString& bowed = e.strings[e.activeString];
    const float swing = (std::fabs (bowed.nutState) + std::fabs (bowed.bridgeOut)) / ((curved + 0.2f) * 0.5f);
    e.scratch = e.params.chiff * (0.4f + 0.6f * curved) * (1.0f - 0.9f * std::min (swing, 1.0f));
    e.noteTime = 0.0f;
}

// A playable note at hz with raw velocity v: while the bow is on a
// sounding string it continues legato, moving the velocity part of the way
// and the pitch without a new stroke; otherwise it starts a stroke.
void playNote (EsrajEngine& e, float hz, float v)
{
    const bool isLegato = e.bowing && e.pressureTarget > 0.0f;
    const float curved = std::pow (std::min (v, 1.0f), std::exp2 (-e.params.velCurve));

    if (isLegato)
    {
        e.velocity += 0.3f * (curved - e.velocity);
        e.legato = true;
        e.setTargetPitch (hz, true);
    }
    else
    {
        startStroke (e, hz, curved);
    }

    e.bowing = true;
    e.sounding = true;
    e.updatePressureTarget();
}
} // namespace

void EsrajEngine::setController (int index, float value)
{
    if (index < 1 || index > 4)
        return;

    controllers[index] = std::clamp (value, 0.0f, 1.0f);
    updatePressureTarget();
}

void EsrajEngine::updatePressureTarget()
{
    if (noteCount == 0 || ! bowing)
    {
        pressureTarget = 0.0f;
        return;
    }

    const int source = params.breath;

    // Sources outside the five known ones fall back to Velocity rather than
    // index past the controller table.
    if (source >= 1 && source <= 4)
        pressureTarget = 0.66f * controllers[source];
    else
        pressureTarget = (0.05f + 0.55f * velocity) * (0.25f + 0.75f * controllers[3]);

    if (pressureTarget > 0.0f)
        sounding = true;
}

void EsrajEngine::removeNote (int note)
{
    int kept = 0;

    for (int i = 0; i < noteCount; ++i)
        if (noteStack[i].note != note)
            noteStack[kept++] = noteStack[i];

    noteCount = kept;
}

void EsrajEngine::setTargetPitch (float frequency, bool isLegato)
{
    const int choice = frequency >= 0.985f * openPitch[1] ? 1 : 0;

    if (choice == activeString)
    {
        releaseLevel[choice] = 0.0f;
        targetHz = frequency;

        if (isLegato)
        {
            gliding = params.glide > 0.0f;
            if (! sounding)
                logHz = std::log (frequency);
            snapRate = params.glide > 0.0f ? 0.0f : snapApproachRate;
        }
        else
        {
            gliding = false;
            logHz = std::log (frequency);
            snapRate = 0.0f;
        }
        return;
    }

    // Crossing to the other string: the old one is let go with its bow
    // resting on it and rings at its open pitch.
    const int old = activeString;
    releaseLevel[old] = 1.0f;
    dampedPitch[old] = openPitch[old];

    strings[old].setDamping (openPitch[old], true);

    activeString = choice;
    strings[choice].friction.arm (junctionSeeds[choice]);

    releaseLevel[choice] = 0.0f;
    targetHz = frequency;
    gliding = false;
    logHz = std::log (frequency);
    snapRate = 0.0f;
}

void EsrajEngine::handleMidiEvent (const uint8_t* data, int numBytes, HeldNotes& heldNotes)
{
    const MidiFields message = readMidiMessage (data, numBytes);

    switch (message.kind)
    {
        case MidiKind::noteOn:
        {
            const int note = message.data1;
            const float v = static_cast<float> (message.data2) / 127.0f;
            const int slot = slotForNote (pitchMap, note);

            removeNote (note);
            if (noteCount < 16)
                noteStack[noteCount++] = { note, v };

            if (slot < 0)
                keepOrLiftBow (*this);
            else
                playNote (*this, static_cast<float> (pitchMap.slots[slot].hz), v);

            heldNotes.setNote (note);
            break;
        }

        case MidiKind::noteOff:
        {
            const int note = message.data1;
            removeNote (note);

            bool found = false;
            for (int i = noteCount - 1; i >= 0; --i)
            {
                const int slot = slotForNote (pitchMap, noteStack[i].note);
                if (slot >= 0)
                {
                    setTargetPitch (static_cast<float> (pitchMap.slots[slot].hz), true);
                    updatePressureTarget();
                    found = true;
                    break;
                }
            }

            if (! found)
            {
                bowing = false;
                pressureTarget = 0.0f;
            }

            heldNotes.clearNote (note);
            break;
        }

        case MidiKind::controller:
        {
            const float value = static_cast<float> (message.data2) / 127.0f;

            switch (message.data1)
            {
                case 1: setController (1, value); break;
                case 2: setController (2, value); break;
                case 11: setController (3, value); break;
                case 120:
                case 123:
                    // The sound dies away through the release; the voice
                    // clears `sounding` once it has.
                    noteCount = 0;
                    bowing = false;
                    pressureTarget = 0.0f;
                    heldNotes.clearAll();
                    break;
                default: break;
            }
            break;
        }

        case MidiKind::channelPressure:
            controllers[4] = std::min (static_cast<float> (message.data1) / 127.0f, 1.0f);
            updatePressureTarget();
            break;

        case MidiKind::pitchBend:
        {
            const int position = message.data2 * 128 + message.data1;
            bend = std::clamp (static_cast<float> (position - 8192) / 8192.0f, -1.0f, 1.0f);
            break;
        }

        case MidiKind::ignored:
        default: break;
    }
}

} // namespace morvint
