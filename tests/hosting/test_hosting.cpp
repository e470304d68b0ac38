// Loads the built VST3 and LV2 plug-ins through JUCE's own hosting code, as a
// host would, and checks what the host sees, hears and restores.
#include "HostHome.h"
#include "OfflineRender.h"
#include "PresetFolder.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <pluginterfaces/base/ipluginbase.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace morvint::test
{
namespace
{
const juce::File artefacts = juce::File (ESRAJ_BUILD_DIR).getChildFile ("BrevaluneEsraj_artefacts/Release");

const auto* environment = ::testing::AddGlobalTestEnvironment (new HostHome (artefacts, "esraj-host-"));

struct Format
{
    const char* name;
    juce::String identifier;
};

std::unique_ptr<juce::AudioPluginInstance> load (const Format& format, double rate, int block)
{
    juce::AudioPluginFormatManager manager;
    manager.addDefaultFormats();
    juce::OwnedArray<juce::PluginDescription> found;
    for (auto* f : manager.getFormats())
        if (f->getName() == format.name)
            f->findAllTypesForFile (found, format.identifier);
    if (found.isEmpty())
        return {};
    juce::String error;
    auto instance = manager.createPluginInstance (*found[0], rate, block, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

std::vector<Format> formats()
{
    return { { "VST3", artefacts.getChildFile ("VST3/Brevalune Esraj.vst3").getFullPathName() },
             { "LV2", "https://brevalune.example/plugins/esraj" } };
}

// The same events rendered through a hosted instance, block by block.
juce::AudioBuffer<float> renderHosted (juce::AudioPluginInstance& plugin, const std::vector<render::TimedMidi>& events,
                                       double rate, int total, int blockSize)
{
    plugin.setPlayConfigDetails (0, 2, rate, blockSize);
    plugin.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> out (2, total), block (2, blockSize);
    juce::MidiBuffer midi;
    size_t next = 0;
    for (int done = 0; done < total; done += blockSize)
    {
        const int n = std::min (blockSize, total - done);
        midi.clear();
        next = render::collectBlockEvents (events, next, done, n, rate, midi);
        block.clear();
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, n);
        plugin.processBlock (view, midi);
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, done, view, c, 0, n);
    }
    plugin.releaseResources();
    return out;
}

// Parameter changes made on the host side reach a VST3 or LV2 processor with
// its next block.
void deliverParameterChanges (juce::AudioPluginInstance& plugin)
{
    plugin.setPlayConfigDetails (0, 2, 48000.0, 64);
    plugin.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> block (2, 64);
    juce::MidiBuffer midi;
    plugin.processBlock (block, midi);
    plugin.releaseResources();
}

// The processor's own saved block inside whatever chunk the host keeps: as it
// stands, or in JUCE's base64 form somewhere in the chunk's text (VST3 keeps
// it in an XML element, LV2 in a state property).
std::unique_ptr<juce::XmlElement> ownState (const juce::MemoryBlock& chunk)
{
    const auto find = [] (const void* bytes, size_t size) -> std::unique_ptr<juce::XmlElement> {
        const auto* data = static_cast<const char*> (bytes);
        for (size_t i = 0; i + 8 < size; ++i)
            if (std::memcmp (data + i, "VC2!", 4) == 0)
                if (auto xml = juce::AudioProcessor::getXmlFromBinary (data + i, static_cast<int> (size - i));
                    xml != nullptr && xml->hasTagName ("MorvintEsraj"))
                    return xml;
        return {};
    };
    if (auto xml = find (chunk.getData(), chunk.getSize()))
        return xml;

    const juce::String alphabet (".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+");
    const auto* data = static_cast<const char*> (chunk.getData());
    for (size_t start = 0; start < chunk.getSize();)
    {
        size_t end = start;
        while (end < chunk.getSize() && alphabet.containsChar (data[end]))
            ++end;
        juce::MemoryBlock decoded;
        if (end - start > 16 && decoded.fromBase64Encoding (juce::String (data + start, end - start)))
            if (auto xml = find (decoded.getData(), decoded.getSize()))
                return xml;
        start = end + 1;
    }
    return {};
}

// A short phrase: notes only, so no controller turns into a parameter change
// in the VST3 wrapper.
std::vector<render::TimedMidi> shortPhrase()
{
    std::vector<render::TimedMidi> events;
    const auto add = [&events] (double t, uint8_t s, uint8_t d1, uint8_t d2) {
        render::TimedMidi m;
        m.seconds = t;
        m.bytes[0] = s;
        m.bytes[1] = d1;
        m.bytes[2] = d2;
        m.size = 3;
        events.push_back (m);
    };
    add (0.01, 0x90, 62, 100);
    add (0.40, 0x90, 64, 90);
    add (0.45, 0x80, 62, 0);
    add (0.80, 0x90, 57, 110);
    add (0.81, 0x80, 64, 0);
    add (1.20, 0x80, 57, 0);
    return events;
}
} // namespace

class Hosted : public ::testing::TestWithParam<Format>
{
};

TEST_P (Hosted, SeesTheParametersWithNamesAndTexts)
{
    auto plugin = load (GetParam(), 48000.0, 512);
    ASSERT_NE (plugin, nullptr) << "the built plug-in did not load";
    EXPECT_EQ (plugin->getName(), "Brevalune Esraj");
    EXPECT_TRUE (plugin->acceptsMidi());

    // VST3 lists the 25 first, in layout order; LV2 hosts may order them
    // otherwise, so they are found by name there.
    const auto& params = plugin->getParameters();
    ASSERT_GE (params.size(), 25);
    const bool inOrder = std::string (GetParam().name) == "VST3";
    const std::pair<const char*, const char*> expected[] {
        { "Rosin", "50 %" },
        { "Tone", "0.00" },
        { "Vibrato", "15 %" },
        { "Reverb", "25 %" },
        { "Sa", "D" },
        { "Thaat", "Chromatic" },
        { "Intonation", "Just" },
        { "Off-raga Notes", "Snap" },
        { "Instrument", "Esraj" },
        { "Bow Control", "Velocity" },
        { "A4 Tuning", "440.0 Hz" },
        { "Glide", "150 ms" },
        { "Attack", "1.00x" },
        { "Release", "1.00x" },
        { "Scratch", "20 %" },
        { "Vibrato Rate", "5.50 Hz" },
        { "Vibrato Delay", "0.30 s" },
        { "Velocity Curve", "0.00" },
        { "Bend Range", "2 st" },
        { "Volume", "0.0 dB" },
        { "Room Size", "45 %" },
        { "Bass EQ", "0.0 dB" },
        { "Treble EQ", "0.0 dB" },
        { "Tarab", "60 %" },
        { "Bowing", "30 %" },
    };
    for (int i = 0; i < 25; ++i)
    {
        juce::AudioProcessorParameter* param = nullptr;
        if (inOrder)
            param = params[i];
        else
            for (auto* p : params)
                if (p->getName (100) == expected[i].first)
                    param = p;
        ASSERT_NE (param, nullptr) << expected[i].first;
        EXPECT_EQ (param->getName (100), expected[i].first) << i;
        // LV2 carries no text forms: its hosts show the plain numbers.
        if (inOrder)
            EXPECT_EQ (param->getCurrentValueAsText(), expected[i].second) << expected[i].first;
    }
}

TEST_P (Hosted, StateSavedThroughTheHostRestoresParametersAndPreset)
{
    auto plugin = load (GetParam(), 48000.0, 512);
    ASSERT_NE (plugin, nullptr);

    // Each parameter moved far from its default; the plug-in's own saved
    // block (inside the host's chunk) says what it took.
    juce::MemoryBlock fresh;
    plugin->getStateInformation (fresh);
    for (auto* p : plugin->getParameters())
        p->setValueNotifyingHost (p->getValue() < 0.5f ? 0.8f : 0.2f);
    deliverParameterChanges (*plugin);
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    const auto before = ownState (fresh), saved = ownState (state);
    ASSERT_NE (saved, nullptr) << "the plug-in's own state is inside the host's chunk";
    ASSERT_NE (before, nullptr);

    auto other = load (GetParam(), 48000.0, 512);
    ASSERT_NE (other, nullptr);
    other->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    juce::MemoryBlock again;
    other->getStateInformation (again);
    const auto restored = ownState (again);
    ASSERT_NE (restored, nullptr);

    int moved = 0;
    for (auto* param : saved->getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = param->getStringAttribute ("id");
        const auto value = param->getDoubleAttribute ("value");
        if (value != before->getChildByAttribute ("id", id)->getDoubleAttribute ("value"))
            ++moved;
        ASSERT_NE (restored->getChildByAttribute ("id", id), nullptr) << id;
        EXPECT_EQ (restored->getChildByAttribute ("id", id)->getDoubleAttribute ("value"), value) << id;
    }
    EXPECT_EQ (moved, 25);
    EXPECT_EQ (restored->getStringAttribute ("preset"), "factory/Concert");
    EXPECT_EQ (restored->getStringAttribute ("presetDirty"), "1");

    // What the host shows follows: VST3 hosts read the restored values back.
    if (std::string (GetParam().name) == "VST3")
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ (other->getParameters()[i]->getCurrentValueAsText(),
                       plugin->getParameters()[i]->getCurrentValueAsText());
}

// Opens a FIFO for writing once a time limit has passed, so that a reader
// blocked on it goes on, and tells whether it had to.
class FifoWatchdog
{
public:
    FifoWatchdog (const juce::File& fifo, std::chrono::seconds limit)
        : thread ([this, path = fifo.getFullPathName().toStdString(), limit] {
              std::unique_lock<std::mutex> lock (mutex);
              if (stopped.wait_for (lock, limit, [this] { return done; }))
                  return;
              fired = true;
              for (int fd = -1; fd < 0 && ! done;)
                  if ((fd = ::open (path.c_str(), O_WRONLY | O_NONBLOCK)) >= 0)
                      ::close (fd);
                  else
                      stopped.wait_for (lock, std::chrono::milliseconds (10));
          })
    {
    }

    // True when the reader had to be released.
    bool stop()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            done = true;
        }
        stopped.notify_all();
        thread.join();
        return fired;
    }

