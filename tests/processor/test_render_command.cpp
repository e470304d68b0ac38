// The esraj_render program itself, run as a user runs it: its command line,
// its output file and what it leaves behind when it fails.
#include "OfflineRender.h"
#include "ProcessorFixture.h"
#include "test_render_smf.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <map>
#include <poll.h>
#include <pty.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace morvint::test
{

namespace
{
struct Run
{
    int exitCode = -1; // -1 when a signal ended it
    int signal = 0;
    std::string out, err;
    long peakResidentKb = 0; // the highest VmHWM seen while it ran
};

struct Launch
{
    std::vector<std::string> args;
    juce::File folder; // working folder
    juce::File home;   // the user's home: where the tool looks for user presets
    rlim_t fileSizeLimit = RLIM_INFINITY;
    bool stderrOnTerminal = false;
    // Called while the tool runs, every few milliseconds; true sends SIGTERM.
    std::function<bool()> interruptWhen;
    // Called instead at every system call of the tool's main thread, which
    // waits there (traced) until the call returns: the SIGTERM then comes at
    // that very instant, however brief the moment it shows.
    bool interruptExactly = false;
    // Run by root, the tool runs as the unprivileged user below instead, for
    // whom file permissions hold as for any user.
    bool asOrdinaryUser = false;
    std::string tool = ESRAJ_RENDER_TOOL;
};

constexpr uid_t unprivilegedId = 65534;

// Whether the tool runs as root when asked to run as an ordinary user.
bool dropsRoot()
{
    return ::geteuid() == 0;
}

// The child's peak resident memory so far. (wait4's ru_maxrss would count the
// test program's own memory, which the child had until exec.)
long peakResidentKb (pid_t pid)
{
    std::ifstream status ("/proc/" + std::to_string (pid) + "/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmHWM:", 0) == 0)
            return std::atol (line.c_str() + 6);
    return 0;
}

std::string slurp (int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read (fd, buffer, sizeof buffer)) > 0;)
        text.append (buffer, static_cast<size_t> (n));
    return text;
}

