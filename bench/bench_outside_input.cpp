// What reading input from outside costs at its bounds: restoring and saving
// the largest saved state a restore accepts (the most attributes, the most
// bytes), and loading a preset folder of 1,000 ordinary presets or of 1,000
// of the largest, widest preset files the library accepts, each with member
// names of its own.
#include "JsonReader.h"
#include "JuceBenchmarkMain.h"
#include "PluginProcessor.h"
#include "StateText.h"

#include <benchmark/benchmark.h>

#include <functional>

using namespace morvint;

namespace
{
juce::MemoryBlock stateBlock (const juce::String& xml)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (xml.getNumBytesAsUTF8()));
    // The byte count written leaves out the terminating zero, which is written too. The block is
    // therefore 8 header bytes, then the text, then one zero byte.
    out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8() + 1);
    return block;
}

bool restores (MorvintEsrajProcessor& p, const juce::MemoryBlock& block)
{
    int calls = 0;
    // A restore counts as accepted when it fires onPresetChanged at least once. The callback is
    // cleared afterwards because it captures the local counter.
    p.onPresetChanged = [&calls] { ++calls; };
    p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    p.onPresetChanged = nullptr;
    return calls > 0;
}

// The processor's own state with up to `most` units of `extra` on its root:
// the largest such state a restore accepts.
juce::MemoryBlock largestAccepted (MorvintEsrajProcessor& p, const std::function<juce::String (int count)>& extra,
                                   int most)
{
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    const auto xml =
        juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8, static_cast<int> (saved.getSize()) - 9);
    const auto with = [&] (int count) {
        // The extra text goes on the root element, right after its tag name.
        return stateBlock (xml.replace ("<MorvintEsraj ", "<MorvintEsraj" + extra (count) + " "));
    };

    // Count low is taken as accepted, and high is either refused or the upper limit; the loop
    // halves the gap until high = low + 1. With most = 8 and refusal above 5, it tries 4
    // (accepted), 6 (refused) and 5 (accepted), then returns 5. The value most itself is never
    // tried.
    int low = 0, high = most;
    while (high - low > 1)
        (restores (p, with ((low + high) / 2)) ? low : high) = (low + high) / 2;
    return with (low);
}

juce::String attributes (int count)
{
    juce::String text;
    // attributes(3) gives ` a0="0" a1="1" a2="2"`, each attribute with a distinct name.
    for (int i = 0; i < count; ++i)
        text << " a" << i << "=\"" << i << "\"";
    return text;
}

juce::String longValue (int bytes)
{
    // This is one attribute whose value is `bytes` one-byte x characters.
    return " pad=\"" + juce::String::repeatedString ("x", bytes) + "\"";
}

void restoreState (benchmark::State& state, const juce::MemoryBlock& block)
{
    MorvintEsrajProcessor p (juce::File {});
    // The same block is restored into one processor on every iteration.
    for (auto _ : state)
        if (! restores (p, block))
            state.SkipWithError ("the state was refused");
    state.SetLabel (std::to_string (block.getSize()) + " bytes");
}

void saveState (benchmark::State& state, const juce::MemoryBlock& block)
{
    MorvintEsrajProcessor p (juce::File {});
    // The block is restored once, untimed, so that the timed saves write the large state.
    if (! restores (p, block))
        state.SkipWithError ("the state was refused");
    juce::MemoryBlock saved;
    for (auto _ : state)
        p.getStateInformation (saved);
    state.SetLabel (std::to_string (saved.getSize()) + " bytes");
}

// A preset folder under the temporary folder, removed at the end.
struct PresetFolder
{
    PresetFolder() { root.getChildFile ("Presets").createDirectory(); }
    ~PresetFolder() { root.deleteRecursively(); }

    void write (int index, const juce::String& text)
    {
        root.getChildFile ("Presets").getChildFile ("p" + juce::String (index) + ".esrajpreset").replaceWithText (text);
    }