private:
    std::mutex mutex;
    std::condition_variable stopped;
    bool done = false;
    std::atomic<bool> fired { false };
    std::thread thread;
};

// The host's entry point prepares the user's preset folder: the earlier
// releases' presets are carried over on first load, and nothing else there
// can block the host or fill its disk.
TEST_P (Hosted, LoadingCarriesTheEarlierPresetsOverAndNothingElse)
{
    const auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    ASSERT_TRUE (base.isAChildOf (juce::File::getSpecialLocation (juce::File::userHomeDirectory)));
    const auto earlier = earlierPresetFolderIn (base);
    const auto folder = presetFolderIn (base);
    ASSERT_FALSE (folder.exists());
    const auto presets = earlier.getChildFile ("Presets");
    ASSERT_TRUE (presets.createDirectory());
    const juce::String mine = R"({"name":"Mine","category":"Raga","params":{"thaat":1}})";
    ASSERT_TRUE (presets.getChildFile ("mine.esrajpreset").replaceWithText (mine));
    ASSERT_TRUE (earlier.getChildFile ("notes.txt").replaceWithText ("not a preset"));
    const auto fifo = presets.getChildFile ("pipe.esrajpreset");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    {
        // A gigabyte of holes, which cost no disk until written out.
        const int fd = ::open (presets.getChildFile ("sparse.esrajpreset").getFullPathName().toRawUTF8(),
                               O_WRONLY | O_CREAT, 0600);
        ASSERT_GE (fd, 0);
        ASSERT_EQ (::ftruncate (fd, juce::int64 { 1 } << 30), 0);
        ::close (fd);
    }

    FifoWatchdog watchdog (fifo, std::chrono::seconds (30));
    const auto plugin = load (GetParam(), 48000.0, 256);
    EXPECT_FALSE (watchdog.stop()) << "loading blocked on a FIFO in the earlier folder";
    ASSERT_NE (plugin, nullptr);

    juce::StringArray copied;
    juce::int64 bytes = 0;
    for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
    {
        copied.add (entry.getRelativePathFrom (folder));
        bytes += entry.isDirectory() ? 0 : entry.getSize();
    }
    copied.sort (false);
    EXPECT_EQ (copied.joinIntoString (", "), "Presets, Presets/mine.esrajpreset");
    EXPECT_EQ (bytes, static_cast<juce::int64> (mine.getNumBytesAsUTF8()));
    EXPECT_EQ (folder.getChildFile ("Presets/mine.esrajpreset").loadFileAsString(), mine);
    folder.deleteRecursively();
    earlier.deleteRecursively();
}

