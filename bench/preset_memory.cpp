// What user presets cost one instance: the time and the peak memory of
// constructing a processor over a preset folder of many of the largest files
// the library accepts, one kind of filling each (one-letter tags, parameter
// IDs of their own, a description), beside the cost of an empty folder. Each
// case runs in a fresh process of its own, so that its peak is its own.
//
//   preset_memory                 every case, one line each
//   preset_memory --load FOLDER   one construction over FOLDER (what each case runs)

#include "JsonReader.h"
#include "PluginProcessor.h"
#include "PresetLibrary.h"

#include <juce_events/juce_events.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

using namespace morvint;

namespace
{
long peakResidentKb()
{
    rusage usage {};
    ::getrusage (RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Prints: user presets loaded, milliseconds, the process's peak in KiB.
int load (const char* folder)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto start = std::chrono::steady_clock::now();
    const MorvintEsrajProcessor processor { juce::File (folder) };
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::printf ("%zu %.0f %ld\n", processor.presets.user.size(), took.count(), peakResidentKb());
    return 0;
}

juce::int64 bytesOf (const juce::String& text)
{
    return static_cast<juce::int64> (text.getNumBytesAsUTF8());
}

juce::String headOf (int index)
{
    return "{\"name\": \"Preset " + juce::String (index) + "\", \"category\": \"Room\", \"description\": \"";
}

// A preset of exactly maxPresetFileBytes: its description, padded, fills
// what the rest leaves. `rest` begins by closing the description.
juce::String largestPreset (int index, const juce::String& rest)
{
    const auto head = headOf (index);
    const auto pad = static_cast<int> (maxPresetFileBytes - bytesOf (head) - bytesOf (rest));
    return head + juce::String::repeatedString ("d", pad) + rest;
}

// The bytes a list between `open` and `close` may take.
juce::int64 roomFor (int index, const juce::String& open, const juce::String& close)
{
    return maxPresetFileBytes - bytesOf (headOf (index)) - bytesOf (open) - bytesOf (close);
}

// As many one-letter tags as fit.
juce::String tags (int index)
{
    const juce::String open = "\", \"tags\": [", close = "]}";
    juce::StringArray list;
    for (juce::int64 i = 0; i < (roomFor (index, open, close) + 1) / 4; ++i)
        list.add ("\"a\"");
    return largestPreset (index, open + list.joinIntoString (",") + close);
}

// As many parameters as a text may hold members (with the name, category,
// description and params), each ID of its own and as long as the file allows.
juce::String params (int index)
{
    const juce::String open = "\", \"params\": {", close = "}}";
    const int count = maxJsonMembers - 4;
    const auto length = static_cast<int> ((roomFor (index, open, close) + 1) / count) - 5;
    juce::StringArray list;
    for (int i = 0; i < count; ++i)
    {
        const auto id = "p" + juce::String (index) + "_" + juce::String (i) + "_";
        list.add ("\"" + id + juce::String::repeatedString ("x", length - id.length()) + "\":1");
    }
    return largestPreset (index, open + list.joinIntoString (",") + close);
}

juce::String description (int index)
{
    return largestPreset (index, "\"}");
}

struct Case
{
    const char* name;
    int files;
    juce::String (*text) (int index);
};

// Runs `--load folder` in a fresh process; its line, or nothing.
juce::String loadInChild (const char* self, const juce::File& folder)
{
    int out[2];
    if (::pipe (out) != 0)
        return {};
    const auto path = folder.getFullPathName().toStdString();
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::dup2 (out[1], 1);
        ::close (out[0]);
        ::execl (self, self, "--load", path.c_str(), static_cast<char*> (nullptr));
        ::_exit (127);
    }
    ::close (out[1]);
    std::string line;
    char buffer[256];
    for (ssize_t n; (n = ::read (out[0], buffer, sizeof buffer)) > 0;)
        line.append (buffer, static_cast<size_t> (n));
    ::close (out[0]);
    int status = 0;
    ::waitpid (pid, &status, 0);
    return WIFEXITED (status) && WEXITSTATUS (status) == 0 ? juce::String (line) : juce::String();
}

} // namespace

int main (int argc, char** argv)
{
    if (argc == 3 && std::strcmp (argv[1], "--load") == 0)
        return load (argv[2]);
    if (argc != 1)
    {
        std::fprintf (stderr, "usage: preset_memory [--load FOLDER]\n");
        return 2;
    }

    const Case cases[] {
        { "empty folder", 0, nullptr },
        { "tags", 2000, tags },
        { "tags", 10000, tags },
        { "params", 2000, params },
        { "description", 2000, description },
    };
    std::printf ("%-14s %6s %9s %9s %9s %12s\n", "files of", "count", "read MB", "ms", "peak MB", "over empty");
    std::fflush (stdout);
    long emptyPeak = 0;
    for (const auto& c : cases)
    {
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("esraj-preset-memory-" + juce::Uuid().toString());
        const auto presets = folder.getChildFile ("Presets");
        presets.createDirectory();
        juce::int64 read = 0;
        for (int i = 0; i < c.files; ++i)
        {
            const auto text = c.text (i);
            if (bytesOf (text) != maxPresetFileBytes)
            {
                std::fprintf (stderr, "%s: a file of %lld bytes\n", c.name, static_cast<long long> (bytesOf (text)));
                return 1;
            }
            read += bytesOf (text);
            presets.getChildFile ("p" + juce::String (i) + ".esrajpreset").replaceWithText (text);
        }

        const auto line = loadInChild ("/proc/self/exe", folder);
        folder.deleteRecursively();
        const auto fields = juce::StringArray::fromTokens (line.trim(), false);
        if (fields.size() != 3 || fields[0].getIntValue() != c.files)
        {
            std::fprintf (stderr, "%s: not every preset loaded (%s)\n", c.name, line.trim().toRawUTF8());
            return 1;
        }
        const long peak = fields[2].getLargeIntValue();
        if (c.files == 0)
            emptyPeak = peak;
        std::printf ("%-14s %6d %9.1f %9d %9.1f %12.1f\n", c.name, c.files, static_cast<double> (read) / 1.0e6,
                     fields[1].getIntValue(), static_cast<double> (peak) * 1024.0 / 1.0e6,
                     static_cast<double> (peak - emptyPeak) * 1024.0 / 1.0e6);
        std::fflush (stdout);
    }
    return 0;
}
