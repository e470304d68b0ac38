#pragma once

#include <juce_core/juce_core.h>

namespace morvint::test
{

// Text written in a test as UTF-8 bytes: juce::String's plain constructor
// would take each byte as a character of its own.
inline juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

} // namespace morvint::test
