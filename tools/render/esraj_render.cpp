// Renders the instrument offline to a WAV file: the built-in phrase or a
// standard MIDI file, through the real processor.
#include "OfflineRender.h"
#include "PresetFolder.h"
#include "WavOutput.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace morvint;

namespace
{
// A day: longer is surely a typing slip, not a render anyone waits for.
constexpr double maxRenderSeconds = 86400.0;
// Bounds checked inclusively in parse: a rate of exactly 8000 or 384000 Hz is accepted, and a
// block of 65536 is the largest passed on to renderBlocks.
constexpr int minRate = 8000, maxRate = 384000, maxBlock = 65536;

// Whole seconds, rounded down, for messages.
juce::String seconds (double s)
{
    return juce::String (static_cast<juce::int64> (s));
}

// The printf arguments follow the placeholders in order (MiB limit, the two rate bounds, the
// length cap, ring-out seconds, block limit), so a placeholder added to the text needs its
// argument added at the same place.
void usage (const PresetLibrary& presets)
{
    std::printf ("usage: esraj_render [options]\n"
                 "Renders the instrument offline to a stereo WAV file: the built-in phrase (a raga\n"
                 "phrase in D) or a standard MIDI file.\n"
                 "\n"
                 "  -o, --output FILE    WAV file to write (default esraj-phrase.wav). It is written\n"
                 "                       beside FILE first and replaces FILE only when complete,\n"
                 "                       keeping FILE's permissions. Refused: a FILE ending in /, .\n"
                 "                       or .., the --midi file, a FILE you may not write, and a\n"
                 "                       folder, FIFO, device or symbolic link at FILE\n"
                 "  -m, --midi FILE      standard MIDI file to play instead of the built-in phrase,\n"
                 "                       of at most %d MiB (read in seconds however dense); refused\n"
                 "                       when its time division or a tempo is 0, its SMPTE frame\n"
                 "                       rate is not 24, 25, 29 or 30, or it has no note\n"
                 "  -r, --rate HZ        sample rate, a whole number from %d to %d (default 48000)\n"
                 "  -p, --preset NAME    preset (default Concert): the factory preset of that name,\n"
                 "                       else the user preset of that name\n"
                 "  -b, --bits 24|32     24-bit integer or 32-bit float samples (default 24)\n"
                 "  -l, --length SECONDS render this long, above 0 and at most %.0f (default: the phrase\n"
                 "                       or MIDI file and %.0f s more); the built-in phrase repeats to fill it\n"
                 "      --block N        block size, 1 to %d (default 512)\n"
                 "  -h, --help           this text\n"
                 "\n"
                 "A WAV file holds at most 4 GiB of samples: about 4 hours at 48000 Hz in 24 bits.\n"
                 "On a terminal the progress is shown. Exit status: 0 written; 1 a file could not\n"
                 "be read or written (FILE is then left as it was) or a sample was not finite;\n"
                 "2 the command line was refused.\n"
                 "\n"
                 "Factory presets:\n",
                 static_cast<int> (render::maxMidiFileBytes / (1024 * 1024)), minRate, maxRate, maxRenderSeconds,
                 render::ringOutSeconds, maxBlock);
    for (const auto& p : presets.factory)
        std::printf ("  %s\n", p.name.toRawUTF8());
    // The folder listed is the "Presets" child of the folder the preset library was built with,
    // which is where the user presets below come from.
    std::printf ("User presets (%s):\n", presets.folder.getChildFile ("Presets").getFullPathName().toRawUTF8());
    for (const auto& p : presets.user)
        std::printf ("  %s\n", p.name.toRawUTF8());
    if (presets.user.empty())
        std::printf ("  none found\n");
}

// The whole text must be the number: no spaces, no trailing characters.
std::optional<long long> wholeNumber (const juce::String& text)
{
    // from_chars takes no leading spaces or plus sign, and the end check rejects trailing text, so
    // "48000Hz" and " 512" both give nullopt, as does a value beyond long long
    // (result_out_of_range).
    const auto s = text.toStdString();
    long long value = 0;
    const auto [end, ec] = std::from_chars (s.data(), s.data() + s.size(), value);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

std::optional<double> finiteNumber (const juce::String& text)
{
    const auto s = text.toStdString();
    double value = 0.0;
    // The floating form accepts text such as "1e3" as well as "inf" and "nan"; the isfinite test
    // turns the last two away.
    const auto [end, ec] = std::from_chars (s.data(), s.data() + s.size(), value);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

struct Options
{
    juce::String output = "esraj-phrase.wav", midiPath, presetName = "Concert";
    int rate = 48000, bits = 24, blockSize = 512;
    double length = 0.0; // 0: as long as the phrase or the MIDI file
    bool help = false;
};

// Empty when the command line is good; otherwise what is wrong with it.
juce::String parse (int argc, char** argv, Options& options)
{
    // Options are read left to right; a repeated option overrides the earlier one, and the first
    // bad argument ends parsing with its message.
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const auto isOneOf = [&arg] (const char* shortName, const char* longName) {
            return arg == longName || (shortName != nullptr && arg == shortName);
        };

        // --help ends parsing at once, so arguments after it are never checked, while an error
        // before it still wins.
        if (isOneOf ("-h", "--help"))
        {
            options.help = true;
            return {};
        }

        // Every option that takes a value must appear here as well as in the chain below; one
        // missing here is refused as unknown, and one missing below falls into the final branch
        // and is parsed as --block.
        const bool takesValue = isOneOf ("-o", "--output") || isOneOf ("-m", "--midi") || isOneOf ("-r", "--rate")
                                || isOneOf ("-p", "--preset") || isOneOf ("-b", "--bits") || isOneOf ("-l", "--length")
                                || isOneOf (nullptr, "--block");
        if (! takesValue)
            return "unknown option " + arg;
        if (i + 1 >= argc)
            return arg + " needs a value";
        // The next argument is taken as the value whatever it looks like, so "-o -r" sets the
        // output to "-r".
        const juce::String value (argv[++i]);
        const auto quoted = " (not \"" + value + "\")";

        if (isOneOf ("-o", "--output"))
        {
            // JUCE drops a final slash, "." or ".." and would write a file of
            // the folder's name.
            const auto last = value.fromLastOccurrenceOf ("/", false, false);
            // fromLastOccurrenceOf gives the whole string when there is no slash, so "..", "out/."
            // and "out/" are all refused, while "out/a.wav" passes with last "a.wav".
            if (value.endsWith ("/") || last == "." || last == "..")
                return arg + " names a folder (it ends in /, . or ..): give the WAV file's name" + quoted;
            options.output = value;
        }
        else if (isOneOf ("-m", "--midi"))
            options.midiPath = value;
        else if (isOneOf ("-p", "--preset"))
            options.presetName = value;
        else if (isOneOf ("-r", "--rate"))
        {
            const auto n = wholeNumber (value);
            if (! n || *n < minRate || *n > maxRate)
                return arg + " must be a whole number of Hz from " + juce::String (minRate) + " to "
                       + juce::String (maxRate) + quoted;
            options.rate = static_cast<int> (*n);
        }
        else if (isOneOf ("-b", "--bits"))
        {
            const auto n = wholeNumber (value);
            if (! n || (*n != 24 && *n != 32))
                return arg + " must be 24 or 32" + quoted;
            options.bits = static_cast<int> (*n);
        }
        else if (isOneOf ("-l", "--length"))
        {
            const auto n = finiteNumber (value);
            // The negated comparison refuses 0 and every negative length; the cap refuses anything
            // past a day.
            if (! n || ! (*n > 0.0) || *n > maxRenderSeconds)
                return arg + " must be a number of seconds above 0 and at most " + seconds (maxRenderSeconds) + quoted;
            options.length = *n;
        }
        else
        {
            // Only --block reaches this branch, being the one value-taking option not handled
            // above.
            const auto n = wholeNumber (value);
            if (! n || *n < 1 || *n > maxBlock)
                return arg + " must be a whole number from 1 to " + juce::String (maxBlock) + quoted;
            options.blockSize = static_cast<int> (*n);
        }
    }
    return {};
}

// A percent line on a terminal, redrawn in place a few times a second once
// the render has taken more than a moment; nothing when stderr is not one.
class Progress
{
public:
    // Nothing is drawn in the first 500 ms or within 250 ms of the last draw. The percent is
    // integer: 240000 of 960000 frames gives 25, and a total of 0 is treated as 1 to avoid
    // dividing by zero.
    void update (int64_t done, int64_t total)
    {
        if (! enabled)
            return;
        const auto now = Clock::now();
        if (now - started < std::chrono::milliseconds (500) || now - lastShown < std::chrono::milliseconds (250))
            return;
        show (static_cast<int> (100 * done / std::max<int64_t> (1, total)));
        lastShown = now;
    }

    // Ends the line, so that whatever follows starts on its own.
    void finish (bool complete)
    {
        // 100% is drawn only on a line already shown, so a quick render prints nothing, and a
        // failed one leaves its last percent before the newline.
        if (shown && complete)
            show (100);
        if (shown)
            std::fputc ('\n', stderr);
        shown = false;
    }

private:
    using Clock = std::chrono::steady_clock;

    void show (int percent)
    {
        // The carriage return puts each redraw over the previous one on the same line.
        std::fprintf (stderr, "\rrendering %3d%%", percent);
        std::fflush (stderr);
        shown = true;
    }

    bool enabled = ::isatty (STDERR_FILENO) == 1;
    bool shown = false;
    // Timing starts when the Progress is constructed, so it is built just before rendering begins.
    Clock::time_point started = Clock::now(), lastShown {};
};

// The temporary output file, removed when the tool is interrupted.
char pendingFile[4096];
// Set only once pendingFile holds the whole path and its terminator, so the handler never unlinks
// a half-copied name.
volatile std::sig_atomic_t hasPendingFile = 0;

// The handler touches only the static buffer, unlink, signal and raise. Restoring the default
// action and raising again ends the process by the same signal, so the caller sees an interruption
// rather than a normal exit.
extern "C" void removePendingFileAndStop (int signalNumber)
{
    if (hasPendingFile != 0)
        ::unlink (pendingFile);
    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber);
}

// Whether two paths lead to one file, however they are spelt: through links,
// "." and "..", or as hard links.
bool sameFile (const juce::File& a, const juce::File& b)
{
    struct stat sa
    {
    };
    struct stat sb
    {
    };
    // Both stats must succeed, so an output path that does not exist yet never matches; device and
    // inode together identify the file.
    return ::stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &sb) == 0
           && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Returns the exit code so callers can write return fail (...).
int fail (const juce::String& message, int exitCode)
{
    std::fprintf (stderr, "esraj_render: %s\n", message.toRawUTF8());
    return exitCode;
}
} // namespace

