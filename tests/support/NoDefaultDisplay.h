#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace morvint::test
{

// Without DISPLAY, JUCE connects to display :0, where another program's X
// server (a desktop, or another test's Xvfb) may run and go away mid-test,
// taking this process with it ("X connection broken"). A name that no server
// answers keeps JUCE headless; a display given from outside is kept. Call it
// before JUCE starts its GUI.
inline void keepOffTheDefaultDisplay()
{
    if (juce::String (std::getenv ("DISPLAY")).isEmpty())
        setenv ("DISPLAY", ":none", 1);
}

} // namespace morvint::test
