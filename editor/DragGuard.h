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

// A host can set a parameter to NaN, which the slider's attachment hands on
// to the slider: JUCE's slider then draws no value and never settles, since
// a NaN never equals itself and each update posts another. Called once the
// slider is attached, this has it show such a value as its double-click
// value, the parameter's default; the parameter keeps what the host set.
// It takes the slider's onValueChange.
void showNonFiniteAsDefault (juce::Slider& slider);

} // namespace morvint