TEST_P (Hosted, PlaysExactlyWhatTheProcessorRendersDirectly)
{
    const double rate = 48000.0;
    const int block = 256, total = static_cast<int> (1.6 * rate);
    const auto events = shortPhrase();

    MorvintEsrajProcessor direct (juce::File {});
    const auto expected = render::renderOffline (direct, events, rate, total / rate, block).audio;
    ASSERT_GT (expected.getMagnitude (0, total), 0.01f);

    auto plugin = load (GetParam(), rate, block);
    ASSERT_NE (plugin, nullptr);
    const auto hosted = renderHosted (*plugin, events, rate, total, block);
    int firstDifference = -1;
    for (int c = 0; c < 2 && firstDifference < 0; ++c)
        for (int i = 0; i < total; ++i)
            if (hosted.getSample (c, i) != expected.getSample (c, i))
            {
                firstDifference = i;
                break;
            }
    EXPECT_EQ (firstDifference, -1) << "hosted audio differs from the direct render";

    // A parameter change from the host reaches the sound.
    juce::AudioProcessorParameter* volume = nullptr;
    for (auto* p : plugin->getParameters())
        if (p->getName (100) == "Volume")
            volume = p;
    ASSERT_NE (volume, nullptr);
    volume->setValueNotifyingHost (0.0f); // -24 dB
    const auto quieter = renderHosted (*plugin, events, rate, total, block);
    EXPECT_LT (quieter.getMagnitude (0, total), expected.getMagnitude (0, total) * 0.2f);
}

