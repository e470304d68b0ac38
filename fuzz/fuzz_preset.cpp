// A user preset file with arbitrary content. It is parsed directly
// (JSON::parse, then Preset::fromVar) and loaded the way the instrument loads
// it: written as a ".esrajpreset" file into a "Presets" folder and read by
// PresetLibrary::loadUser. Both ways must agree, a loaded record must be well
// formed, and applying it must leave every parameter finite and in range.

#include "FuzzSupport.h"
#include "PresetLibrary.h"

#include <algorithm>

using namespace morvint;
using namespace morvint::fuzz;

namespace
{
// One folder per process, reused for every input.
juce::File* folder = nullptr;
MorvintEsrajProcessor* processor = nullptr;

void removeFolder()
{
    if (folder != nullptr)
        folder->deleteRecursively();
}

// JUCE's JSON parser recurses once per nesting level and the library guards
// against deep text before parsing; the direct parse here only runs on text
// that cannot nest deeper than the library allows.
bool shallow (const uint8_t* data, size_t size)
{
    return std::count_if (data, data + size, [] (uint8_t c) { return c == '[' || c == '{'; }) <= 64;
}

void checkRecord (const Preset& p)
{
    require (p.name.isNotEmpty() && p.name == p.name.trim(), "name trimmed and not empty", p.name);
    const auto category = (int) p.category;
    require (category >= 0 && category <= 3, "category", juce::String (category));
}

// The text form of a JSON object holds its address, which differs between
// two parses; such a name or description is compared only for presence.
bool same (const Preset& a, const Preset& b, const juce::var& parsed)
{
    const auto sameText = [&parsed] (const char* key, const juce::String& x, const juce::String& y)
    { return parsed[key].isObject() ? x.isNotEmpty() == y.isNotEmpty() : x == y; };

    return sameText ("name", a.name, b.name) && a.category == b.category && a.tags == b.tags
        && sameText ("description", a.description, b.description) && a.params == b.params;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    initialiseJuce();
    folder = new juce::File (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .getNonexistentChildFile ("esraj-fuzz-preset", "", false));
    folder->getChildFile ("Presets").createDirectory();
    std::atexit (removeFolder);
    processor = new MorvintEsrajProcessor (juce::File {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    std::optional<Preset> direct;
    juce::var parsed;
    const bool parsedDirectly = shallow (data, size);
    if (parsedDirectly)
    {
        // Decoded as the library decodes a file.
        parsed = juce::JSON::parse (juce::String::createStringFromData (data, (int) size));
        direct = Preset::fromVar (parsed);
        if (direct.has_value())
        {
            checkRecord (*direct);
            require (! direct->isUser, "a parsed record is no user preset yet");
        }
    }

    const auto file = folder->getChildFile ("Presets/input.esrajpreset");
    require (file.replaceWithData (data, size) || size == 0, "writing the preset file");
    if (size == 0)
        file.create();

    PresetLibrary library (*folder);
    library.loadUser();
    require (library.user.size() <= 1, "one file gives at most one preset");

    if (parsedDirectly)
        require (direct.has_value() == ! library.user.empty(), "the file loads exactly when its text parses");

    if (library.user.empty())
        return 0;

    const auto& loaded = library.user.front();
    checkRecord (loaded);
    require (loaded.isUser, "a loaded file is a user preset");
    require (loaded.key() == "user/" + loaded.name, "user preset key", loaded.key());
    if (direct.has_value())
        require (same (*direct, loaded, parsed), "the library reads the file as the parser does", loaded.name);

    auto& p = *processor;
    p.applyPreset (loaded);
    checkParameters (p);
    require (p.getPresetKey() == loaded.key(), "the applied preset is the current one", p.getPresetKey());
    require (! p.presetDirty.load(), "applying a preset leaves it unchanged");
    return 0;
}
