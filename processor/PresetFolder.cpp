#include "PresetFolder.h"
#include "PresetLibrary.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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
// What a folder entry is, from the entry itself (S_IFREG, S_IFDIR, ...; 0
// when nothing is there), or nothing when it cannot be looked at. A link is
// a link, whatever it points to, and nothing is opened, so a FIFO or a
// device cannot block.
std::optional<mode_t> typeOf (const juce::File& entry)
{
    struct stat st
    {
    };
    if (::lstat (entry.getFullPathName().toRawUTF8(), &st) == 0)
        return st.st_mode & S_IFMT;
    if (errno == ENOENT)
        return mode_t { 0 };
    return std::nullopt;
}

// The names in a folder, or nothing when it cannot be listed. JUCE's listing
// reports no errors: a folder that cannot be read would look empty.
std::optional<std::vector<juce::String>> namesIn (const juce::File& folder)
{
    DIR* dir = ::opendir (folder.getFullPathName().toRawUTF8());
    if (dir == nullptr)
        return std::nullopt;

    std::vector<juce::String> names;
    for (;;)
    {
        errno = 0;
        const auto* entry = ::readdir (dir);
        if (entry == nullptr)
            break;
        const auto name = juce::String::fromUTF8 (entry->d_name);
        if (name != "." && name != "..")
            names.push_back (name);
    }
    const bool listed = errno == 0;
    ::closedir (dir);
    if (! listed)
        return std::nullopt;
    return names;
}

// Copies the preset files the library would load from the earlier folder's
// "Presets" (regular files, not links, with the extension, within the size
// bound and giving a preset), byte for byte as read. The folder is made only
// when there is something to put in it. The copy is made once, so what
// cannot be listed or read now fails it, to be copied by a later attempt,
// rather than being left out for good.
bool copyPresets (const juce::File& from, const juce::File& to)
{
    const auto presets = from.getChildFile ("Presets");
    const auto presetsType = typeOf (presets);
    if (! presetsType.has_value())
        return false;
    if (*presetsType != S_IFDIR)
        return true;

    const auto names = namesIn (presets);
    if (! names.has_value())
        return false;

    for (const auto& name : *names)
    {
        if (! isPresetFileName (name))
            continue;

        const auto file = presets.getChildFile (name);
        const auto type = typeOf (file);
        if (! type.has_value())
            return false;
        if (*type != S_IFREG)
            continue;

        bool unreadable = false;
        const auto read = readPresetFile (file, &unreadable);
        if (unreadable)
            return false;
        if (! read.has_value())
            continue;

        const auto copy = to.getChildFile ("Presets").getChildFile (name);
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