// Steps a child that asked to be traced from its exec on, one system call of
// its main thread at a time, until `when` holds as a call returns; then sends
// it SIGTERM and lets it go, so that the signal arrives before it runs
// another instruction. A child that ends first is left to be waited for.
void interruptAtSystemCall (pid_t pid, const std::function<bool()>& when)
{
    int status = 0;
    if (::waitpid (pid, &status, 0) != pid || ! WIFSTOPPED (status))
        return;
    ::ptrace (PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    // The first stop after the exec is at a call's entry.
    int pass = 0;
    bool returning = true;
    for (;;)
    {
        if (::ptrace (PTRACE_SYSCALL, pid, nullptr, pass) != 0 || ::waitpid (pid, &status, 0) != pid
            || ! WIFSTOPPED (status))
            return;
        const bool atCall = WSTOPSIG (status) == (SIGTRAP | 0x80);
        pass = atCall ? 0 : WSTOPSIG (status);
        returning = atCall ? ! returning : returning;
        if (atCall && returning && when())
        {
            ::kill (pid, SIGTERM);
            ::ptrace (PTRACE_DETACH, pid, nullptr, 0);
            return;
        }
    }
}

// Runs the built tool in a child process: only async-signal-safe calls
// between fork and exec, since the test program has JUCE's threads.
Run runTool (const Launch& launch)
{
    std::vector<std::string> argStrings { launch.tool };
    argStrings.insert (argStrings.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> argv;
    for (auto& a : argStrings)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    std::vector<std::string> envStrings { "HOME=" + launch.home.getFullPathName().toStdString() };
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp (*e, "HOME=", 5) != 0)
            envStrings.emplace_back (*e);
    std::vector<char*> envp;
    for (auto& e : envStrings)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    const auto folder = launch.folder.getFullPathName().toStdString();
    FILE* outFile = std::tmpfile();
    FILE* errFile = std::tmpfile();
    int master = -1, slave = -1;
    if (launch.stderrOnTerminal && ::openpty (&master, &slave, nullptr, nullptr, nullptr) != 0)
        ADD_FAILURE() << "no pseudo-terminal: " << std::strerror (errno);

    const bool dropRoot = launch.asOrdinaryUser && dropsRoot();
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        if (dropRoot
            && (::setgroups (0, nullptr) != 0 || ::setgid (unprivilegedId) != 0 || ::setuid (unprivilegedId) != 0))
            ::_exit (126);
        const rlimit limit { launch.fileSizeLimit, launch.fileSizeLimit };
        ::setrlimit (RLIMIT_FSIZE, &limit);
        ::dup2 (::fileno (outFile), 1);
        ::dup2 (slave >= 0 ? slave : ::fileno (errFile), 2);
        if (launch.interruptExactly && ::ptrace (PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            ::_exit (126);
        if (::chdir (folder.c_str()) == 0)
            ::execve (argv[0], argv.data(), envp.data());
        ::_exit (127);
    }
    if (slave >= 0)
        ::close (slave);
    if (launch.interruptExactly)
        interruptAtSystemCall (pid, launch.interruptWhen);

    Run run;
    int status = 0;
    const auto started = std::chrono::steady_clock::now();
    bool interrupted = launch.interruptExactly, killed = false;
    for (;;)
    {
        if (master >= 0)
        {
            pollfd p { master, POLLIN, 0 };
            if (::poll (&p, 1, 10) > 0)
            {
                char buffer[1024];
                const auto n = ::read (master, buffer, sizeof buffer);
                if (n > 0)
                    run.err.append (buffer, static_cast<size_t> (n));
            }
        }
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (10));

        run.peakResidentKb = std::max (run.peakResidentKb, peakResidentKb (pid));
        if (::waitpid (pid, &status, WNOHANG) == pid)
            break;
        if (! interrupted && launch.interruptWhen && launch.interruptWhen())
        {
            ::kill (pid, SIGTERM);
            interrupted = true;
        }
        if (! killed && std::chrono::steady_clock::now() - started > std::chrono::minutes (5))
        {
            ADD_FAILURE() << "esraj_render still running after five minutes";
            ::kill (pid, SIGKILL);
            killed = true;
        }
    }
    if (master >= 0)
    {
        ::fcntl (master, F_SETFL, O_NONBLOCK);
        run.err += slurp (master);
        ::close (master);
    }

    std::rewind (outFile);
    std::rewind (errFile);
    run.out = slurp (::fileno (outFile));
    if (master < 0)
        run.err = slurp (::fileno (errFile));
    std::fclose (outFile);
    std::fclose (errFile);

    run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    run.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
    return run;
}

// A working folder and an empty home, both removed at the end.
struct Workspace
{
    TempFolder work, home;
    std::string tool = ESRAJ_RENDER_TOOL;

    Run run (std::vector<std::string> args, bool asOrdinaryUser = false)
    {
        Launch launch;
        launch.args = std::move (args);
        launch.folder = work.folder;
        launch.home = home.folder;
        launch.asOrdinaryUser = asOrdinaryUser;
        launch.tool = tool;
        return runTool (launch);
    }
};

std::string describe (const juce::File& f)
{
    struct stat st
    {
    };
    if (::lstat (f.getFullPathName().toRawUTF8(), &st) != 0)
        return "missing";
    if (S_ISLNK (st.st_mode))
        return "link to " + f.getLinkedTarget().getFullPathName().toStdString();
    if (S_ISDIR (st.st_mode))
        return "folder";
    if (S_ISFIFO (st.st_mode))
        return "fifo";
    // Its permission bits, size and a hash of every byte, then its start as text.
    juce::MemoryBlock content;
    f.loadFileAsData (content);
    const std::string bytes (static_cast<const char*> (content.getData()), content.getSize());
    char mode[8];
    std::snprintf (mode, sizeof mode, "%04o", static_cast<unsigned> (st.st_mode & 07777));
    return std::string ("file ") + mode + ", " + std::to_string (bytes.size()) + " bytes, hash "
           + std::to_string (std::hash<std::string> {}(bytes)) + ": " + bytes.substr (0, 40).c_str();
}

// Every entry of the folder, hidden ones included, with its kind and a
// regular file's content.
std::map<std::string, std::string> snapshot (const juce::File& folder)
{
    std::map<std::string, std::string> entries;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        entries[f.getFileName().toStdString()] = describe (f);
    return entries;
}

bool contains (const std::string& text, const std::string& part)
{
    return text.find (part) != std::string::npos;
}
} // namespace