    // A fresh Uuid in the name keeps separate runs from sharing a folder.
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("esraj-bench-" + juce::Uuid().toString());
};

void loadFolder (benchmark::State& state, PresetFolder& folder, size_t expected)
{
    juce::int64 bytes = 0;
    // The bytes on disk are summed once, outside the timed loop, only for the label.
    for (const auto& file : folder.root.getChildFile ("Presets").findChildFiles (juce::File::findFiles, false))
        bytes += file.getSize();

    for (auto _ : state)
    {
        // A fresh library is built on each iteration, so no load starts from presets an earlier
        // iteration loaded.
        PresetLibrary library (folder.root);
        library.loadUser();
        if (library.user.size() != expected)
            state.SkipWithError ("not every preset loaded");
    }
    state.SetLabel (std::to_string (bytes / 1024) + " KiB");
}

void ordinaryPresets (benchmark::State& state)
{
    PresetFolder folder;
    for (int i = 0; i < 1000; ++i)
        folder.write (i, "{\"name\": \"Preset " + juce::String (i)
                             + "\", \"category\": \"Raga\", \"tags\": [\"evening\"], \"description\": "
                               "\"Kalyan thaat, a long glide.\", \"params\": {\"thaat\": 1, \"glide\": 200.0, "
                               "\"tarab\": 0.8, \"reverb\": 0.3}}");
    loadFolder (state, folder, 1000);
}

// Each file at the size bound with as many members as a text may hold, every
// name its own, none shared with another file.
void largestPresets (benchmark::State& state)
{
    PresetFolder folder;
    for (int i = 0; i < 1000; ++i)
    {
        juce::StringArray members;
        // Together with the four top-level members (name, category, params, description), this
        // gives maxJsonMembers members in all. The f<i>m<m> names differ from file to file.
        for (int m = 0; m < maxJsonMembers - 4; ++m)
            members.add ("\"f" + juce::String (i) + "m" + juce::String (m) + "\": " + juce::String (m));
        auto text = "{\"name\": \"Wide " + juce::String (i) + "\", \"category\": \"Room\", \"params\": {"
                    + members.joinIntoString (", ") + "}, \"description\": \"";
        // The 2 leaves room for the closing `"}`, and each d is one byte, so every file is exactly
        // maxPresetFileBytes bytes.
        const auto room = static_cast<int> (maxPresetFileBytes) - static_cast<int> (text.getNumBytesAsUTF8()) - 2;
        folder.write (i, text + juce::String::repeatedString ("d", room) + "\"}");
    }
    loadFolder (state, folder, 1000);
}
} // namespace

int main (int argc, char** argv)
{
    // The benchmarks are registered at run time, inside runBenchmarks, because building the state
    // blocks needs a processor, so JUCE must be set up first.
    return morvint::bench::runBenchmarks (argc, argv, [] {
        MorvintEsrajProcessor probe (juce::File {}), fresh (juce::File {});
        const auto widest = largestAccepted (probe, attributes, maxXmlEquals);
        // A second processor is used because largestAccepted starts from the processor's current
        // state, and probe is left holding whatever its own search last restored.
        const auto longest = largestAccepted (fresh, longValue, maxStateTextBytes);

        using benchmark::RegisterBenchmark;
        RegisterBenchmark ("restoreState/mostAttributes", restoreState, widest)->Unit (benchmark::kMillisecond);
        RegisterBenchmark ("restoreState/mostBytes", restoreState, longest)->Unit (benchmark::kMillisecond);
        RegisterBenchmark ("saveState/mostAttributes", saveState, widest)->Unit (benchmark::kMillisecond);
        RegisterBenchmark ("saveState/mostBytes", saveState, longest)->Unit (benchmark::kMillisecond);
        RegisterBenchmark ("loadUserPresets/1000ordinary", ordinaryPresets)->Unit (benchmark::kMillisecond);
        RegisterBenchmark ("loadUserPresets/1000largest", largestPresets)->Unit (benchmark::kMillisecond);
    });
}
