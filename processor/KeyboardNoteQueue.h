#pragma once

#include <juce_core/juce_core.h>

namespace morvint
{

// Notes from the on-screen keyboard to the audio thread: one producer (the
// message thread), one consumer (processBlock). A full ring drops the event.
struct KeyboardNoteQueue
{
    struct Event
    {
        int32_t note = 0;
        float velocity = 0.0f; // 0 is a note-off
    };

    static constexpr int capacity = 64;

    juce::AbstractFifo fifo { capacity };
    Event events[capacity] {};

    void push (int note, float velocity) noexcept
    {
        const auto scope = fifo.write (1);
        if (scope.blockSize1 > 0)
            events[scope.startIndex1] = { note, velocity };
        else if (scope.blockSize2 > 0)
            events[scope.startIndex2] = { note, velocity };
    }

    template <typename Handler>
    void drain (Handler&& handler)
    {
        const auto scope = fifo.read (fifo.getNumReady());
        for (int i = 0; i < scope.blockSize1; ++i)
            handler (events[scope.startIndex1 + i]);
        for (int i = 0; i < scope.blockSize2; ++i)
            handler (events[scope.startIndex2 + i]);
    }
};

} // namespace morvint