TEST (RenderCommand, RefusesBadCommandLinesAndUnplayableFilesLeavingEverythingAsItWas)
{
    Workspace w;
    const auto& dir = w.work.folder;
    dir.getChildFile ("folder").createDirectory();
    ASSERT_EQ (::mkfifo (dir.getChildFile ("fifo").getFullPathName().toRawUTF8(), 0644), 0);
    ASSERT_TRUE (dir.getChildFile ("old.wav").replaceWithText ("an earlier render"));
    ASSERT_TRUE (dir.getChildFile ("old.wav").createSymbolicLink (dir.getChildFile ("link.wav"), false));
    // A file its owner keeps from being overwritten.
    ASSERT_TRUE (dir.getChildFile ("keep.wav").replaceWithText ("a render to keep"));
    ASSERT_EQ (::chmod (dir.getChildFile ("keep.wav").getFullPathName().toRawUTF8(), 0444), 0);

    // A note at 0 ending a quarter later, after `before`.
    const auto withNote = [] (std::vector<uint8_t> before) {
        for (uint8_t b : { 0x00, 0x90, 0x3c, 0x64, 0x83, 0x60, 0x80, 0x3c, 0x00 })
            before.push_back (b);
        return before;
    };
    // Just over the most the tool reads: the note and a text event to fill it.
    std::vector<uint8_t> filled { 0x00, 0xff, 0x01 };
    const auto textLength = static_cast<uint32_t> (render::maxMidiFileBytes);
    appendVariableLength (filled, textLength);
    filled.resize (filled.size() + textLength, 'x');
    const std::map<std::string, juce::MemoryBlock> files {
        { "no-division.mid", standardMidiFile (0, { withNote ({}) }) },
        { "no-subframes.mid", standardMidiFile (0xe700, { withNote ({}) }) }, // 25 fps, 0 ticks a frame
        { "one-fps.mid", standardMidiFile (0xff01, { withNote ({}) }) },      // 1 frame a second
        { "31-fps.mid", standardMidiFile (0xe128, { withNote ({}) }) },       // 31 frames a second
        { "no-tempo.mid", standardMidiFile (480, { withNote ({ 0x00, 0xff, 0x51, 0x03, 0, 0, 0 }) }) },
        { "short-tempo.mid", standardMidiFile (480, { withNote ({ 0x00, 0xff, 0x51, 0x02, 0x07, 0xa1 }) }) },
        { "no-notes.mid", standardMidiFile (480, { { 0x00, 0xb0, 0x01, 0x40, 0x00, 0x90, 0x3c, 0x00 } }) },
        // 0x0FFFFFFF ticks to the note's end: 3.2 days at 120 bpm.
        { "long-wait.mid",
          standardMidiFile (480, { { 0x00, 0x90, 0x3c, 0x64, 0xff, 0xff, 0xff, 0x7f, 0x80, 0x3c, 0x00 } }) },
        { "too-big.mid", standardMidiFile (480, { withNote (filled) }) },
        { "song.mid", standardMidiFile (480, { withNote ({}) }) },
    };
    for (const auto& [name, data] : files)
        ASSERT_TRUE (dir.getChildFile (name).replaceWithData (data.getData(), data.getSize()));
    ASSERT_GT (dir.getChildFile ("too-big.mid").getSize(), render::maxMidiFileBytes);
    // Other names for song.mid: a hard link, a symbolic link, and the folder
    // through a link to it.
    const auto song = dir.getChildFile ("song.mid");
    ASSERT_EQ (::link (song.getFullPathName().toRawUTF8(), dir.getChildFile ("hard.mid").getFullPathName().toRawUTF8()),
               0);
    ASSERT_TRUE (song.createSymbolicLink (dir.getChildFile ("song-link.mid"), false));
    ASSERT_TRUE (dir.createSymbolicLink (dir.getChildFile ("here"), false));

    // Run by root, the table runs as an unprivileged user, who owns the
    // folder as a user owns theirs (and so could replace keep.wav by a rename).
    // That user runs a copy of the tool in a folder open to all: the build
    // folder may lie where only root can reach, such as under /root.
    TempFolder toolFolder;
    if (dropsRoot())
    {
        const auto copy = toolFolder.folder.getChildFile ("esraj_render");
        ASSERT_TRUE (juce::File (ESRAJ_RENDER_TOOL).copyFileTo (copy));
        ASSERT_EQ (::chmod (toolFolder.folder.getFullPathName().toRawUTF8(), 0755), 0);
        ASSERT_EQ (::chmod (copy.getFullPathName().toRawUTF8(), 0755), 0);
        w.tool = copy.getFullPathName().toStdString();
        ASSERT_EQ (::chown (dir.getFullPathName().toRawUTF8(), unprivilegedId, unprivilegedId), 0);
        const auto help = w.run ({ "--help" }, true);
        ASSERT_EQ (help.exitCode, 0) << "user " << unprivilegedId << " cannot run " << w.tool << " in "
                                     << dir.getFullPathName() << ": " << help.err;
    }
    const auto songPath = song.getFullPathName().toStdString();

    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> messageHas;
    };
    const std::vector<Case> cases {
        { { "--rate", "48000xyz" }, 2, { "--rate", "48000xyz" } },
        { { "-r", "44100.5" }, 2, { "-r", "whole number" } },
        { { "--rate", "7999" }, 2, { "--rate", "8000 to 384000" } },
        { { "--rate", "384001" }, 2, { "--rate" } },
        { { "--bits", "16" }, 2, { "--bits", "24 or 32" } },
        { { "--bits", "24 " }, 2, { "--bits" } },
        { { "--block", "0" }, 2, { "--block", "1 to 65536" } },
        { { "--block", "2000000000" }, 2, { "--block" } },
        { { "--length", "-5" }, 2, { "--length", "above 0" } },
        { { "--length", "0" }, 2, { "--length" } },
        { { "--length", "abc" }, 2, { "--length" } },
        { { "--length", "nan" }, 2, { "--length" } },
        { { "--length", "inf" }, 2, { "--length" } },
        { { "--length", "1e12" }, 2, { "--length", "at most 86400" } },
        { { "--length", "5s" }, 2, { "--length" } },
        { { "--length", " 5" }, 2, { "--length" } },
        { { "--length", "" }, 2, { "--length" } },
        // More than a WAV file's 4 GiB of samples.
        { { "--length", "50000" }, 2, { "4 GiB", "--length" } },
        { { "--rate", "384000", "--length", "6000" }, 2, { "4 GiB", "--rate" } },
        { { "--rate", "8000", "--bits", "32", "--length", "86400" }, 2, { "4 GiB" } },
        { { "-o" }, 2, { "-o needs a value" } },
        { { "--midi" }, 2, { "--midi needs a value" } },
        { { "--length" }, 2, { "--length needs a value" } },
        { { "--preset", "No Such Preset" }, 2, { "No Such Preset" } },
        { { "--frobnicate" }, 2, { "unknown option --frobnicate" } },
        { { "-o", "folder" }, 1, { "folder", "not a regular file" } },
        { { "-o", "fifo" }, 1, { "fifo", "not a regular file" } },
        { { "-o", "link.wav" }, 1, { "link.wav", "symbolic link" } },
        { { "-o", "no-such-folder/out.wav" }, 1, { "no-such-folder", "No such file or directory" } },
        // A trailing slash, "." or ".." names a folder, here or not.
        { { "-o", "new-folder/" }, 2, { "-o", "new-folder/", "ends in /" } },
        { { "--output", "old.wav/" }, 2, { "--output", "old.wav/", "ends in /" } },
        { { "-o", "new-folder/." }, 2, { "-o", "new-folder/.", "names a folder" } },
        { { "-o", "new-folder/.." }, 2, { "-o", "new-folder/..", "names a folder" } },
        { { "-o", "keep.wav" }, 1, { "keep.wav", "write-protected", "Permission denied" } },
        // The output is the MIDI file to play, under any of its names.
        { { "--midi", "song.mid", "-o", "song.mid" }, 2, { "song.mid", "MIDI file to play" } },
        { { "--midi", "song.mid", "-o", "./song.mid" }, 2, { "./song.mid", "MIDI file to play" } },
        { { "--midi", "./folder/../song.mid", "-o", songPath }, 2, { songPath, "MIDI file to play" } },
        { { "--midi", "song.mid", "-o", "here/song.mid" }, 2, { "MIDI file to play" } },
        { { "--midi", "song.mid", "-o", "hard.mid" }, 2, { "hard.mid", "MIDI file to play" } },
        { { "--midi", "song.mid", "-o", "song-link.mid" }, 2, { "MIDI file to play" } },
        { { "--midi", "song-link.mid", "-o", "song.mid" }, 2, { "MIDI file to play" } },
        { { "--midi", "missing.mid" }, 1, { "cannot read", "missing.mid" } },
        { { "--midi", "no-division.mid" }, 1, { "no-division.mid", "time division of 0" } },
        { { "--midi", "no-subframes.mid" }, 1, { "time division of 0" } },
        { { "--midi", "one-fps.mid" }, 1, { "one-fps.mid", "SMPTE", "rate of 1 a second", "24, 25, 29" } },
        { { "--midi", "31-fps.mid" }, 1, { "31-fps.mid", "rate of 31 a second" } },
        { { "--midi", "too-big.mid" }, 1, { "too-big.mid", "larger than 4 MiB" } },
        { { "--midi", "no-tempo.mid" }, 1, { "no-tempo.mid", "tempo of 0" } },
        { { "--midi", "short-tempo.mid" }, 1, { "tempo event" } },
        { { "--midi", "no-notes.mid" }, 1, { "no-notes.mid", "no note" } },
        { { "--midi", "long-wait.mid" }, 1, { "--midi", "longer than the longest render" } },
    };

    const auto before = snapshot (dir);
    for (const auto& c : cases)
    {
        std::string line;
        for (const auto& a : c.args)
            line += "[" + a + "] ";
        SCOPED_TRACE (line);
        const auto run = w.run (c.args, true);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.err;
        for (const auto& part : c.messageHas)
            EXPECT_TRUE (contains (run.err, part)) << run.err;
        EXPECT_FALSE (contains (run.out, "wrote"));
        EXPECT_EQ (snapshot (dir), before);
    }
}

