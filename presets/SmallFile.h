#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace morvint
{

// Reads a small file whole, as bytes. Only a regular file (a symbolic link to
// one included) of at most maxBytes is read: a FIFO, a device or a huge file
// in its place cannot block or exhaust the host. Anything else gives nothing.
// When `unreadable` is given, it tells whether nothing came because the file
// is there but could not be looked at, opened or read (no permission, an I/O
// error), rather than because it is missing, too large or not a regular file.
std::optional<juce::MemoryBlock> readSmallFileBytes (const juce::File& file, juce::int64 maxBytes,
                                                     bool* unreadable = nullptr);

// The same, decoded as File::loadFileAsString would.
std::optional<juce::String> readSmallFile (const juce::File& file, juce::int64 maxBytes);

} // namespace morvint
