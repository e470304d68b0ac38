#pragma once

#include "Preset.h"

#include <vector>

namespace morvint
{

// A preset file is a few hundred bytes, a long description a few thousand; a
// file larger than this is not read.
constexpr juce::int64 maxPresetFileBytes = 16 * 1024;

// Whether a file name ends in ".esrajpreset", ignoring the case of ASCII
// letters only.
bool isPresetFileName (const juce::String& fileName);

// A user preset file as the library reads it: its bytes and the record they
// give (its isUser flag not yet set). Nothing when the file is not a regular
// file of at most maxPresetFileBytes or its text gives no preset, and when it
// cannot be read, which `unreadable`, when given, tells apart (as
// readSmallFileBytes does). The library skips both alike.
struct PresetFile
{
    juce::MemoryBlock bytes;
    Preset preset;
};
std::optional<PresetFile> readPresetFile (const juce::File& file, bool* unreadable = nullptr);

// The factory presets (embedded, file order) and the user presets (one
// ".esrajpreset" file each in the "Presets" subfolder of `folder`, sorted by
// name). Loaded once by the processor, read-only afterwards.
class PresetLibrary
{
public:
    explicit PresetLibrary (juce::File folder);

    void loadFactory();
    void loadUser();

    // First record whose key matches byte for byte, factory before user.
    const Preset* findByKey (const juce::String& key) const;

    // The preset `delta` steps from the one keyed `currentKey` in stepping
    // order, wrapping at both ends. With no preset under that key, a forward
    // step lands on the first preset and any other on the last. Nothing when
    // the library is empty.
    const Preset* step (const juce::String& currentKey, int delta) const;

    juce::File folder;
    std::vector<Preset> factory;
    std::vector<Preset> user;

private:
    // The order the previous and next buttons walk: the factory presets in
    // file order, then the user presets in sorted order.
    std::vector<const Preset*> steppingOrder() const;
};

// True when a's name sorts strictly before b's: ASCII letters folded to lower
// case, then unsigned byte order, a prefix before the longer name.
bool comparePresetNames (const Preset& a, const Preset& b);

} // namespace morvint