TEST (RenderCommand, WritesTheSamplesItRendersInTheWavLayoutItAlwaysWrote)
{
    struct Case
    {
        int bits, rate;
    };
    for (const auto c : { Case { 24, 48000 }, Case { 32, 44100 } })
    {
        SCOPED_TRACE (c.bits);
        Workspace w;
        const auto run = w.run ({ "--length", "1.5", "--bits", std::to_string (c.bits), "--rate",
                                  std::to_string (c.rate), "--block", "300", "-o", "out.wav" });
        ASSERT_EQ (run.exitCode, 0) << run.err;
        EXPECT_TRUE (contains (run.out, "wrote")) << run.out;
        EXPECT_EQ (run.err, "") << "stderr is no terminal: no progress";

        juce::MemoryBlock file;
        ASSERT_TRUE (w.work.folder.getChildFile ("out.wav").loadFileAsData (file));
        const auto* bytes = static_cast<const uint8_t*> (file.getData());

        // RIFF, a JUNK chunk of 52 zero bytes, a 16-byte fmt chunk (format 1:
        // integer PCM, 3: IEEE float), then the data: 104 bytes before the
        // first sample.
        const uint32_t frames = static_cast<uint32_t> (std::ceil (1.5 * c.rate));
        const uint32_t frameBytes = 2u * static_cast<uint32_t> (c.bits) / 8u;
        const uint32_t dataBytes = frames * frameBytes;
        ASSERT_EQ (file.getSize(), 104u + dataBytes);
        std::vector<uint8_t> expected;
        const auto tag = [&] (const char* t) { expected.insert (expected.end(), t, t + 4); };
        const auto u32 = [&] (uint32_t v) {
            for (int i = 0; i < 4; ++i)
                expected.push_back (static_cast<uint8_t> (v >> (8 * i)));
        };
        const auto u16 = [&] (uint32_t v) {
            expected.push_back (static_cast<uint8_t> (v));
            expected.push_back (static_cast<uint8_t> (v >> 8));
        };
        tag ("RIFF");
        u32 (96 + dataBytes);
        tag ("WAVE");
        tag ("JUNK");
        u32 (52);
        expected.resize (expected.size() + 52, 0);
        tag ("fmt ");
        u32 (16);
        u16 (c.bits == 32 ? 3 : 1);
        u16 (2);
        u32 (static_cast<uint32_t> (c.rate));
        u32 (static_cast<uint32_t> (c.rate) * frameBytes);
        u16 (frameBytes);
        u16 (static_cast<uint32_t> (c.bits));
        tag ("data");
        u32 (dataBytes);
        ASSERT_EQ (expected.size(), 104u);
        EXPECT_EQ (std::vector<uint8_t> (bytes, bytes + 104), expected);

        // The same render in this process, through JUCE's own WAV writer as
        // the tool once wrote it, gives the same file.
        MorvintEsrajProcessor p (juce::File {});
        const auto audio = render::renderOffline (p, render::builtInPhrase (1.5), c.rate, 1.5, 300).audio;
        ASSERT_EQ (audio.getNumSamples(), static_cast<int> (frames));
        juce::MemoryBlock viaJuce;
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::MemoryOutputStream (viaJuce, false), c.rate, 2, c.bits, {}, 0));
            ASSERT_NE (writer, nullptr);
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
        }
        EXPECT_TRUE (viaJuce == file);

        // And JUCE reads it back sample for sample.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (new juce::MemoryInputStream (file, false), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, static_cast<juce::int64> (frames));
        EXPECT_EQ (reader->sampleRate, c.rate);
        juce::AudioBuffer<float> back (2, static_cast<int> (frames));
        ASSERT_TRUE (reader->read (&back, 0, static_cast<int> (frames), 0, true, true));
        const float step = c.bits == 32 ? 0.0f : 1.0f / 8388608.0f;
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < static_cast<int> (frames); ++i)
                worst = std::max (worst, std::abs (back.getSample (ch, i) - audio.getSample (ch, i)));
        EXPECT_LE (worst, step);
        EXPECT_GT (audio.getMagnitude (0, static_cast<int> (frames)), 0.01f);
    }
}

