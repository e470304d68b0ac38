// A user preset file with arbitrary content. It is read directly (readJson,
// then Preset::fromVar) and loaded the way the instrument loads it: written
// as a ".esrajpreset" file into a "Presets" folder and read by
// PresetLibrary::loadUser. Both ways must agree, a loaded record must be well
// formed, and applying it must leave every parameter finite and in range.
// Wherever readJson does not refuse the text as too deep or too wide, it
// must give what JUCE's recursive JSON::parse gives. Each input runs on a
// thread with a host's smallest stack, so that text nesting too deep for it
// crashes.

#include "FuzzSupport.h"
#include "JsonReader.h"
#include "PresetLibrary.h"
#include "VarShape.h"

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

// After a '-' followed by nothing but white space, JUCE's parser reads on
// beyond the end of the text; readJson stops there.
bool juceReadsPastTheEnd (const juce::String& text)
{
    return text.trimEnd().endsWithChar ('-');
}

void checkRecord (const Preset& p)
{
    require (p.name.isNotEmpty() && p.name == p.name.trim(), "name trimmed and not empty", p.name);
    require (p.name.getNumBytesAsUTF8() <= static_cast<size_t> (maxPresetNameBytes), "name within its bound",
             juce::String (static_cast<juce::int64> (p.name.getNumBytesAsUTF8())));
    for (const auto& [id, value] : p.params)
        require (std::isfinite (value), "parameter values finite", juce::String (id));
    const auto category = static_cast<int> (p.category);
    require (category >= 0 && category <= 3, "category", juce::String (category));
}

// The text form of a JSON object holds its address, which differs between
// two parses; such a name or description is compared only for presence.
bool same (const Preset& a, const Preset& b, const juce::var& parsed)
{
    const auto sameText = [&parsed] (const char* key, const juce::String& x, const juce::String& y) {
        return parsed[key].isObject() ? x.isNotEmpty() == y.isNotEmpty() : x == y;
    };

    return sameText ("name", a.name, b.name) && a.category == b.category && a.tags == b.tags
           && sameText ("description", a.description, b.description) && a.params == b.params;
}
void loadAndCheck (const uint8_t* data, size_t size)
{
    // Decoded as the library decodes a file.
    const auto text = juce::String::createStringFromData (data, static_cast<int> (size));
    juce::var parsed;
    const auto outcome = readJson (text, parsed);

    if (outcome != JsonOutcome::tooDeep && outcome != JsonOutcome::tooWide && ! juceReadsPastTheEnd (text))
    {
        const auto mine = test::varShape (parsed);
        const auto theirs = test::varShape (juce::JSON::parse (text));
        if (mine != theirs)
            fail ("readJson parses as JSON::parse does",
                  "\nreadJson:   " + juce::String (mine).substring (0, 2000)
                      + "\nJSON::parse: " + juce::String (theirs).substring (0, 2000));
    }

    const auto direct = Preset::fromVar (parsed);
    if (direct.has_value())
    {
        checkRecord (*direct);
        require (! direct->isUser, "a parsed record is no user preset yet");
    }

    const auto file = folder->getChildFile ("Presets/input.esrajpreset");
    require (file.replaceWithData (data, size) || size == 0, "writing the preset file");
    if (size == 0)
        file.create();

    PresetLibrary library (*folder);
    library.loadUser();
    require (library.user.size() <= 1, "one file gives at most one preset");

    const bool readable = static_cast<juce::int64> (size) <= maxPresetFileBytes;
    require (direct.has_value() == ! library.user.empty() || ! readable, "the file loads exactly when its text parses");

    if (library.user.empty())
        return;

    const auto& loaded = library.user.front();
    checkRecord (loaded);
    require (loaded.isUser, "a loaded file is a user preset");
    require (loaded.key() == "user/" + loaded.name, "user preset key", loaded.key());
    require (same (*direct, loaded, parsed), "the library reads the file as the parser does", loaded.name);

    auto& p = *processor;
    p.applyPreset (loaded);
    checkParameters (p);
    require (p.getPresetKey() == loaded.key(), "the applied preset is the current one", p.getPresetKey());
    require (! p.presetDirty.load(), "applying a preset leaves it unchanged");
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
    runOnHostStack ([=] { loadAndCheck (data, size); });
    return 0;
}