// A host may send any float as a parameter's value. Not a finite number,
// it must leave the sound finite, and playing goes on as before once the
// parameter has a good value again. Each format is loaded once; each case
// plays a short note.
TEST_P (Hosted, ValuesThatAreNotFiniteNeitherPoisonNorStopTheSound)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256, blocks = 16;
    auto plugin = load (GetParam(), rate, blockSize);
    ASSERT_NE (plugin, nullptr);
    plugin->setPlayConfigDetails (0, 2, rate, blockSize);
    plugin->prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    // The peak of a short note, or NaN when any sample is not finite.
    const auto playNote = [&] {
        float peak = 0.0f;
        bool finite = true;
        for (int b = 0; b < blocks; ++b)
        {
            midi.clear();
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 62, static_cast<juce::uint8> (100)), 0);
            if (b == blocks - 1)
                midi.addEvent (juce::MidiMessage::noteOff (1, 62), blockSize - 1);
            block.clear();
            plugin->processBlock (block, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                {
                    finite = finite && std::isfinite (block.getSample (c, i));
                    peak = std::max (peak, std::abs (block.getSample (c, i)));
                }
        }
        return finite ? peak : std::numeric_limits<float>::quiet_NaN();
    };

    // The hosted parameters found by the names the processor gives its own.
    MorvintEsrajProcessor direct (juce::File {});
    ASSERT_EQ (direct.getParameters().size(), 25);
    for (auto* own : direct.getParameters())
    {
        const auto name = own->getName (100);
        juce::AudioProcessorParameter* param = nullptr;
        for (auto* p : plugin->getParameters())
            if (p->getName (100) == name)
                param = p;
        ASSERT_NE (param, nullptr) << name;
        const float good = param->getValue();

        for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity() })
        {
            SCOPED_TRACE (name + " at " + juce::String (bad));
            param->setValueNotifyingHost (bad);
            const float peakWithBad = playNote();
            EXPECT_TRUE (std::isfinite (peakWithBad)) << "while the value stands";
            param->setValueNotifyingHost (good);
            const float peakAgain = playNote();
            EXPECT_TRUE (std::isfinite (peakAgain)) << "once the value is good again";
            EXPECT_GT (peakAgain, 1.0e-3f) << "once the value is good again";
        }
    }
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, Hosted, ::testing::ValuesIn (formats()),
                          [] (const auto& info) { return std::string (info.param.name); });

namespace
{
const juce::String lv2Uri = "https://brevalune.example/plugins/esraj";
const juce::String lv2Core = "http://lv2plug.in/ns/lv2core#";

// One N-Triples line as sordi writes it: subject, predicate, object, each an
// <IRI>, a _:blank node or a "literal" (the literal's text unescaped, its
// type dropped). Empty when the line is no triple.
std::vector<juce::String> parseTriple (const std::string& line)
{
    std::vector<juce::String> terms;
    size_t i = 0;
    while (terms.size() < 3)
    {
        i = line.find_first_not_of (" \t", i);
        if (i == std::string::npos)
            return {};
        std::string term;
        if (line[i] == '<')
        {
            const auto end = line.find ('>', i);
            if (end == std::string::npos)
                return {};
            term = line.substr (i + 1, end - i - 1);
            i = end + 1;
        }
        else if (line[i] == '"')
        {
            for (++i; i < line.size() && line[i] != '"'; ++i)
                term += line[i] == '\\' && i + 1 < line.size() ? line[++i] : line[i];
            i = line.find (' ', i); // past ^^<type> or @language
        }
        else
        {
            const auto end = line.find (' ', i);
            term = line.substr (i, end - i);
            i = end;
        }
        terms.push_back (juce::String::fromUTF8 (term.c_str()));
    }
    return terms;
}

struct ChoiceMenu
{
    juce::StringArray labels; // in the order of their values
    std::vector<double> values;
    double minimum = 0, maximum = 0;
};

// The menus an LV2 host builds for the parameters from the scale points of
// the built bundle's Turtle, read by sordi.
std::map<juce::String, ChoiceMenu> readChoiceMenus (juce::String& error)
{
    const auto ttl = artefacts.getChildFile ("LV2/Brevalune Esraj.lv2/dsp.ttl");
    juce::ChildProcess sordi;
    if (! sordi.start (
            juce::StringArray { ESRAJ_SORDI, "-i", "turtle", "-o", "ntriples", juce::URL (ttl).toString (false) },
            juce::ChildProcess::wantStdOut))
    {
        error = "cannot run sordi (" ESRAJ_SORDI "): install the Debian package sordi";
        return {};
    }
    const auto text = sordi.readAllProcessOutput();
    if (sordi.getExitCode() != 0)
    {
        error = "sordi cannot read " + ttl.getFullPathName();
        return {};
    }

    std::map<juce::String, std::map<juce::String, juce::String>> nodes; // subject -> predicate -> object
    std::multimap<juce::String, juce::String> pointsOf;                 // parameter -> scale point node
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        const auto t = parseTriple (line.toStdString());
        if (t.size() != 3)
            continue;
        if (t[1] == lv2Core + "scalePoint")
            pointsOf.emplace (t[0], t[2]);
        else
            nodes[t[0]][t[1]] = t[2];
    }