// The render goes to disk as it is made: a render ten times longer needs no
// more memory.
TEST (RenderCommand, MemoryStaysFlatHoweverLongTheRender)
{
    Workspace w;
    const auto brief = w.run ({ "--rate", "8000", "--length", "60", "-o", "brief.wav" });
    const auto long_ = w.run ({ "--rate", "8000", "--length", "600", "-o", "long.wav" });
    ASSERT_EQ (brief.exitCode, 0) << brief.err;
    ASSERT_EQ (long_.exitCode, 0) << long_.err;
    // Held whole, the long render's samples alone would take 38 MB.
    ASSERT_GT (brief.peakResidentKb, 0);
    EXPECT_LT (long_.peakResidentKb - brief.peakResidentKb, 8 * 1024)
        << brief.peakResidentKb << " kB for 60 s, " << long_.peakResidentKb << " kB for 600 s";
    EXPECT_EQ (w.work.folder.getChildFile ("long.wav").getSize(), 104 + 600 * 8000 * 6);
}

TEST (RenderCommand, AFailedOrInterruptedWriteKeepsTheEarlierFileAndLeavesNothingBehind)
{
    Workspace w;
    const auto old = w.work.folder.getChildFile ("take.wav");
    ASSERT_TRUE (old.replaceWithText ("an earlier render"));
    const auto before = snapshot (w.work.folder);

    // Room for a little over a second of samples, not two.
    Launch limited;
    limited.args = { "--length", "2", "-o", "take.wav" };
    limited.folder = w.work.folder;
    limited.home = w.home.folder;
    limited.fileSizeLimit = 400 * 1024;
    const auto full = runTool (limited);
    EXPECT_EQ (full.exitCode, 1) << full.err;
    EXPECT_TRUE (contains (full.err, "take.wav") && contains (full.err, "File too large")) << full.err;
    EXPECT_FALSE (contains (full.out, "wrote"));
    EXPECT_EQ (snapshot (w.work.folder), before);

    // Stopped once the new file has begun: the partial file goes with it.
    Launch stopped = limited;
    stopped.args = { "--length", "600", "-o", "take.wav" };
    stopped.fileSizeLimit = RLIM_INFINITY;
    stopped.interruptWhen = [&] {
        return w.work.folder.findChildFiles (juce::File::findFiles, false, ".take.wav.*").size() > 0;
    };
    const auto interrupted = runTool (stopped);
    EXPECT_EQ (interrupted.signal, SIGTERM);
    EXPECT_EQ (snapshot (w.work.folder), before);

    // Stopped the instant the new file is made, before the tool has taken
    // another step: it goes all the same.
    stopped.interruptExactly = true;
    const auto atOnce = runTool (stopped);
    EXPECT_EQ (atOnce.signal, SIGTERM);
    EXPECT_EQ (snapshot (w.work.folder), before);

    // Without a limit the new render replaces the old file.
    const auto fine = runTool ([&] {
        auto l = limited;
        l.fileSizeLimit = RLIM_INFINITY;
        return l;
    }());
    EXPECT_EQ (fine.exitCode, 0) << fine.err;
    EXPECT_EQ (old.getSize(), 104 + 2 * 48000 * 6);
    EXPECT_EQ (snapshot (w.work.folder).size(), 1u);
}

