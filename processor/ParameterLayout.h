#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace morvint
{

// Value-to-text forms of the float parameters (value in the parameter's own
// units; the maximum length is ignored).
using ValueToText = std::function<juce::String (float, int)>;

ValueToText percent();
ValueToText fixed (int decimals, const char* suffix);
juce::String glideText (float value, int);
juce::String factorText (float value, int); // attack and release
juce::String bendText (float value, int);

// Text typed into a host's field for a percent parameter: "50 %" and "50"
// both mean half.
float percentFromText (const juce::String& text);

} // namespace morvint
