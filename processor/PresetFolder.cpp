#include "PresetFolder.h"
#include "PresetLibrary.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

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

// Staging folders are named after the process making them ("<prefix> <pid>-<n>"),
// so that instances loading at once in several processes never share one.
// Those of a process that no longer runs were left by an interrupted copy,
// and so were those of earlier releases, named without a process (the prefix
// alone, or with a number right after it).
bool isLeftoverStaging (const juce::String& entryName, const juce::String& prefix)
{
    if (! entryName.startsWith (prefix))
        return false;

    const auto rest = entryName.substring (prefix.length());
    if (rest.containsOnly ("0123456789"))
        return true;

    const auto process = rest.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf ("-", false, false);
    if (! rest.startsWithChar (' ') || process.isEmpty() || process.length() > 9
        || ! process.containsOnly ("0123456789"))
        return false;

    const auto pid = static_cast<pid_t> (process.getIntValue());
    return pid > 0 && ::kill (pid, 0) != 0 && errno == ESRCH;
}

bool removeLeftoverStaging (const juce::File& parent, const juce::String& prefix)
{
    bool removed = true;
    for (const auto& entry : parent.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        if (isLeftoverStaging (entry.getFileName(), prefix))
            removed = entry.deleteRecursively (false) && removed;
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
    const auto prefix = "." + folder.getFileName() + " copy";
    if (! parent.createDirectory() || ! removeLeftoverStaging (parent, prefix))
        return folder;

    // Of several copies at once, the first renamed into place stands; the
    // others find the folder there and remove their own.
    static std::atomic<int> copies { 0 };
    const auto staging = parent.getChildFile (prefix + " " + juce::String (::getpid()) + "-" + juce::String (++copies));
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
