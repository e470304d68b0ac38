#include "DragGuard.h"

#include <cmath>

namespace morvint
{

void DragGuard::attach (juce::Slider& s, juce::RangedAudioParameter* parameter)
{
    slider = &s;
    param = parameter;
    // The attachment, a listener of the slider, begins and ends the gesture
    // before these run; they only follow it.
    s.onDragStart = [this] { dragging = true; };
    s.onDragEnd = [this] { dragging = false; };
}

DragGuard::~DragGuard()
{
    if (slider != nullptr)
    {
        slider->onDragEnd = nullptr;
        slider->onDragStart = nullptr;
    }
    if (dragging && param != nullptr)
        param->endChangeGesture();
}

void showNonFiniteAsDefault (juce::Slider& slider)
{
    // The attachment sets the slider's value with a synchronous change
    // message, which comes here before the slider's own update goes round.
    const double fallback = slider.getDoubleClickReturnValue();
    slider.onValueChange = [&slider, fallback] {
        if (! std::isfinite (slider.getValue()))
            slider.setValue (fallback, juce::dontSendNotification);
    };
    slider.onValueChange();
}

} // namespace morvint