// Replaced through a rename, the file would otherwise take the new file's
// mode: a private render would come back readable by everyone.
TEST (RenderCommand, AReplacedFileKeepsItsPermissionBits)
{
    Workspace w;
    const auto take = w.work.folder.getChildFile ("take.wav");
    for (const mode_t mode : { 0600, 0640, 0604, 0660 })
    {
        SCOPED_TRACE (mode);
        ASSERT_TRUE (take.replaceWithText ("an earlier render"));
        ASSERT_EQ (::chmod (take.getFullPathName().toRawUTF8(), mode), 0);
        const auto run = w.run ({ "--rate", "8000", "--length", "0.5", "-o", "take.wav" });
        ASSERT_EQ (run.exitCode, 0) << run.err;
        EXPECT_EQ (take.getSize(), 104 + 4000 * 6);
        struct stat st
        {
        };
        ASSERT_EQ (::stat (take.getFullPathName().toRawUTF8(), &st), 0);
        EXPECT_EQ (st.st_mode & 07777, mode);
    }
}

TEST (RenderCommand, ShowsProgressOnATerminalOnly)
{
    Workspace w;
    Launch launch;
    launch.args = { "--length", "60", "--rate", "96000", "-o", "out.wav" };
    launch.folder = w.work.folder;
    launch.home = w.home.folder;
    launch.stderrOnTerminal = true;
    const auto shown = runTool (launch);
    ASSERT_EQ (shown.exitCode, 0) << shown.err;

    // "\rrendering  NN%" redrawn in place, rising to 100%, then one line end.
    std::vector<int> percents;
    for (size_t at = 0; (at = shown.err.find ("\rrendering ", at)) != std::string::npos; ++at)
        percents.push_back (std::atoi (shown.err.c_str() + at + 11));
    ASSERT_GE (percents.size(), 2u) << shown.err;
    EXPECT_TRUE (std::is_sorted (percents.begin(), percents.end()));
    EXPECT_EQ (percents.back(), 100);
    EXPECT_EQ (std::count (shown.err.begin(), shown.err.end(), '\n'), 1) << shown.err;

    launch.stderrOnTerminal = false;
    const auto quiet = runTool (launch);
    ASSERT_EQ (quiet.exitCode, 0);
    EXPECT_EQ (quiet.err, "");
}