int main (int argc, char** argv)
{
    // A file size limit makes writes fail with EFBIG, reported like a full disk.
    std::signal (SIGXFSZ, SIG_IGN);
    juce::ScopedJuceInitialiser_GUI juce;

    Options options;
    // A refused command line exits with 2, as the help text states.
    if (const auto problem = parse (argc, argv, options); problem.isNotEmpty())
    {
        std::fprintf (stderr, "esraj_render: %s\n(esraj_render --help lists the options)\n", problem.toRawUTF8());
        return 2;
    }

    // The user's presets are read where the plug-in reads them; the render
    // never creates or copies anything there.
    MorvintEsrajProcessor processor (userPresetFolder());
    // Help is handled after the processor is built because the listing needs its preset library.
    if (options.help)
    {
        usage (processor.presets);
        return 0;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto file = cwd.getChildFile (options.output);
    const auto midiFile = cwd.getChildFile (options.midiPath);
    // This clash is a command-line error (exit 2), whereas a problem found by checkOutputPath is
    // reported with exit 1.
    if (options.midiPath.isNotEmpty() && sameFile (file, midiFile))
        return fail (options.output + " is the MIDI file to play (" + options.midiPath
                         + "): the render would replace it; give another output file",
                     2);
    if (const auto problem = render::checkOutputPath (file); problem.isNotEmpty())
        return fail (problem, 1);

    const auto* preset = render::findPresetNamed (processor.presets, options.presetName);
    if (preset == nullptr)
        return fail ("no preset named \"" + options.presetName + "\" (esraj_render --help lists them)", 2);
    // Kept for the summary line, which marks a user preset.
    const bool userPreset = preset->isUser;
    processor.applyPreset (*preset);

    std::vector<render::TimedMidi> events;
    double length = options.length;
    if (options.midiPath.isNotEmpty())
    {
        juce::String error;
        events = render::readMidiFile (midiFile, error);
        if (error.isNotEmpty())
            return fail (error, 1);
        // back() relies on a read without error holding at least one event, since a file with no
        // note is refused.
        const double natural = events.back().seconds + render::ringOutSeconds;
        // With --length given, a MIDI file longer than a day is still accepted and only its start
        // is rendered.
        if (length == 0.0 && natural > maxRenderSeconds)
            return fail ("--midi: " + options.midiPath + " plays for " + seconds (natural)
                             + " s, longer than the longest render (" + seconds (maxRenderSeconds)
                             + " s); --length renders only its start",
                         1);
        if (length == 0.0)
            length = natural;
    }
    else
    {
        // The requested length (0 when none) goes to builtInPhrase, which repeats the phrase to
        // fill it.
        events = render::builtInPhrase (options.length);
        if (length == 0.0)
            length = events.back().seconds + render::ringOutSeconds;
    }

    const auto total = render::samplesFor (length, options.rate);
    // Checked before any file is opened, so an over-long request leaves nothing on disk.
    if (total > render::maxWavFrames (options.bits))
        return fail ("a render of " + seconds (length) + " s at " + juce::String (options.rate) + " Hz in "
                         + juce::String (options.bits) + " bits is more than the 4 GiB a WAV file holds (at most "
                         + seconds (static_cast<double> (render::maxWavFrames (options.bits)) / options.rate)
                         + " s): shorten it with --length, or lower --rate or --bits",
                     2);

    // An interruption waits while the temporary file is made and noted, so
    // that it never comes between the two and leaves the file behind.
    sigset_t stopping, before;
    // The handlers are installed before the signals are blocked; a signal arriving while blocked
    // is held until the mask is restored, when the temporary path is already noted.
    sigemptyset (&stopping);
    for (const int s : { SIGINT, SIGTERM, SIGHUP })
    {
        sigaddset (&stopping, s);
        std::signal (s, removePendingFileAndStop);
    }
    sigprocmask (SIG_BLOCK, &stopping, &before);
    render::WavOutput out (file, options.rate, options.bits, total);
    const bool opened = out.open();
    const auto& temporary = out.getTemporaryPath();
    // A path too long for the buffer is not noted, so an interruption would leave that temporary
    // file behind.
    if (opened && temporary.size() < sizeof pendingFile)
    {
        std::copy (temporary.begin(), temporary.end(), pendingFile);
        pendingFile[temporary.size()] = 0;
        hasPendingFile = 1;
    }
    // Restoring the earlier mask delivers any held signal here, after hasPendingFile is set.
    sigprocmask (SIG_SETMASK, &before, nullptr);
    if (! opened)
        return fail (out.getError(), 1);

    Progress progress;
    render::RenderStats stats;
    // Each block comes with the index of its first frame, so progress counts frames up to the
    // block's end.
    const bool rendered = render::renderBlocks (
        processor, events, options.rate, total, options.blockSize,
        [&] (const juce::AudioBuffer<float>& block, int64_t start) {
            progress.update (start + block.getNumSamples(), total);
            return out.write (block);
        },
        stats);
    // commit is tried only after a successful render, through the short-circuit.
    const bool written = rendered && out.commit();
    // From here on an interruption removes nothing: the render is over and the result is either
    // committed or reported as a failure.
    hasPendingFile = 0;
    progress.finish (written);
    if (! written)
        return fail (out.getError(), 1);

    // Worked from the frame count rather than the requested length, so it reflects how samplesFor
    // turned seconds into frames.
    const double duration = static_cast<double> (total) / options.rate;
    std::printf ("wrote %s\n", file.getFullPathName().toRawUTF8());
    std::printf ("  %s, preset \"%s\"%s, %d Hz, %d-bit%s stereo\n",
                 options.midiPath.isNotEmpty() ? options.midiPath.toRawUTF8() : "built-in phrase",
                 options.presetName.toRawUTF8(), userPreset ? " (user)" : "", options.rate, options.bits,
                 options.bits == 32 ? " float" : "");
    std::printf ("  duration %.2f s, peak %.3f (%.1f dBFS)%s\n", duration, stats.peak,
                 juce::Decibels::gainToDecibels (stats.peak, -200.0f), stats.finite ? "" : ", NON-FINITE SAMPLES");
    std::printf ("  rendered in %.2f s: %.1f times real time\n", stats.wallSeconds,
                 stats.wallSeconds > 0 ? duration / stats.wallSeconds : 0.0);
    // A render with non-finite samples is still written, but exits with 1, as the help text
    // states.
    return stats.finite ? 0 : 1;
}
