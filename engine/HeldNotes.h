#pragma once

#include <atomic>
#include <cstdint>

namespace morvint
{

// The set of held MIDI notes, written by the audio thread's MIDI handler and
// read by the on-screen keyboard. Readers compare changeCount for inequality
// only; it moves after the bits so a new count always comes with new bits.
struct HeldNotes
{
    std::atomic<uint64_t> bits[2] { { 0 }, { 0 } };
    std::atomic<int32_t> changeCount { 0 };

    // Notes outside 0..127 have no bit; they are ignored rather than
    // written into a neighbouring word.
    static bool inRange (int note) noexcept { return note >= 0 && note <= 127; }
    static uint64_t bitOf (int note) noexcept { return uint64_t { 1 } << (note & 63); }

    void setNote (int note) noexcept
    {
        if (! inRange (note))
            return;
        bits[note >> 6].fetch_or (bitOf (note));
        changeCount.fetch_add (1);
    }

    void clearNote (int note) noexcept
    {
        if (! inRange (note))
            return;
        bits[note >> 6].fetch_and (~bitOf (note));
        changeCount.fetch_add (1);
    }

    void clearAll() noexcept
    {
        bits[0].store (0);
        bits[1].store (0);
        changeCount.fetch_add (1);
    }

    bool isHeld (int note) const noexcept { return inRange (note) && (bits[note >> 6].load() & bitOf (note)) != 0; }

    int32_t getChangeCount() const noexcept { return changeCount.load(); }
};

} // namespace morvint
