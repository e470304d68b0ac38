#pragma once

#include <juce_core/juce_core.h>

namespace morvint
{

// The user preset folder under a per-user application-data folder, and the
// folder that earlier versions of the instrument used.
juce::File presetFolderIn (const juce::File& base);
juce::File earlierPresetFolderIn (const juce::File& base);

// Copies the earlier preset folder's presets into place once, when nothing
// exists at the preset folder's path: the files of its "Presets" folder that
// the preset library would load, as regular files of their own, and nothing
// else (no links, FIFOs, devices or sockets, no file larger than a preset).
// The copy is made in a staging folder of this process's own beside the
// target and renamed into place only when complete, so a failed copy leaves
// nothing behind that would block the next attempt; what an interrupted
// copy left there is removed first. The copy fails, to be tried again, when
// the earlier folder or its "Presets" folder cannot be looked into or
// listed, or a preset file there cannot be opened or read; without a
// "Presets" folder there is nothing to copy, and an empty folder is put in
// place. Returns the preset folder, whether or not it exists.
juce::File preparePresetFolder (const juce::File& base);

// The folder the plug-in entry uses: under the user's application data.
juce::File preparePresetFolder();

// The same folder, only derived: nothing is created or copied, so tools that
// merely read the user's presets leave the user's files as they were.
juce::File userPresetFolder();

} // namespace morvint
