#pragma once

#include "Preset.h"

#include <vector>

namespace morvint
{

// A preset file is a few hundred bytes; a file larger than this is not read.
constexpr juce::int64 maxPresetFileBytes = 1024 * 1024;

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

    juce::File folder;
    std::vector<Preset> factory;
    std::vector<Preset> user;
};

// True when a's name sorts strictly before b's: ASCII letters folded to lower
// case, then unsigned byte order, a prefix before the longer name.
bool comparePresetNames (const Preset& a, const Preset& b);

} // namespace morvint