    std::map<juce::String, std::vector<std::pair<double, juce::String>>> points;
    for (const auto& [subject, node] : pointsOf)
        points[subject].emplace_back (nodes[node]["http://www.w3.org/1999/02/22-rdf-syntax-ns#value"].getDoubleValue(),
                                      nodes[node]["http://www.w3.org/2000/01/rdf-schema#label"]);

    std::map<juce::String, ChoiceMenu> menus;
    for (auto& [subject, entries] : points)
    {
        std::stable_sort (entries.begin(), entries.end(),
                          [] (const auto& a, const auto& b) { return a.first < b.first; });
        auto& menu = menus[subject.fromLastOccurrenceOf (lv2Uri + ":", false, false)];
        for (const auto& [value, label] : entries)
        {
            menu.values.push_back (value);
            menu.labels.add (label);
        }
        menu.minimum = nodes[subject][lv2Core + "minimum"].getDoubleValue();
        menu.maximum = nodes[subject][lv2Core + "maximum"].getDoubleValue();
    }
    return menus;
}
} // namespace

// A host offers the scale points of a choice parameter as its menu and sends
// the value of the entry picked: that value must select the choice the
// entry's label names.
TEST (LV2ChoiceMenus, EveryEntrySelectsTheChoiceItNames)
{
    const std::pair<const char*, juce::StringArray> choices[] {
        { "sa", { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" } },
        { "thaat",
          { "Bilawal", "Kalyan", "Khamaj", "Bhairav", "Poorvi", "Marwa", "Kafi", "Asavari", "Bhairavi", "Todi",
            "Chromatic", "Pentatonic" } },
        { "intonation", { "Just", "Equal" } },
        { "off_notes", { "Snap", "Mute" } },
        { "size", { "Esraj", "Low Esraj" } },
        { "breath", { "Velocity", "Mod Wheel", "Breath (CC2)", "Expression (CC11)", "Aftertouch" } },
    };

    juce::String error;
    const auto menus = readChoiceMenus (error);
    ASSERT_TRUE (error.isEmpty()) << error;
    EXPECT_EQ (menus.size(), std::size (choices)) << "only the choice parameters have menus";

    auto plugin = load ({ "LV2", lv2Uri }, 48000.0, 64);
    ASSERT_NE (plugin, nullptr);
    plugin->setPlayConfigDetails (0, 2, 48000.0, 64);
    plugin->prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> block (2, 64);
    juce::MidiBuffer midi;

    for (const auto& [id, names] : choices)
    {
        SCOPED_TRACE (id);
        ASSERT_EQ (menus.count (id), 1u);
        const auto& menu = menus.at (id);
        auto sortedNames = names;
        auto sortedLabels = menu.labels;
        sortedNames.sort (false);
        sortedLabels.sort (false);
        EXPECT_EQ (sortedLabels, sortedNames);

        juce::AudioProcessorParameter* param = nullptr;
        for (auto* p : plugin->getParameters())
            if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
                if (withId->getParameterID().endsWith (":" + juce::String (id)))
                    param = p;
        ASSERT_NE (param, nullptr);
        ASSERT_GT (menu.maximum, menu.minimum);

        // Each entry picked in turn, in reverse so that no entry is already
        // selected by the one before.
        for (int i = menu.labels.size(); --i >= 0;)
        {
            // JUCE's LV2 host maps its normalised value linearly onto the
            // declared minimum..maximum.
            param->setValueNotifyingHost (static_cast<float> ((menu.values[static_cast<size_t> (i)] - menu.minimum)
                                                              / (menu.maximum - menu.minimum)));
            plugin->processBlock (block, midi);
            juce::MemoryBlock chunk;
            plugin->getStateInformation (chunk);
            const auto state = ownState (chunk);
            ASSERT_NE (state, nullptr);
            const auto* held = state->getChildByAttribute ("id", id);
            ASSERT_NE (held, nullptr);
            const auto index = held->getIntAttribute ("value", -1);
            EXPECT_EQ (names[index], menu.labels[i])
                << "the entry \"" << menu.labels[i] << "\" (value " << menu.values[static_cast<size_t> (i)]
                << ") selects index " << index;
        }
    }
    plugin->releaseResources();
}

// A VST3 host that hands over more samples than it prepared for: JUCE's
// client would copy the whole block back from buffers of the prepared
// length. The host gets the block back silent, every sample of it, and the
// block's MIDI is handled: the note it starts plays on in the blocks after.
TEST (VST3Host, ABlockLongerThanPreparedComesBackSilentAndItsMidiIsHandled)
{
    constexpr double rate = 48000.0;
    constexpr int prepared = 512;
    auto plugin = load (formats()[0], rate, prepared);
    ASSERT_NE (plugin, nullptr);
    plugin->setPlayConfigDetails (0, 2, rate, prepared);
    plugin->prepareToPlay (rate, prepared);

    for (const int samples : { 513, 8192, 65536 })
    {
        SCOPED_TRACE (samples);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 62, static_cast<juce::uint8> (100)), 0);
        juce::AudioBuffer<float> longer (2, samples);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (longer.getWritePointer (c), std::nanf (""), samples);
        plugin->processBlock (longer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < samples; ++i)
                ASSERT_EQ (longer.getSample (c, i), 0.0f) << "channel " << c << " sample " << i;

        juce::AudioBuffer<float> block (2, prepared);
        float peak = 0.0f;
        for (int b = 0; b < 20; ++b)
        {
            midi.clear();
            if (b == 19)
                midi.addEvent (juce::MidiMessage::noteOff (1, 62), 0);
            block.clear();
            plugin->processBlock (block, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < prepared; ++i)
                {
                    ASSERT_TRUE (std::isfinite (block.getSample (c, i))) << "block " << b << " sample " << i;
                    peak = std::max (peak, std::abs (block.getSample (c, i)));
                }
        }
        EXPECT_GT (peak, 1.0e-3f) << "the note of the long block plays";
    }
    plugin->releaseResources();
}

