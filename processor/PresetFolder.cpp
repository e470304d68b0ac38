#include "PresetFolder.h"
#include "PresetLibrary.h"

#include <sys/stat.h>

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
// What a folder entry is, from the entry itself: a link is a link, whatever
// it points to, and nothing is opened, so a FIFO or a device cannot block.
bool isA (const juce::File& entry, mode_t type)
{
    struct stat st
    {
    };
    return ::lstat (entry.getFullPathName().toRawUTF8(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

// Copies the preset files the library would load from the earlier folder's
// "Presets" (regular files, not links, with the extension, within the size
// bound and giving a preset), byte for byte as read. The folder is made only
// when there is something to put in it.
bool copyPresets (const juce::File& from, const juce::File& to)
{
    const auto presets = from.getChildFile ("Presets");
    if (! isA (presets, S_IFDIR))
        return true;

    for (const auto& file : presets.findChildFiles (juce::File::findFiles, false, "*"))
    {
        if (! isPresetFileName (file.getFileName()) || ! isA (file, S_IFREG))
            continue;

        const auto read = readPresetFile (file);
        if (! read.has_value())
            continue;

        const auto copy = to.getChildFile ("Presets").getChildFile (file.getFileName());
        if (! copy.getParentDirectory().createDirectory()
            || ! copy.replaceWithData (read->bytes.getData(), read->bytes.getSize()))
            return false;
    }
    return true;
}

// Removes what an interrupted copy left beside the preset folder: the
// staging folder, and the numbered ones earlier releases made beside it.
bool removeStaging (const juce::File& parent, const juce::String& name)
{
    bool removed = true;
    for (const auto& entry : parent.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
    {
        const auto entryName = entry.getFileName();
        if (entryName == name || entryName.startsWith (name + " ("))
            removed = entry.deleteRecursively (false) && removed;
    }
    return removed;
}
} // namespace

juce::File preparePresetFolder (const juce::File& base)
{
    const auto folder = presetFolderIn (base);
    const auto earlier = earlierPresetFolderIn (base);

    if (folder.exists() || ! earlier.isDirectory())
        return folder;

    const auto parent = folder.getParentDirectory();
    const auto stagingName = "." + folder.getFileName() + " copy";
    if (! parent.createDirectory() || ! removeStaging (parent, stagingName))
        return folder;

    const auto staging = parent.getChildFile (stagingName);
    if (staging.createDirectory() && copyPresets (earlier, staging) && staging.moveFileTo (folder))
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
