#include "PresetFolder.h"

namespace morvint
{

juce::File presetFolderIn (const juce::File& base)
{
    return base.getChildFile ("Audio/Presets/Brevalune Audio/Brevalune Esraj");
}

juce::File earlierPresetFolderIn (const juce::File& base)
{
    return base.getChildFile ("Audio/Presets/Morvint Audio/Morvint Esraj");
}

namespace
{
// Files first, then subfolders, as the earlier releases' copy did; links are
// skipped so a link cannot pull in anything outside the folder.
bool copyTree (const juce::File& from, const juce::File& to)
{
    if (! to.createDirectory())
        return false;

    const auto children = from.findChildFiles (juce::File::findFilesAndDirectories, false, "*");
    for (const auto& child : children)
        if (! child.isSymbolicLink() && ! child.isDirectory())
            if (! child.copyFileTo (to.getChildFile (child.getFileName())))
                return false;

    for (const auto& child : children)
        if (! child.isSymbolicLink() && child.isDirectory())
            if (! copyTree (child, to.getChildFile (child.getFileName())))
                return false;

    return true;
}
} // namespace

juce::File preparePresetFolder (const juce::File& base)
{
    const auto folder = presetFolderIn (base);
    const auto earlier = earlierPresetFolderIn (base);

    if (folder.exists() || ! earlier.isDirectory())
        return folder;

    const auto parent = folder.getParentDirectory();
    if (! parent.createDirectory())
        return folder;

    const auto staging = parent.getNonexistentChildFile ("." + folder.getFileName() + " copy", "", false);
    if (copyTree (earlier, staging) && staging.moveFileTo (folder))
        return folder;

    staging.deleteRecursively (false);
    return folder;
}

namespace
{
juce::File userApplicationData()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}
} // namespace

juce::File preparePresetFolder()
{
    return preparePresetFolder (userApplicationData());
}

juce::File userPresetFolder()
{
    return presetFolderIn (userApplicationData());
}

} // namespace morvint
