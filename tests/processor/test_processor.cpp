/*
 * Tests the processor's answers to the host, its change notification, applying and stepping
 * presets, and preparing the preset folder. The change tests pump the message loop and count
 * onPresetChanged calls: a parameter change sets presetDirty and posts one update, while applying
 * a preset calls back directly. The preset tests write .esrajpreset JSON files into a temp folder
 * before constructing the processor, which then lists them in presets.user. The PresetFolder tests
 * build an earlier folder under a temp base and check that preparePresetFolder copies its presets
 * once, through a staging folder. Links, FIFOs, large files and unreadable entries are made with
 * POSIX calls, and a forked child stands in for a separate run of the instrument.
 */
#include "PresetFolder.h"
#include "ProcessorFixture.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <future>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace morvint::test
{

TEST (HostProperties, SimpleAnswers)
{
    TempFolder temp;
    MorvintEsrajProcessor p (temp.folder);
    EXPECT_EQ (p.getName(), "Brevalune Esraj");
    EXPECT_EQ (p.getTailLengthSeconds(), 4.0);
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    // Negative and out-of-range indices alike: there is one program, the current index stays 0 and
    // every program name is empty.
    for (int i : { -1, 0, 1, 5 })
    {
        p.setCurrentProgram (i);
        EXPECT_EQ (p.getCurrentProgram(), 0);
        EXPECT_EQ (p.getProgramName (i), juce::String());
    }
    EXPECT_EQ (p.getBusCount (true), 0);
    // Asserted, since the bus at index 0 is dereferenced on the next lines.
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    p.reset(); // no engine yet: nothing happens
    EXPECT_EQ (p.engine, nullptr);
}

TEST (HostProperties, BusLayoutRule)
{
    TempFolder temp;
    MorvintEsrajProcessor p (temp.folder);
    using Set = juce::AudioChannelSet;
    // Builds a BusesLayout from lists of channel sets; an empty list means no bus on that side.
    const auto layout = [] (std::vector<Set> in, std::vector<Set> out) {
        juce::AudioProcessor::BusesLayout l;
        for (auto& s : in)
            l.inputBuses.add (s);
        for (auto& s : out)
            l.outputBuses.add (s);
        return l;
    };
    struct Case
    {
        const char* name;
        juce::AudioProcessor::BusesLayout layout;
        bool supported;
    };
    // The cases show the rule: the first output bus must be stereo and no input may be enabled. A
    // disabled input counts as no input, and output buses after the first are ignored.
    const Case cases[] {
        { "stereo out", layout ({}, { Set::stereo() }), true },
        { "empty input, stereo out", layout ({ Set::disabled() }, { Set::stereo() }), true },
        { "stereo in and out", layout ({ Set::stereo() }, { Set::stereo() }), false },
        { "mono out", layout ({}, { Set::mono() }), false },
        { "other two channels", layout ({}, { [] {
                                            // Two channels that are not the stereo pair, so a
                                            // channel count of two alone is not enough.
                                            Set s;
                                            s.addChannel (Set::left);
                                            s.addChannel (Set::centre);
                                            return s;
                                        }() }),
          false },
        { "quad out", layout ({}, { Set::quadraphonic() }), false },
        { "no output", layout ({}, {}), false },
        { "second output ignored", layout ({}, { Set::stereo(), Set::mono() }), true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (p.isBusesLayoutSupported (c.layout), c.supported) << c.name;
}

TEST (ChangeNotification, FirstChangeMarksDirtyAndCallsBackOnceOnTheMessageThread)
{
    TempFolder temp;
    MorvintEsrajProcessor p (temp.folder);
    EXPECT_EQ (p.getPresetKey(), "factory/Concert");
    EXPECT_FALSE (p.presetDirty.load());
    int calls = 0;
    p.onPresetChanged = [&] { ++calls; };
    // Delivers anything construction might have posted before the count is checked.
    pumpMessages (20);
    EXPECT_EQ (calls, 0) << "construction posts nothing";

    // Three changes before any pumping must come back as a single callback.
    for (float v : { 0.1f, 0.2f, 0.3f })
        setPlain (p, "tarab", v);
    EXPECT_TRUE (p.presetDirty.load());
    // The update is posted, not called: nothing arrives until the message loop runs.
    EXPECT_EQ (calls, 0);
    pumpMessages (50);
    EXPECT_EQ (calls, 1);
    // While presetDirty stays set, a further change posts nothing.
    setPlain (p, "tarab", 0.4f);
    pumpMessages (50);
    EXPECT_EQ (calls, 1) << "no further update while the flag stays set";

    // Stepping applies a preset, which clears presetDirty and calls onPresetChanged itself.
    p.stepPreset (1);
    EXPECT_EQ (calls, 2) << "applying calls back directly";
    EXPECT_FALSE (p.presetDirty.load());
    pumpMessages (50);
    EXPECT_EQ (calls, 2) << "applying posts no update";
}

TEST (ChangeNotification, DestroyedProcessorNeverCallsAPendingUpdate)
{
    TempFolder temp;
    int calls = 0;
    {
        MorvintEsrajProcessor p (temp.folder);
        p.onPresetChanged = [&] { ++calls; };
        setPlain (p, "air", 0.9f);
        // An update is posted, and the processor is destroyed before the loop delivers it; that
        // pending update must never reach the callback.
        EXPECT_TRUE (p.isUpdatePending());
    }
    pumpMessages (50);
    EXPECT_EQ (calls, 0);
}

namespace
{
// Creates the folder if needed and replaces the file with the given text.
void writePreset (const juce::File& presetsFolder, const juce::String& file, const juce::String& json)
{
    presetsFolder.createDirectory();
    presetsFolder.getChildFile (file).replaceWithText (json);
}

juce::String userPreset (const juce::String& name, const juce::String& params = "{}")
{
    // The name is inserted without escaping, so it must not contain quotes or backslashes.
    return "{\"name\": \"" + name + "\", \"category\": \"Classic\", \"params\": " + params + "}";
}
} // namespace

TEST (Presets, ApplyingWritesEveryParameterClampsAndSnaps)
{
    TempFolder temp;
    writePreset (temp.folder.getChildFile ("Presets"), "wild.esrajpreset",
                 userPreset ("Wild", R"({"glide": 900, "thaat": 2.6, "a4": 100, "unknown": 3})"));
    MorvintEsrajProcessor p (temp.folder);
    int calls = 0;
    p.onPresetChanged = [&] { ++calls; };

    // Changes volume and pumps so that its dirty callback is delivered, then resets the count so
    // that only the apply is counted.
    setPlain (p, "volume", -10.0f);
    pumpMessages (30);
    calls = 0;
    p.applyPreset (*p.presets.findByKey ("factory/Yaman"));
    // Values the factory Yaman preset gives.
    EXPECT_EQ (plain (p, "thaat"), 1.0f);
    EXPECT_EQ (plain (p, "glide"), 200.0f);
    EXPECT_EQ (plain (p, "volume"), 0.0f) << "unlisted parameters return to their defaults";
    EXPECT_EQ (p.getPresetKey(), "factory/Yaman");
    EXPECT_FALSE (p.presetDirty.load());
    EXPECT_EQ (calls, 1);
    pumpMessages (30);
    // Applying posts nothing for the loop to deliver later.
    EXPECT_FALSE (p.isUpdatePending());
    EXPECT_EQ (calls, 1);

    p.applyPreset (*p.presets.findByKey ("user/Wild"));
    // 900 clamps to glide's top of 600, 2.6 snaps to the nearest index 3, and 100 clamps to a4's
    // bottom of 415.
    EXPECT_EQ (plain (p, "glide"), 600.0f);
    EXPECT_EQ (plain (p, "thaat"), 3.0f);
    EXPECT_EQ (plain (p, "a4"), 415.0f);
    EXPECT_EQ (p.getPresetKey(), "user/Wild");
}

TEST (Presets, SteppingWrapsThroughFactoryThenUserLists)
{
    TempFolder temp;
    const auto folder = temp.folder.getChildFile ("Presets");
    // The files are named b, a and concert, but the presets are beta, Alpha and Concert, so the
    // order follows the name rather than the file name.
    writePreset (folder, "b.esrajpreset", userPreset ("beta"));
    writePreset (folder, "a.esrajpreset", userPreset ("Alpha"));
    writePreset (folder, "concert.esrajpreset", userPreset ("Concert", R"({"tarab": 0.1})"));
    MorvintEsrajProcessor p (temp.folder);
    ASSERT_EQ (p.presets.user.size(), 3u);
    // The initial key is looked for among the factory presets, not matched by name.
    EXPECT_EQ (p.getPresetKey(), "factory/Concert") << "a user preset named Concert is not the initial preset";

    struct Step
    {
        int delta;
        const char* expected;
    };
    // From factory/Concert, -1 wraps to the last user preset, and the next -1 gives user/beta, so
    // the user list runs Alpha, beta, Concert: sorted by name without regard to case. +1 from the
    // last user preset wraps to the first factory one, and -2 from the second factory one goes
    // back past the first into the user list.
    const Step walk[] {
        { -1, "user/Concert" },         { -1, "user/beta" },    { 1, "user/Concert" }, { 1, "factory/Concert" },
        { 1, "factory/Mod Wheel Bow" }, { -2, "user/Concert" },
    };
    for (const auto& s : walk)
    {
        p.stepPreset (s.delta);
        EXPECT_EQ (p.getPresetKey(), s.expected);
    }
    // A tarab of 0.1 shows that the user preset Concert was applied, not the factory one.
    EXPECT_FLOAT_EQ (plain (p, "tarab"), 0.1f);
}

TEST (Presets, SteppingFactoryOnlyAndWithoutCurrentPreset)
{
    TempFolder temp;
    MorvintEsrajProcessor p (temp.folder);
    // With no user presets, Concert comes first and Mod Wheel Bow second; -2 from the second wraps
    // to the last, Concert Hall, and +1 wraps back to the first.
    p.stepPreset (1);
    EXPECT_EQ (p.getPresetKey(), "factory/Mod Wheel Bow");
    p.stepPreset (-2);
    EXPECT_EQ (p.getPresetKey(), "factory/Concert Hall");
    p.stepPreset (1);
    EXPECT_EQ (p.getPresetKey(), "factory/Concert");

    // A key that names nothing has no position.
    auto noKey = [&p] {
        juce::MemoryBlock b;
        p.getStateInformation (b);
        auto xml = juce::AudioProcessor::getXmlFromBinary (b.getData(), static_cast<int> (b.getSize()));
        xml->setAttribute ("preset", "user/Gone");
        juce::MemoryBlock out;
        juce::AudioProcessor::copyXmlToBinary (*xml, out);
        restoreState (p, out);
    };
    noKey();
    // Without a position, +1 lands on the first preset and -1 on the last.
    p.stepPreset (1);
    EXPECT_EQ (p.getPresetKey(), "factory/Concert");
    noKey();
    p.stepPreset (-1);
    EXPECT_EQ (p.getPresetKey(), "factory/Concert Hall");
}

//==============================================================================
struct FolderCase
{
    const char* name;
    bool makeEarlierFolder;
    bool earlierIsFile;
    bool presetPathExists;
    bool presetPathIsFile;
    bool expectCopied;
    bool expectFolderExists;
};

TEST (PresetFolder, OneTimeCopyOfTheEarlierFolder)
{
    const FolderCase cases[] {
        { "neither exists", false, false, false, false, false, false },
        { "earlier folder copied", true, false, false, false, true, true },
        { "preset folder already there", true, false, true, false, false, true },
        { "a file at the preset path", true, false, true, true, false, false },
        { "earlier path is a file", false, true, false, false, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder temp;
        const auto base = temp.folder;
        // Both helpers only compute paths under base; neither creates anything.
        const auto earlier = earlierPresetFolderIn (base);
        const auto target = presetFolderIn (base);
        EXPECT_EQ (target.getFullPathName(), base.getFullPathName() + "/Audio/Presets/Brevalune Audio/Brevalune Esraj");
        EXPECT_EQ (earlier.getFullPathName(), base.getFullPathName() + "/Audio/Presets/Morvint Audio/Morvint Esraj");

        if (c.makeEarlierFolder)
        {
            earlier.getChildFile ("Presets").createDirectory();
            earlier.getChildFile ("Presets/old.esrajpreset").replaceWithText (userPreset ("Old"));
            // A hidden file with the preset extension is carried over like any other.
            earlier.getChildFile ("Presets/.hidden.esrajpreset").replaceWithText (userPreset ("Hidden"));
            earlier.getChildFile ("notes.txt").replaceWithText ("not a preset");
        }
        if (c.earlierIsFile)
        {
            earlier.getParentDirectory().createDirectory();
            earlier.replaceWithText ("not a folder");
        }
        if (c.presetPathExists)
        {
            target.getParentDirectory().createDirectory();
            if (c.presetPathIsFile)
                target.replaceWithText ("not a folder");
            else
                target.createDirectory();
        }

        // The target path is returned in every case, even when a file occupies it and nothing is
        // created.
        EXPECT_EQ (preparePresetFolder (base), target);
        EXPECT_EQ (target.isDirectory(), c.expectFolderExists);
        EXPECT_EQ (target.getChildFile ("Presets/old.esrajpreset").existsAsFile(), c.expectCopied);
        EXPECT_EQ (target.getChildFile ("Presets/.hidden.esrajpreset").existsAsFile(), c.expectCopied);
        EXPECT_FALSE (target.getChildFile ("notes.txt").exists()) << "only presets are carried over";
        if (c.makeEarlierFolder)
            EXPECT_TRUE (earlier.getChildFile ("Presets/old.esrajpreset").existsAsFile()) << "the earlier folder stays";

        // A processor over the target must still load all 14 factory presets, and finds user
        // presets only when the copy happened.
        MorvintEsrajProcessor p (target);
        EXPECT_EQ (p.presets.user.size(), c.expectCopied ? 2u : 0u);
        EXPECT_EQ (p.presets.factory.size(), 14u);
    }
}

TEST (PresetFolder, CopiesOnceAndSkipsLinks)
{
    TempFolder temp;
    const auto base = temp.folder;
    const auto earlier = earlierPresetFolderIn (base);
    const auto target = presetFolderIn (base);
    earlier.getChildFile ("Presets").createDirectory();
    earlier.getChildFile ("Presets/a.esrajpreset").replaceWithText (userPreset ("A"));
    temp.folder.getChildFile ("outside").createDirectory();
    temp.folder.getChildFile ("outside/secret.txt").replaceWithText ("s");
    // Puts a symbolic link inside the earlier folder that points at a folder outside it.
    temp.folder.getChildFile ("outside").createSymbolicLink (earlier.getChildFile ("link"), true);

    preparePresetFolder (base);
    EXPECT_TRUE (target.getChildFile ("Presets/a.esrajpreset").existsAsFile());
    EXPECT_FALSE (target.getChildFile ("link").exists()) << "links are not followed";
    // After the copy the parent holds only the target, so the staging folder is gone.
    EXPECT_EQ (target.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 1)
        << "no staging folder remains";

    // Once the target exists, a later call copies nothing, even a preset added since.
    earlier.getChildFile ("Presets/b.esrajpreset").replaceWithText (userPreset ("B"));
    preparePresetFolder (base);
    EXPECT_FALSE (target.getChildFile ("Presets/b.esrajpreset").exists()) << "a later instance copies nothing";
}

// Only what the preset library would load is carried over, as the bytes it
// reads: no entry of the earlier folder is opened unless it is a regular
// file, so a FIFO cannot block the host, and no large file is copied, so a
// sparse one cannot fill the disk.
TEST (PresetFolder, CopiesOnlyWhatTheLibraryLoadsAndNeverBlocks)
{
    TempFolder temp;
    const auto base = temp.folder;
    const auto presets = earlierPresetFolderIn (base).getChildFile ("Presets");
    const auto target = presetFolderIn (base);
    ASSERT_TRUE (presets.getChildFile ("sub").createDirectory());
    const auto put = [&] (const char* name, const juce::String& text) {
        ASSERT_TRUE (presets.getChildFile (name).replaceWithText (text));
    };
    const auto path = [&] (const char* name) { return presets.getChildFile (name).getFullPathName().toStdString(); };

    // The cases: an upper-case extension is accepted; broken JSON, a category other than the ones
    // the library loads, another extension, a subfolder entry and a file over the size limit are
    // not copied.
    put ("good.esrajpreset", userPreset ("Good", R"({"glide": 250})"));
    put ("upper.ESRAJPRESET", userPreset ("Upper"));
    put ("broken.esrajpreset", "{\"name\": \"Broken\"");
    put ("wrongcategory.esrajpreset", R"({"name": "Mine", "category": "User"})");
    put ("good.json", userPreset ("Json"));
    put ("sub/inner.esrajpreset", userPreset ("Inner"));
    put ("large.esrajpreset",
         userPreset ("Large", "{}, \"description\": \"" + juce::String::repeatedString ("d", 17000) + "\""));
    ASSERT_EQ (::mkfifo (path ("fifo.esrajpreset").c_str(), 0600), 0);
    {
        // Holes cost no disk until they are written out.
        const int fd = ::open (path ("sparse.esrajpreset").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE (fd, 0);
        // 256 MiB of holes: large on paper, but costing no disk space.
        ASSERT_EQ (::ftruncate (fd, juce::int64 { 256 } << 20), 0);
        ::close (fd);
    }
    ASSERT_EQ (::symlink (path ("good.esrajpreset").c_str(), path ("link.esrajpreset").c_str()), 0);
    ASSERT_EQ (::symlink ("/dev/zero", path ("zero.esrajpreset").c_str()), 0);

    // Run on its own thread, so that a copy stuck opening the FIFO is seen as a timeout instead of
    // hanging the test.
    auto copying = std::async (std::launch::async, [&] { return preparePresetFolder (base); });
    if (copying.wait_for (std::chrono::seconds (30)) != std::future_status::ready)
    {
        ADD_FAILURE() << "the copy blocked on the FIFO";
        // Opening the FIFO's write end without blocking releases a reader stuck in open, so that
        // get below can return.
        const int fd = ::open (path ("fifo.esrajpreset").c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close (fd);
    }
    EXPECT_EQ (copying.get(), target);

    juce::StringArray copied;
    for (const auto& file : target.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
        copied.add (file.getRelativePathFrom (target));
    copied.sort (false);
    // Only the good and upper-case presets arrive; both links, the FIFO, the sparse file and every
    // rejected file are left behind.
    EXPECT_EQ (copied.joinIntoString (", "), "Presets, Presets/good.esrajpreset, Presets/upper.ESRAJPRESET");
    EXPECT_EQ (target.getChildFile ("Presets/good.esrajpreset").loadFileAsString(),
               presets.getChildFile ("good.esrajpreset").loadFileAsString());
    // The copy is a regular file holding the same bytes, not a link to the original.
    EXPECT_FALSE (target.getChildFile ("Presets/good.esrajpreset").isSymbolicLink());
}

// An interrupted copy leaves its staging folder behind: the next attempt
// removes it rather than making another beside it. A staging folder of a
// process still running (pid 1 always runs) is another copy under way.
TEST (PresetFolder, LeftoverStagingFoldersAreRemovedNotMultiplied)
{
    TempFolder temp;
    const auto base = temp.folder;
    const auto target = presetFolderIn (base);
    const auto parent = target.getParentDirectory();
    earlierPresetFolderIn (base).getChildFile ("Presets").createDirectory();
    earlierPresetFolderIn (base).getChildFile ("Presets/a.esrajpreset").replaceWithText (userPreset ("A"));

    // A process number that no process has.
    int gone = 4000000;
    // Counts down until kill reports ESRCH, no such process; a failure with another errno, such as
    // EPERM, means the process exists and belongs to someone else.
    while (::kill (gone, 0) == 0 || errno != ESRCH)
        --gone;
    const juce::String prefix = ".Brevalune Esraj copy";
    const juce::String running = prefix + " 1-1";
    // Leftovers named from the prefix alone, from the prefix with a digit, with the dead process
    // number, and with process 1; each holds a half-written preset.
    for (const auto& leftover :
         { prefix, prefix + "2", prefix + "3", prefix + " " + juce::String (gone) + "-1", running })
    {
        ASSERT_TRUE (parent.getChildFile (leftover).getChildFile ("Presets").createDirectory());
        ASSERT_TRUE (parent.getChildFile (leftover).getChildFile ("Presets/half.esrajpreset").replaceWithText ("{"));
    }
    // A sibling folder with another name must be left untouched.
    ASSERT_TRUE (parent.getChildFile ("Other Instrument").createDirectory());

    EXPECT_EQ (preparePresetFolder (base), target);
    juce::StringArray entries;
    for (const auto& entry : parent.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        entries.add (entry.getFileName());
    entries.sort (false);
    // Every leftover except the running process's one is removed, and no new staging folder
    // remains beside the target.
    EXPECT_EQ (entries.joinIntoString (", "), running + ", Brevalune Esraj, Other Instrument");
    EXPECT_TRUE (target.getChildFile ("Presets/a.esrajpreset").existsAsFile());
    // The half-written preset in the leftovers never reaches the target.
    EXPECT_FALSE (target.getChildFile ("Presets/half.esrajpreset").exists());
}

namespace
{
// Used as both the user and the group ID of the child when the test runs as root.
constexpr uid_t unprivilegedId = 65534;

// Runs preparePresetFolder (base) in a child process. Root reads whatever the
// permissions say, so run by root the child runs as an unprivileged user,
// who must own the folders. False when the child failed or hung.
bool prepareAsOrdinaryUser (const juce::File& base)
{
    const bool dropRoot = ::geteuid() == 0;
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        // Supplementary groups and the group are dropped before the user, since once setuid
        // succeeds the process may no longer change them; 126 marks a failed drop.
        if (dropRoot
            && (::setgroups (0, nullptr) != 0 || ::setgid (unprivilegedId) != 0 || ::setuid (unprivilegedId) != 0))
            ::_exit (126);
        // _exit leaves the child without running the parent's exit handlers or test teardown.
        preparePresetFolder (base);
        ::_exit (0);
    }
    if (pid < 0)
        return false;

    int status = 0;
    const auto started = std::chrono::steady_clock::now();
    // Polls without blocking every 5 ms; after 30 seconds the child is killed and reaped, and a
    // hang counts as a failure.
    while (::waitpid (pid, &status, WNOHANG) != pid)
    {
        if (std::chrono::steady_clock::now() - started > std::chrono::seconds (30))
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    // Only a normal exit with status 0 counts as success.
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}
} // namespace

// The copy happens once: an earlier folder, or a preset in it, that cannot be
// listed or read then fails the copy and leaves nothing, so that an instance
// made once it can be read copies everything.
TEST (PresetFolder, WhatCannotBeReadIsCopiedOnceItCanBe)
{
    struct Case
    {
        const char* what;
        const char* locked; // under the earlier folder
        mode_t lockedMode, usualMode;
    };
    // Mode 0 on Presets blocks listing it. Mode 0444 lets its names be listed, but without execute
    // permission its entries cannot be looked at. An empty path locks the earlier folder itself,
    // and the last case makes one preset unreadable.
    const Case cases[] {
        { "Presets cannot be listed", "Presets", 0, 0755 },
        { "Presets is listed, but its entries cannot be looked at", "Presets", 0444, 0755 },
        { "the earlier folder cannot be entered", "", 0, 0755 },
        { "one preset file cannot be opened", "Presets/b.esrajpreset", 0, 0644 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TempFolder temp;
        const auto base = temp.folder;
        const auto earlier = earlierPresetFolderIn (base);
        const auto target = presetFolderIn (base);
        ASSERT_TRUE (earlier.getChildFile ("Presets").createDirectory());
        ASSERT_TRUE (earlier.getChildFile ("Presets/a.esrajpreset").replaceWithText (userPreset ("A")));
        ASSERT_TRUE (earlier.getChildFile ("Presets/b.esrajpreset").replaceWithText (userPreset ("B")));
        // As root, the whole tree is given to the unprivileged user, so that the child owns it and
        // the modes apply to it.
        if (::geteuid() == 0)
        {
            auto tree = base.findChildFiles (juce::File::findFilesAndDirectories, true, "*");
            tree.add (base);
            for (const auto& entry : tree)
                ASSERT_EQ (::chown (entry.getFullPathName().toRawUTF8(), unprivilegedId, unprivilegedId), 0);
        }
        const auto locked = earlier.getChildFile (c.locked).getFullPathName();

        // The mode is restored right after the locked run, before any check, so that the second
        // run and the removal of the temp folder see the usual permissions.
        ASSERT_EQ (::chmod (locked.toRawUTF8(), c.lockedMode), 0);
        const bool ranLocked = prepareAsOrdinaryUser (base);
        ASSERT_EQ (::chmod (locked.toRawUTF8(), c.usualMode), 0);
        EXPECT_TRUE (ranLocked);
        // A failed copy leaves neither the target nor a staging folder behind.
        EXPECT_FALSE (target.exists());
        EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0)
            << "no staging folder is left";

        // With the permissions restored, a new run copies both presets, so the failed run did not
        // count as the one-time copy.
        EXPECT_TRUE (prepareAsOrdinaryUser (base));
        EXPECT_TRUE (target.getChildFile ("Presets/a.esrajpreset").existsAsFile());
        EXPECT_TRUE (target.getChildFile ("Presets/b.esrajpreset").existsAsFile());
    }
}

TEST (PresetFolder, UsersFolderIsPreparedUnderTheApplicationData)
{
    TempFolder home;
    const juce::String oldHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    // HOME is pointed at a temp folder so that the user's application data folder resolves inside
    // it.
    setenv ("HOME", home.folder.getFullPathName().toRawUTF8(), 1);
    const auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    earlierPresetFolderIn (base).getChildFile ("Presets").createDirectory();
    earlierPresetFolderIn (base).getChildFile ("Presets/mine.esrajpreset").replaceWithText (userPreset ("Mine"));

    // Without an argument, preparePresetFolder works under the user's application data folder;
    // HOME is restored as soon as the processor exists.
    MorvintEsrajProcessor processor (preparePresetFolder());
    setenv ("HOME", oldHome.toRawUTF8(), 1);

    EXPECT_TRUE (base.isAChildOf (home.folder));
    EXPECT_EQ (processor.presets.folder, presetFolderIn (base));
    ASSERT_EQ (processor.presets.user.size(), 1u);
    // A user preset's key is "user/" followed by the name inside the file.
    EXPECT_EQ (processor.presets.user[0].key(), "user/Mine");
}

} // namespace morvint::test
