#pragma once

// Standard MIDI files written byte by byte, so that a test controls every
// byte the render tool reads: running status, odd divisions, broken events.
#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace morvint::test
{

// A format 1 file with the given time division, each track's bytes in an
// "MTrk" chunk closed by an end-of-track event.
inline juce::MemoryBlock standardMidiFile (uint16_t division, const std::vector<std::vector<uint8_t>>& tracks)
{
    juce::MemoryOutputStream out;
    out.write ("MThd", 4);
    out.writeIntBigEndian (6);
    out.writeShortBigEndian (1);
    out.writeShortBigEndian (static_cast<short> (tracks.size()));
    out.writeShortBigEndian (static_cast<short> (division));
    for (const auto& track : tracks)
    {
        const uint8_t end[] = { 0x00, 0xff, 0x2f, 0x00 };
        out.write ("MTrk", 4);
        out.writeIntBigEndian (static_cast<int> (track.size() + sizeof end));
        out.write (track.data(), track.size());
        out.write (end, sizeof end);
    }
    return out.getMemoryBlock();
}

// A variable-length quantity as delta times and meta event lengths use it.
inline void appendVariableLength (std::vector<uint8_t>& bytes, uint32_t value)
{
    uint8_t groups[5];
    int n = 0;
    do
    {
        groups[n++] = static_cast<uint8_t> (value & 0x7f);
        value >>= 7;
    } while (value != 0);
    while (n > 1)
        bytes.push_back (static_cast<uint8_t> (groups[--n] | 0x80));
    bytes.push_back (groups[0]);
}

} // namespace morvint::test
