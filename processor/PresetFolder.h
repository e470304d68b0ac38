#pragma once

#include <juce_core/juce_core.h>

namespace morvint
{

// The user preset folder under a per-user application-data folder, and the
// folder that earlier versions of the instrument used.
juce::File presetFolderIn (const juce::File& base);
juce::File earlierPresetFolderIn (const juce::File& base);

// Copies the earlier preset folder into place once, when nothing exists at
// the preset folder's path. The copy is made beside the target and renamed
// into place only when complete, so a failed copy leaves nothing behind that
// would block the next attempt. Symbolic links are not followed. Returns the
// preset folder, whether or not it exists.
juce::File preparePresetFolder (const juce::File& base);

// The folder the plug-in entry uses: under the user's application data.
juce::File preparePresetFolder();

// The same folder, only derived: nothing is created or copied, so tools that
// merely read the user's presets leave the user's files as they were.
juce::File userPresetFolder();

} // namespace morvint
