#pragma once

#include <juce_core/juce_core.h>

namespace morvint
{

// Every property name read from outside (a JSON member, an XML attribute)
// becomes a juce::Identifier, held in JUCE's process-wide pool of names,
// which stays sorted by inserting into one array and drops unused names only
// every 30 seconds. The readers of saved states and preset files call this
// after each state or file, so the names one brought in cannot slow down the
// next: the pool keeps only the names still in use.
inline void releaseUnusedNames()
{
    juce::StringPool::getGlobalPool().garbageCollect();
}

} // namespace morvint