namespace
{
// Ends the test program when a row of a table runs past its time limit, so
// that a state that stalls the host fails instead of hanging the suite.
class RowWatchdog
{
public:
    explicit RowWatchdog (std::chrono::seconds limit)
        : thread ([this, limit] {
              std::unique_lock<std::mutex> lock (mutex);
              for (;;)
              {
                  const auto row = current;
                  if (stopped.wait_for (lock, limit, [this, row] { return done || current != row; }))
                  {
                      if (done)
                          return;
                      continue;
                  }
                  std::fprintf (stderr, "row \"%s\" ran longer than %d s\n", names[row].c_str(),
                                static_cast<int> (limit.count()));
                  std::fflush (stderr);
                  std::_Exit (3);
              }
          })
    {
    }

    ~RowWatchdog()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            done = true;
        }
        stopped.notify_all();
        thread.join();
    }

    void row (const std::string& name)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            names.push_back (name);
            current = names.size() - 1;
        }
        stopped.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable stopped;
    std::vector<std::string> names { "set-up" };
    size_t current = 0;
    bool done = false;
    std::thread thread;
};

juce::MemoryBlock join (std::initializer_list<juce::MemoryBlock> parts)
{
    juce::MemoryBlock all;
    for (const auto& part : parts)
        all.append (part.getData(), part.getSize());
    return all;
}

juce::MemoryBlock littleEndian64 (juce::uint64 value)
{
    juce::MemoryOutputStream out;
    out.writeInt64 (static_cast<juce::int64> (value));
    return out.getMemoryBlock();
}

// The trailer JUCE's VST3 client writes behind the processor's block, with
// the tree and the size it declares for it.
juce::MemoryBlock trailer (const juce::MemoryBlock& tree, juce::uint64 declared)
{
    return join ({ littleEndian64 (0), tree, littleEndian64 (declared), { "JUCEPrivateData", 15 } });
}

