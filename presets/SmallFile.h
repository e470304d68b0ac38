#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace morvint
{

// Reads a small file whole, decoded as File::loadFileAsString would. Only a
// regular file (a symbolic link to one included) of at most maxBytes is read:
// a FIFO, a device or a huge file in its place cannot block or exhaust the
// host. Anything else gives nothing.
std::optional<juce::String> readSmallFile (const juce::File& file, juce::int64 maxBytes);

} // namespace morvint
