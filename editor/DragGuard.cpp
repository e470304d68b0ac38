#include "DragGuard.h"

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

} // namespace morvint
