// What the format layers let through of a host's state, handed on as JUCE's
// wrappers would. The input is taken two ways:
// - as a VST3 component state: what screenVst3State returns is read the way
//   JUCE's VST3 client reads it (the trailer's size field, the private tree
//   with JUCE's own value-tree reader, then the processor's block), so that a
//   screen letting through a trailer JUCE misreads shows as a crash, a
//   sanitizer report or a timeout;
// - as a state string or settings value: text that isSoundBase64Block lets
//   through is decoded with JUCE's MemoryBlock::fromBase64Encoding, which
//   must then hold at most the screen's bound;
// - as the Standalone's settings file: one that screenSettingsFile keeps is
//   read by juce::PropertiesFile, and every value parsed as XML, as the app
//   does with its audio setup and with every value when it saves.
// The states run on a thread with a host's smallest stack, the settings file
// on the fuzzer's own thread, as the app's message thread with megabytes.

#include "FuzzSupport.h"
#include "HostStateScreen.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdlib>
#include <cstring>

using namespace morvint;
using namespace morvint::fuzz;

namespace
{
MorvintEsrajProcessor* processor = nullptr;

// JUCE's client: the trailer it writes ends in this text, after the tree's
// int64 size, and an int64 0 stands before the tree.
void readAsJuceVst3Client (const juce::MemoryBlock& state)
{
    const auto* bytes = static_cast<const char*> (state.getData());
    auto size = static_cast<juce::uint64> (state.getSize());
    constexpr juce::uint64 magicBytes = 15;

    if (size >= magicBytes + 8 && std::memcmp (bytes + size - magicBytes, "JUCEPrivateData", magicBytes) == 0)
    {
        const auto treeBytes =
            static_cast<juce::uint64> (juce::ByteOrder::littleEndianInt64 (bytes + size - magicBytes - 8));
        require (treeBytes + magicBytes + 16 <= size, "the trailer lies within the state",
                 juce::String (static_cast<juce::int64> (treeBytes)) + " of "
                     + juce::String (static_cast<juce::int64> (size)));
        size -= treeBytes + magicBytes + 8;
        if (treeBytes > 0)
        {
            const auto tree = juce::ValueTree::readFromData (bytes + size, static_cast<size_t> (treeBytes));
            require (tree.getNumChildren() == 0 && tree.getNumProperties() <= 1, "only JUCE's own tree is read");
        }
        size -= 8;
    }
    if (size > 0)
        processor->setStateInformation (bytes, static_cast<int> (size));
    checkParameters (*processor);
}

void screenAndHandOn (const uint8_t* data, size_t size)
{
    if (const auto screened = screenVst3State (data, size))
        readAsJuceVst3Client (*screened);

    const auto* text = reinterpret_cast<const char*> (data);
    if (isSoundBase64Block (text, size))
    {
        // As JUCE's LV2 client makes the text of the host's bytes.
        juce::MemoryBlock decoded;
        decoded.fromBase64Encoding (juce::String (text, size));
        require (decoded.getSize() <= maxHostStateBytes, "a sound block decodes within the bound",
                 juce::String (static_cast<juce::int64> (decoded.getSize())));
    }
}
// A folder of this process's own, emptied after every input.
juce::File settingsFolder;

void readAsStandaloneSettings (const uint8_t* data, size_t size)
{
    const auto file = settingsFolder.getChildFile ("Brevalune Esraj.settings");
    require (file.replaceWithData (data, size) || size == 0, "writing the settings file");
    if (screenSettingsFile (file) == SettingsFileScreen::kept)
    {
        juce::PropertiesFile::Options options;
        options.millisecondsBeforeSaving = -1;
        juce::PropertiesFile settings (file, options);
        const auto& values = settings.getAllProperties();
        require (values.size() <= maxSettingsValues, "a kept file holds no more values than the bound",
                 juce::String (values.size()));
        for (const auto& value : values.getAllValues())
            juce::ignoreUnused (juce::parseXML (value));
    }
    settingsFolder.deleteRecursively();
    settingsFolder.createDirectory();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    initialiseJuce();
    processor = new MorvintEsrajProcessor (juce::File {});
    settingsFolder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("esraj-fuzz-settings-" + juce::Uuid().toString());
    settingsFolder.createDirectory();
    std::atexit ([] { settingsFolder.deleteRecursively(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    runOnHostStack ([=] { screenAndHandOn (data, size); });
    readAsStandaloneSettings (data, size);
    return 0;
}
