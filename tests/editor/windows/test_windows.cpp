// Real windows on a private X server: the Standalone app with its editor, and
// the built VST3 and LV2 opening, resizing and closing their editors in
// JUCE's plug-in host, ten times in a row.
#include "HostHome.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

namespace morvint::test
{

namespace
{
const juce::File artefacts = juce::File (ESRAJ_BUILD_DIR).getChildFile ("BrevaluneEsraj_artefacts/Release");

XvfbDisplay* screen = nullptr;

void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Pump, then until every message posted so far has run.
void settle()
{
    pump (200);
    bool reached = false;
    juce::MessageManager::callAsync ([&reached] { reached = true; });
    while (! reached)
        pump (10);
}

// JUCE's host-side embedding component answers each resize of the plug-in's
// window with a message holding a plain pointer to itself, posted when it
// reads the X server's notice. On a busy machine a notice read in a pump's
// last moment leaves that message queued, and it would run on a closed
// editor. Detached first, the component ignores further notices; the
// messages already posted run before the editor goes.
void detachPluginWindows (juce::Component& component)
{
    for (auto* child : component.getChildren())
    {
        if (auto* embedding = dynamic_cast<juce::XEmbedComponent*> (child))
            embedding->removeClient();
        detachPluginWindows (*child);
    }
}

void closeEditor (std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    detachPluginWindows (*editor);
    settle();
    editor.reset();
    settle();
}

std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& formatName, const juce::String& identifier)
{
    juce::AudioPluginFormatManager manager;
    manager.addDefaultFormats();
    juce::OwnedArray<juce::PluginDescription> found;
    for (auto* format : manager.getFormats())
        if (format->getName() == formatName)
            format->findAllTypesForFile (found, identifier);
    if (found.isEmpty())
        return {};
    juce::String error;
    return manager.createPluginInstance (*found[0], 48000.0, 512, error);
}

// Under the home folder the test program sets up.
juce::File settingsFile()
{
    return juce::File ("~/.config/Brevalune Esraj.settings");
}

// JUCE frees its windows' shared-memory images only when the app quits
// cleanly, which SIGTERM is not: once the app has ended, the System V segments
// it made are removed, so that none stays on a machine where tests run
// without a sandbox.
struct SharedMemoryOf
{
    pid_t creator;

    ~SharedMemoryOf()
    {
        std::ifstream table ("/proc/sysvipc/shm");
        std::string line;
        std::getline (table, line);
        long long key = 0, id = 0, permissions = 0, size = 0, pid = 0;
        while (table >> key >> id >> permissions >> size >> pid && std::getline (table, line))
            if (pid == creator)
                shmctl (static_cast<int> (id), IPC_RMID, nullptr);
    }
};

// Starts the app, expects its editor on screen within a minute, then stops it
// with SIGTERM, which it has no handler for.
void expectAppShowsItsEditorAndStopsOnSignal()
{
    const auto app = artefacts.getChildFile ("Standalone/Brevalune Esraj");
    ASSERT_TRUE (app.existsAsFile()) << app.getFullPathName();

    const pid_t pid = fork();
    if (pid == 0)
    {
        prctl (PR_SET_PDEATHSIG, SIGKILL);
        execl (app.getFullPathName().toRawUTF8(), app.getFullPathName().toRawUTF8(), static_cast<char*> (nullptr));
        _exit (127);
    }
    ASSERT_GT (pid, 0);
    const SharedMemoryOf images { pid };

    bool shown = false;
    int status = 0;
    bool running = true;
    for (int waited = 0; waited < 60000 && ! shown; waited += 100)
    {
        if (waitpid (pid, &status, WNOHANG) == pid)
        {
            running = false;
            break;
        }
        // The main page's header rule runs across the whole window.
        shown = screen->showsWindowWithRow ("Brevalune Esraj", 0x8e2a35);
        usleep (100 * 1000);
    }
    ASSERT_TRUE (running) << "the app ended by itself, status " << status;
    EXPECT_TRUE (shown) << "no window of the app showed the editor";

    kill (pid, SIGTERM);
    ASSERT_EQ (waitpid (pid, &status, 0), pid);
    EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGTERM) << "status " << status;
}
} // namespace