TEST (RenderCommand, FindsTheUserPresetsWhereThePluginDoesAndOnlyReadsThem)
{
    Workspace w;
    const auto presets = w.home.folder.getChildFile (".config/Audio/Presets/Brevalune Audio/Brevalune Esraj/Presets");
    ASSERT_TRUE (presets.createDirectory());
    // Halo's values under a name of its own, and a user preset that shares the
    // factory preset's name: the factory one comes first.
    ASSERT_TRUE (
        presets.getChildFile ("mine.esrajpreset")
            .replaceWithText (
                R"({ "name": "My Halo", "category": "Character", "params": { "tarab": 1.0, "reverb": 0.3 } })"));
    ASSERT_TRUE (presets.getChildFile ("concert.esrajpreset")
                     .replaceWithText (
                         R"({ "name": "Concert", "category": "Room", "params": { "reverb": 0.9, "tarab": 0.0 } })"));
    const auto before = snapshot (presets);

    const auto help = w.run ({ "--help" });
    ASSERT_EQ (help.exitCode, 0) << help.err;
    PresetLibrary library { juce::File {} };
    library.loadFactory();
    ASSERT_EQ (library.factory.size(), 14u);
    for (const auto& p : library.factory)
        EXPECT_TRUE (contains (help.out, "\n  " + p.name.toStdString() + "\n")) << p.name;
    const auto userList = help.out.substr (help.out.find ("User presets"));
    EXPECT_TRUE (contains (userList, presets.getFullPathName().toStdString())) << help.out;
    EXPECT_TRUE (contains (userList, "\n  My Halo\n")) << help.out;

    const auto render = [&w] (const std::string& preset, const char* file) {
        const auto run = w.run ({ "--preset", preset, "--length", "2", "-o", file });
        EXPECT_EQ (run.exitCode, 0) << run.err;
        juce::MemoryBlock data;
        w.work.folder.getChildFile (file).loadFileAsData (data);
        return data;
    };
    const auto mine = render ("My Halo", "mine.wav");
    const auto halo = render ("Halo", "halo.wav");
    const auto concert = render ("Concert", "concert.wav");
    EXPECT_GT (mine.getSize(), 104u);
    EXPECT_TRUE (mine == halo);
    EXPECT_FALSE (mine == concert);

    // Concert as it sounds with no user presets at all.
    Workspace bare;
    EXPECT_EQ (bare.run ({ "--length", "2", "-o", "concert.wav" }).exitCode, 0);
    juce::MemoryBlock factoryConcert;
    bare.work.folder.getChildFile ("concert.wav").loadFileAsData (factoryConcert);
    EXPECT_TRUE (concert == factoryConcert);
    EXPECT_EQ (snapshot (presets), before);
    EXPECT_TRUE (snapshot (bare.home.folder).empty()) << "nothing made in an empty home";

    // Presets of the instrument's earlier name are copied over by the plug-in
    // only: the render leaves them where they are.
    Workspace earlier;
    const auto old = earlier.home.folder.getChildFile (".config/Audio/Presets/Morvint Audio/Morvint Esraj/Presets");
    ASSERT_TRUE (old.createDirectory());
    ASSERT_TRUE (old.getChildFile ("old.esrajpreset").replaceWithText (R"({ "name": "Old", "category": "Classic" })"));
    const auto missing = earlier.run ({ "--preset", "Old", "--length", "1" });
    EXPECT_EQ (missing.exitCode, 2);
    EXPECT_TRUE (contains (missing.err, "no preset named \"Old\"")) << missing.err;
    EXPECT_FALSE (earlier.home.folder.getChildFile (".config/Audio/Presets/Brevalune Audio").exists());
}

} // namespace morvint::test