// A private tree of JUCE's binary value-tree form: its type, then `build`
// writes the rest.
juce::MemoryBlock privateTree (const std::function<void (juce::MemoryOutputStream&)>& build)
{
    juce::MemoryOutputStream out;
    out.write ("JUCEPrivateData", 16);
    build (out);
    return out.getMemoryBlock();
}

// JUCE's VST3 host keeps the component's state in base64 in its chunk; the
// chunk handed back with another component state in its place.
juce::MemoryBlock withComponentState (const juce::MemoryBlock& chunk, const juce::MemoryBlock& componentState)
{
    auto head = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), static_cast<int> (chunk.getSize()));
    auto* component = head != nullptr ? head->getChildByName ("IComponent") : nullptr;
    if (component == nullptr)
        return {};
    component->deleteAllTextElements();
    component->addTextElement (componentState.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*head, result);
    return result;
}

juce::MemoryBlock componentStateOf (const juce::MemoryBlock& chunk)
{
    juce::MemoryBlock state;
    if (auto head = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), static_cast<int> (chunk.getSize())))
        if (auto* component = head->getChildByName ("IComponent"))
            state.fromBase64Encoding (component->getAllSubText());
    return state;
}

// What the instrument holds, as its own saved block says.
juce::String settingsOf (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock chunk;
    plugin.getStateInformation (chunk);
    const auto state = ownState (chunk);
    return state != nullptr ? state->toString() : juce::String();
}

// A fresh hosted instance's settings, and its own saved block as the
// processor writes it (the text in JUCE's binary XML wrapper).
struct FreshInstance
{
    explicit FreshInstance (const Format& format)
    {
        auto plugin = load (format, 48000.0, 512);
        if (plugin == nullptr)
            return;
        plugin->getStateInformation (chunk);
        if (auto xml = ownState (chunk))
        {
            juce::AudioProcessor::copyXmlToBinary (*xml, block);
            settings = xml->toString();
        }
    }

    juce::MemoryBlock chunk; // as the host saved it
    juce::MemoryBlock block;
    juce::String settings;
};

// A hosted instance with one setting moved from its default, and the chunk
// its host saved.
struct MovedInstance
{
    explicit MovedInstance (const Format& format) : plugin (load (format, 48000.0, 512))
    {
        if (plugin == nullptr)
            return;
        for (auto* p : plugin->getParameters())
            if (p->getName (100) == "Volume")
                p->setValueNotifyingHost (0.1f);
        deliverParameterChanges (*plugin);
        plugin->getStateInformation (chunk);
        settings = settingsOf (*plugin);
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::MemoryBlock chunk;
    juce::String settings;
};
} // namespace

// A session or a shared .vstpreset hands the component a state: its JUCE
// trailer is screened before JUCE's client reads it. A trailer that declares
// more than the state holds refuses the state, and the instrument keeps its
// settings; a private tree other than JUCE's is dropped, and the processor's
// block is restored. A state as JUCE writes it restores.
TEST (VST3Host, HostileStateTrailersNeitherCrashNorStallAndAreRefused)
{
    MovedInstance moved (formats()[0]);
    ASSERT_NE (moved.plugin, nullptr);
    const FreshInstance fresh (formats()[0]);
    ASSERT_GT (fresh.block.getSize(), 0u);
    ASSERT_NE (fresh.settings, moved.settings);
    const auto written = componentStateOf (fresh.chunk);
    ASSERT_TRUE (written.getSize() > 15
                 && std::memcmp (written.begin() + written.getSize() - 15, "JUCEPrivateData", 15) == 0)
        << "the component state as JUCE writes it ends in its trailer";

    const auto wide = privateTree ([] (auto& out) { out.writeCompressedInt (0x7fffffff); });
    const auto deep = privateTree ([] (auto& out) {
        out.writeCompressedInt (0);
        for (int level = 0; level < 200000; ++level)
        {
            out.writeCompressedInt (1);
            out.write ("a", 2);
            out.writeCompressedInt (0);
        }
        out.writeCompressedInt (0);
    });

    struct Row
    {
        const char* name;
        juce::MemoryBlock componentState;
        bool restores; // else the instrument keeps its settings
    };
    const Row rows[] {
        { "a declared size past the data (47 bytes)",
          join ({ { "VC2!abcdefghijklmnopqrst", 24 }, littleEndian64 (0x1000000064ull), { "JUCEPrivateData", 15 } }),
          false },
        { "a private tree declaring 2^31-1 properties", join ({ fresh.block, trailer (wide, wide.getSize()) }), true },
        { "a private tree nested 200,000 deep", join ({ fresh.block, trailer (deep, deep.getSize()) }), true },
        { "JUCE's trailer as it writes it", written, true },
    };

    RowWatchdog watchdog (std::chrono::seconds (20));
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        watchdog.row (row.name);
        ASSERT_GT (row.componentState.getSize(), 0u);
        moved.plugin->setStateInformation (moved.chunk.getData(), static_cast<int> (moved.chunk.getSize()));
        ASSERT_EQ (settingsOf (*moved.plugin), moved.settings) << "the saved chunk restores";

        const auto hostile = withComponentState (moved.chunk, row.componentState);
        moved.plugin->setStateInformation (hostile.getData(), static_cast<int> (hostile.getSize()));
        EXPECT_EQ (settingsOf (*moved.plugin), row.restores ? fresh.settings : moved.settings);
    }
}

