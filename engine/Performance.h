#pragma once

#include <cstdint>

namespace morvint
{

// The kinds of MIDI message the instrument reacts to.
enum class MidiKind
{
    ignored,
    noteOn,
    noteOff,
    controller,
    channelPressure,
    pitchBend
};

struct MidiFields
{
    MidiKind kind = MidiKind::ignored;
    int data1 = 0;
    int data2 = 0;
};

// Classifies a raw message from its status byte alone, before anything is
// read past it. A message too short for its kind counts as ignored, and so
// does every system message (sysex included): nothing is copied or built.
// Channels are not told apart.
inline MidiFields readMidiMessage (const uint8_t* data, int numBytes) noexcept
{
    MidiFields fields;

    if (data == nullptr || numBytes < 1)
        return fields;

    const int status = data[0];
    const int type = status & 0xF0;
    int needed = 0;
    MidiKind kind = MidiKind::ignored;

    switch (type)
    {
        case 0x80:
            kind = MidiKind::noteOff;
            needed = 3;
            break;
        case 0x90:
            kind = MidiKind::noteOn;
            needed = 3;
            break;
        case 0xB0:
            kind = MidiKind::controller;
            needed = 3;
            break;
        case 0xD0:
            kind = MidiKind::channelPressure;
            needed = 2;
            break;
        case 0xE0:
            kind = MidiKind::pitchBend;
            needed = 3;
            break;
        default: return fields;
    }

    if (numBytes < needed)
        return fields;

    fields.data1 = data[1];
    fields.data2 = needed > 2 ? data[2] : 0;

    // A note-on with velocity 0 is a note-off.
    if (kind == MidiKind::noteOn && fields.data2 == 0)
        kind = MidiKind::noteOff;

    fields.kind = kind;
    return fields;
}

} // namespace morvint
