#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace morvint
{

// Ends a slider's open change gesture when the slider goes away mid-drag:
// JUCE sends no drag end then, and the gesture the attachment began would
// stay open at the host. Declared after its slider and the slider's
// attachment, so it is destroyed first. The slider's callables hold its
// address, so it is never copied or moved.
struct DragGuard
{
    DragGuard() = default;
    ~DragGuard();
    DragGuard (const DragGuard&) = delete;
    DragGuard& operator= (const DragGuard&) = delete;

    void attach (juce::Slider& slider, juce::RangedAudioParameter* parameter);

    juce::Slider* slider = nullptr;
    juce::RangedAudioParameter* param = nullptr;
    bool dragging = false;
};

} // namespace morvint