// An LV2 host (or a preset bundle) hands the instance a state string, which
// JUCE's client decodes with the length written at its start: a length that
// is not a plain number the string can hold refuses the state, and the
// instrument keeps its settings. A state string as the plug-in writes it
// restores.
TEST (LV2Host, HostileStateStringsNeitherAbortNorStallAndAreRefused)
{
    MovedInstance moved (formats()[1]);
    ASSERT_NE (moved.plugin, nullptr);
    // JUCE's host keeps the state as Turtle text, the state string in it as a
    // literal: JUCE's base64 of the processor's block.
    const auto text = moved.chunk.toString();
    const juce::String key = ":StateString> \"";
    const int start = text.indexOf (key) + key.length();
    const int end = text.indexOf (start, "\"");
    juce::MemoryBlock decoded;
    ASSERT_TRUE (start >= key.length() && end > start && decoded.fromBase64Encoding (text.substring (start, end)))
        << text;
    const auto withState = [&] (const juce::String& state) {
        return text.substring (0, start) + state + text.substring (end);
    };

    const FreshInstance fresh (formats()[1]);
    ASSERT_GT (fresh.block.getSize(), 0u);
    ASSERT_NE (fresh.settings, moved.settings);

    struct Row
    {
        const char* name;
        juce::String state;
        bool restores;
    };
    const Row rows[] {
        { "a negative length", "-1.AAAA", false },
        { "a length of 2^32-1", "4294967295.A", false },
        { "a length of -2^31", "-2147483648.AA", false },
        { "a length of 2^31", "2147483648.AA", false },
        { "a fresh instance's state", fresh.block.toBase64Encoding(), true },
    };

    RowWatchdog watchdog (std::chrono::seconds (20));
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        watchdog.row (row.name);
        moved.plugin->setStateInformation (moved.chunk.getData(), static_cast<int> (moved.chunk.getSize()));
        ASSERT_EQ (settingsOf (*moved.plugin), moved.settings) << "the saved chunk restores";

        const auto hostile = withState (row.state);
        moved.plugin->setStateInformation (hostile.toRawUTF8(), static_cast<int> (hostile.getNumBytesAsUTF8()));
        EXPECT_EQ (settingsOf (*moved.plugin), row.restores ? fresh.settings : moved.settings);
    }
}

// What a VST3 host shows of the maker comes from the module's factory, read
// here the way hosts do: ModuleEntry, then GetPluginFactory. (LV2 hosts read
// it from the bundle's Turtle: tests/lv2.)
TEST (VST3Factory, NamesTheMakerWithWebsiteAndEmail)
{
    const auto binaries = artefacts.getChildFile ("VST3/Brevalune Esraj.vst3/Contents")
                              .findChildFiles (juce::File::findFiles, true, "Brevalune Esraj.so");
    ASSERT_EQ (binaries.size(), 1);
    // Left loaded: the module keeps its own message thread state until exit.
    auto* module = dlopen (binaries[0].getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (module, nullptr) << dlerror();
    const auto entry = reinterpret_cast<bool (*) (void*)> (dlsym (module, "ModuleEntry"));
    const auto exit = reinterpret_cast<bool (*)()> (dlsym (module, "ModuleExit"));
    const auto getFactory = reinterpret_cast<Steinberg::IPluginFactory* (*) ()> (dlsym (module, "GetPluginFactory"));
    ASSERT_TRUE (entry != nullptr && exit != nullptr && getFactory != nullptr);
    ASSERT_TRUE (entry (module));

    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);
    Steinberg::PFactoryInfo info;
    EXPECT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Brevalune Audio");
    EXPECT_STREQ (info.url, "https://brevalune.example");
    EXPECT_STREQ (info.email, "support@brevalune.example");
    factory->release();
    EXPECT_TRUE (exit());
}
} // namespace morvint::test