// The app starts even when its settings file holds a saved state whose
// length JUCE's player would try to allocate ("-1."): it starts as a new
// instance does.
TEST (RealWindows, StandaloneAppShowsItsEditorOverAnUnsoundSavedStateAndStopsOnSignal)
{
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Brevalune Esraj";
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        juce::PropertiesFile settings (options);
        settings.setValue ("filterState", "-1.AAAA");
        ASSERT_TRUE (settings.save());
        ASSERT_TRUE (settingsFile().existsAsFile());
    }
    expectAppShowsItsEditorAndStopsOnSignal();
}

// A settings file nested 100,000 deep (700 KB), which JUCE's XML reader would
// recurse through until the stack ran out, is set aside before JUCE reads it.
TEST (RealWindows, StandaloneAppSetsAsideASettingsFileTooDeepToReadAndShowsItsEditor)
{
    const auto deep = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"audioSetup\">"
                      + juce::String::repeatedString ("<a>", 99999) + "<a/>"
                      + juce::String::repeatedString ("</a>", 99999) + "</VALUE></PROPERTIES>\n";
    ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
    ASSERT_TRUE (settingsFile().replaceWithText (deep, false, false, "\n"));

    expectAppShowsItsEditorAndStopsOnSignal();
    const auto aside = settingsFile().getSiblingFile ("Brevalune Esraj.settings.unreadable");
    EXPECT_TRUE (aside.loadFileAsString() == deep) << "not set aside as it was: " << aside.getFullPathName();
}

// The probe lists the windows, then looks at each: one that goes in between
// (an app makes and destroys windows while it starts) is simply not the one
// looked for, and must not end the test program with Xlib's BadWindow.
TEST (RealWindows, ProbeOutlastsWindowsThatComeAndGo)
{
    const pid_t churner = fork();
    if (churner == 0)
    {
        prctl (PR_SET_PDEATHSIG, SIGKILL);
        screen->churnWindows (3000);
        _exit (0);
    }
    ASSERT_GT (churner, 0);
    int probes = 0;
    for (int status = 0; waitpid (churner, &status, WNOHANG) == 0; ++probes)
        EXPECT_FALSE (screen->showsWindowWithRow ("no such window", 0x123456));
    EXPECT_GT (probes, 10);
}

TEST (RealWindows, HostedEditorsOpenResizeAndCloseTenTimes)
{
    struct Format
    {
        const char* name;
        juce::String identifier;
    };
    const Format formats[] = {
        { "VST3", artefacts.getChildFile ("VST3/Brevalune Esraj.vst3").getFullPathName() },
        { "LV2", "https://brevalune.example/plugins/esraj" },
    };
    // Each window opens at the width the one before it was resized to: the
    // plug-in keeps the scale. The page is 760 high with the keyboard.
    const int widths[] = { 1000, 900, 1200, 750, 1600, 800, 1100, 1300, 950, 1000 };
    const auto heightFor = [] (int width) { return juce::roundToInt (static_cast<float> (width) / 1000.0f * 760.0f); };

    for (const auto& format : formats)
    {
        SCOPED_TRACE (format.name);
        auto instance = load (format.name, format.identifier);
        ASSERT_NE (instance, nullptr);
        int width = 800;
        for (int round = 0; round < 10; ++round)
        {
            SCOPED_TRACE (round);
            std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            editor->setTopLeftPosition (20, 20);
            editor->addToDesktop (0);
            editor->setVisible (true);
            settle();
            EXPECT_TRUE (editor->isShowing());
            EXPECT_EQ (editor->getWidth(), width);
            EXPECT_EQ (editor->getHeight(), heightFor (width));

            width = widths[round];
            editor->setSize (width, heightFor (width));
            settle();
            EXPECT_EQ (editor->getWidth(), width);
            EXPECT_EQ (editor->getHeight(), heightFor (width));

            closeEditor (editor);
        }
    }
}

} // namespace morvint::test

int main (int argc, char** argv)
{
    using namespace morvint::test;
    ::testing::InitGoogleTest (&argc, argv);
    XvfbDisplay display;
    if (! display.ok())
    {
        std::fprintf (stderr, "cannot start Xvfb (is the xvfb package installed?)\n");
        return 1;
    }
    screen = &display;
    ::testing::AddGlobalTestEnvironment (new HostHome (artefacts, "esraj-windows-"));
    return RUN_ALL_TESTS();
}
