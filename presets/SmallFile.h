#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace morvint
{

// Reads a small file whole, as bytes. Only a regular file (a symbolic link to
// one included) of at most maxBytes is read: a FIFO, a device or a huge file
// in its place cannot block or exhaust the host. Anything else gives nothing.
std::optional<juce::MemoryBlock> readSmallFileBytes (const juce::File& file, juce::int64 maxBytes);

// The same, decoded as File::loadFileAsString would.
std::optional<juce::String> readSmallFile (const juce::File& file, juce::int64 maxBytes);

} // namespace morvint
