/*
 * Checks how one preset record is read from a JSON value: which name and category values keep a
 * record, how the name is trimmed and bounded in UTF-8 bytes, how description, tags and params are
 * filtered, and that the factory library gives the fourteen presets in file order. Most tests run
 * tables of JSON text through fromJson, which parses the text and hands the result to
 * Preset::fromVar. A record that is kept must carry every expected field. One that is dropped must
 * come back as an empty optional.
 */
#include "Preset.h"
#include "PresetLibrary.h"
#include "Utf8Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <limits>
#include <string>
#include <vector>

namespace morvint::test
{

namespace
{

// Hosts usually run with a UTF-8 locale, where the C library folds far
// more than A-Z; run the case under one so that such folding shows.
struct ScopedUtf8Locale
{
    // The locale name is copied into a std::string before switching, because the pointer setlocale
    // returns may be overwritten by the next setlocale call.
    ScopedUtf8Locale() : previous (std::setlocale (LC_ALL, nullptr)) { std::setlocale (LC_ALL, "C.UTF-8"); }
    // Restores the saved locale, so later tests run under whatever locale was in force before this
    // one.
    ~ScopedUtf8Locale() { std::setlocale (LC_ALL, previous.c_str()); }
    std::string previous;
};

// Parses with EXPECT rather than ASSERT, so text that fails to parse is reported with its JSON and
// still goes to fromVar as a void var.
std::optional<Preset> fromJson (const char* json)
{
    const auto parsed = juce::JSON::parse (utf8 (json));
    EXPECT_FALSE (parsed.isVoid()) << json;
    return Preset::fromVar (parsed);
}
} // namespace

// Name and category decide whether a record exists at all.
TEST (PresetFromVar, NameAndCategory)
{
    // Held for the whole test, so the category checks below run where the C library would also
    // fold letters beyond A-Z.
    const ScopedUtf8Locale locale;

    struct Case
    {
        const char* json;
        bool kept;
        const char* name;
        PresetCategory category;
    };

    // Category matching ignores case only for A-Z and is otherwise exact: surrounding spaces, a
    // plural, a number or a missing key each drop the record. The name is trimmed of spaces, tabs
    // and newlines. A number becomes its text. Non-ASCII bytes are kept as they are. An empty or
    // all-space name drops the record.
    const Case cases[] = {
        { R"({"name": "Dawn", "category": "raga"})", true, "Dawn", PresetCategory::Raga },
        { R"({"name": "Dawn", "category": "RAGA"})", true, "Dawn", PresetCategory::Raga },
        { R"({"name": "Dawn", "category": "Raga"})", true, "Dawn", PresetCategory::Raga },
        { R"({"name": "Dawn", "category": "cLaSsIc"})", true, "Dawn", PresetCategory::Classic },
        { R"({"name": "Dawn", "category": "Character"})", true, "Dawn", PresetCategory::Character },
        { R"({"name": "Dawn", "category": "ROOM"})", true, "Dawn", PresetCategory::Room },
        { R"({"name": "Dawn", "category": " Raga"})", false, "", {} },
        { R"({"name": "Dawn", "category": "Raga "})", false, "", {} },
        { R"({"name": "Dawn", "category": "Ragas"})", false, "", {} },
        { R"({"name": "Dawn", "category": 2})", false, "", {} },
        { R"({"name": "Dawn"})", false, "", {} },
        // only A-Z fold: a dotted capital I is not an ASCII I
        { "{\"name\": \"Dawn\", \"category\": \"CLASS\xC4\xB0"
          "C\"}",
          false,
          "",
          {} },
        { R"({"name": "  Dawn  ", "category": "Room"})", true, "Dawn", PresetCategory::Room },
        { R"({"name": "\t Dawn Raga \n", "category": "Room"})", true, "Dawn Raga", PresetCategory::Room },
        { R"({"name": 5, "category": "Room"})", true, "5", PresetCategory::Room },
        { R"({"name": "", "category": "Room"})", false, "", {} },
        { R"({"name": "   ", "category": "Room"})", false, "", {} },
        { R"({"category": "Room"})", false, "", {} },
        { "{\"name\": \"\xC3\x89t\xC3\xA9\", \"category\": \"Room\"}", true, "\xC3\x89t\xC3\xA9",
          PresetCategory::Room },
    };

    for (const auto& c : cases)
    {
        const auto p = fromJson (c.json);
        // ASSERT stops the loop on a mismatch, before p is dereferenced when no record came back.
        ASSERT_EQ (p.has_value(), c.kept) << c.json;

        if (! c.kept)
            continue;

        EXPECT_EQ (p->name, utf8 (c.name)) << c.json;
        EXPECT_EQ (p->category, c.category) << c.json;
        EXPECT_FALSE (p->isUser);
        // The key is "factory/" plus the trimmed name. For example, "  Dawn  " gives
        // "factory/Dawn".
        EXPECT_EQ (p->key(), "factory/" + utf8 (c.name));
    }
}

// A name is kept up to the longest a name may be, in UTF-8 bytes after
// trimming; a longer one drops the record.
TEST (PresetFromVar, NameLengthIsBounded)
{
    // Builds the object directly instead of writing JSON, so a two-million-character name needs no
    // escaping or parsing; the var takes over the reference-counted object.
    const auto withName = [] (const juce::String& name) {
        auto* object = new juce::DynamicObject();
        object->setProperty ("name", name);
        object->setProperty ("category", "Room");
        return Preset::fromVar (juce::var (object));
    };
    // Exactly maxPresetNameBytes one-byte characters, the longest name that is kept.
    const auto ascii = juce::String::repeatedString ("n", maxPresetNameBytes);
    // maxPresetNameBytes / 2 repeats of a two-byte sequence: the same limit counted in bytes, with
    // half as many characters.
    const auto twoByteLetters = juce::String::repeatedString (utf8 ("\xC3\xA9"), maxPresetNameBytes / 2);

    ASSERT_TRUE (withName (ascii).has_value());
    EXPECT_EQ (withName (ascii)->key(), "factory/" + ascii);
    // "factory/" adds eight bytes, so this requires maxPresetKeyBytes to equal maxPresetNameBytes
    // plus eight.
    EXPECT_EQ (static_cast<int> (withName (ascii)->key().getNumBytesAsUTF8()), maxPresetKeyBytes);
    EXPECT_TRUE (withName (twoByteLetters).has_value());
    // The padding makes the raw string longer than the limit; it is still kept, because the length
    // is measured on the trimmed name.
    EXPECT_TRUE (withName ("  " + ascii + " \n").has_value()) << "measured after trimming";
    // One byte over the limit drops the record.
    EXPECT_FALSE (withName (ascii + "n").has_value());
    // One more two-byte sequence puts the name two bytes over the limit.
    EXPECT_FALSE (withName (twoByteLetters + utf8 ("\xC3\xA9")).has_value());
    EXPECT_FALSE (withName (juce::String::repeatedString ("n", 2000000)).has_value());
}

// An array, a string, an integer, a double and a void var at the root are each rejected.
TEST (PresetFromVar, RootMustBeAnObject)
{
    juce::Array<juce::var> list;
    list.add (juce::JSON::parse (R"({"name": "Dawn", "category": "Raga"})"));

    EXPECT_FALSE (Preset::fromVar (juce::var (list)).has_value());
    EXPECT_FALSE (Preset::fromVar (juce::var ("Dawn")).has_value());
    EXPECT_FALSE (Preset::fromVar (juce::var (5)).has_value());
    EXPECT_FALSE (Preset::fromVar (juce::var (2.5)).has_value());
    EXPECT_FALSE (Preset::fromVar (juce::var()).has_value());
    // The same object taken out of the array is accepted, so the rejections above come from the
    // root's type alone.
    EXPECT_TRUE (Preset::fromVar (list[0]).has_value());
}

TEST (PresetFromVar, DescriptionAndTags)
{
    struct Case
    {
        const char* json;
        const char* description;
        std::vector<const char*> tags;
    };

    // The description is kept verbatim, spaces included, unlike the name. A tags value that is not
    // an array gives no tags. Inside an array, every element that is not a string is skipped.
    // Strings are kept untrimmed, the empty one too.
    const Case cases[] = {
        { R"({"name": "A", "category": "Room"})", "", {} },
        { R"({"name": "A", "category": "Room", "description": "  as written "})", "  as written ", {} },
        { R"({"name": "A", "category": "Room", "tags": ["a", 5, "b"]})", "", { "a", "b" } },
        { R"({"name": "A", "category": "Room", "tags": "a"})", "", {} },
        { R"({"name": "A", "category": "Room", "tags": [null, true, [], {}, 1.5, "c"]})", "", { "c" } },
        { R"({"name": "A", "category": "Room", "tags": ["z", " y ", ""]})", "", { "z", " y ", "" } },
    };

    for (const auto& c : cases)
    {
        const auto p = fromJson (c.json);
        ASSERT_TRUE (p.has_value()) << c.json;
        EXPECT_EQ (p->description, juce::String (c.description)) << c.json;

        juce::StringArray expected;
        for (auto* t : c.tags)
            expected.add (t);

        EXPECT_EQ (p->tags, expected) << c.json;
    }
}

// Only the first 64 string tags are kept, in file order; elements that are
// not strings take no place among them.
TEST (PresetFromVar, KeepsTheFirst64Tags)
{
    // One count at the limit, one just above it and one far above it.
    for (int count : { 64, 65, 4000 })
    {
        juce::StringArray written, expected;
        for (int i = 0; i < count; ++i)
            written.add ("\"t" + juce::String (i) + "\"");
        for (int i = 0; i < std::min (count, 64); ++i)
            expected.add ("t" + juce::String (i));

        // The leading 5 is not a string and takes no place, so the first 64 strings t0 to t63 are
        // still all kept.
        const auto json = R"({"name": "A", "category": "Room", "tags": [5, )" + written.joinIntoString (", ") + "]}";
        const auto p = fromJson (json.toRawUTF8());
        ASSERT_TRUE (p.has_value()) << count;
        EXPECT_EQ (p->tags, expected) << count;
    }
}

TEST (PresetFromVar, ParamsTakeNumbersAndBooleansOnly)
{
    using Map = std::map<std::string, float>;

    struct Case
    {
        const char* params;
        Map expected;
    };

    // Booleans become 1 and 0 and numbers become floats. Strings, null, arrays and objects are
    // left out, and so is a params value that is not an object. For example, 1e10 is kept as
    // 1.0e10f.
    const Case cases[] = {
        { R"({"glide": "200"})", {} },
        { R"({"tarab": true, "chiff": false})", { { "tarab", 1.0f }, { "chiff", 0.0f } } },
        { R"({"thaat": 8})", { { "thaat", 8.0f } } },
        { R"({"tone": -0.6, "a4": 440.5})", { { "tone", -0.6f }, { "a4", 440.5f } } },
        { R"({"big": 10000000000})", { { "big", 1.0e10f } } },
        // beyond a double: infinity to JUCE, left out; beyond a float only:
        // the largest float, which applying clamps to the range
        { R"({"glide": 1e999, "tone": -1e999, "tarab": 0.5})", { { "tarab", 0.5f } } },
        { R"({"glide": 1e300, "tone": -1e300})",
          { { "glide", std::numeric_limits<float>::max() }, { "tone", -std::numeric_limits<float>::max() } } },
        { R"({"a": null, "b": [1], "c": {"d": 1}, "e": "1"})", {} },
        // an ID no parameter has stays; IDs are case-sensitive
        { R"({"nonsense": 3, "Glide": 1, "glide": 2})",
          { { "nonsense", 3.0f }, { "Glide", 1.0f }, { "glide", 2.0f } } },
        // the later of two equal names wins
        { R"({"glide": 1, "glide": 2})", { { "glide", 2.0f } } },
        { R"([1, 2])", {} },
        { R"("glide")", {} },
    };

    for (const auto& c : cases)
    {
        // Each params text is spliced into an otherwise fixed valid record, so only params decides
        // what differs between cases.
        const auto json = juce::String (R"({"name": "A", "category": "Room", "params": )") + c.params + "}";
        const auto p = Preset::fromVar (juce::JSON::parse (json));
        ASSERT_TRUE (p.has_value()) << json;
        EXPECT_EQ (p->params, c.expected) << json;
    }

    // A record with no params key still loads, with an empty map.
    const auto missing = fromJson (R"({"name": "A", "category": "Room"})");
    ASSERT_TRUE (missing.has_value());
    EXPECT_TRUE (missing->params.empty());
}

// The fourteen factory presets as the embedded text lists them.
TEST (PresetFactory, EmbeddedTextGivesTheFourteenPresetsInFileOrder)
{
    // One row per factory preset, giving the fields the embedded text should yield.
    struct Expected
    {
        const char* name;
        PresetCategory category;
        const char* description;
        std::map<std::string, float> params;
    };

    // Listed in the order the embedded text gives them, since the loop below compares by index.
    const Expected table[] = {
        { "Concert",
          PresetCategory::Classic,
          "An esraj in D (main string G3, Sa string D3), every fret playable, the tarabs tuned to Bilawal. Mod wheel adds vibrato.",
          {} },
        { "Mod Wheel Bow",
          PresetCategory::Classic,
          "The mod wheel is the bow: push it to bow louder, pull it back to fade. Velocity only for the first bite.",
          { { "breath", 1.0f } } },
        { "Expression Bow", PresetCategory::Classic, "An expression pedal (CC11) is the bow.", { { "breath", 3.0f } } },
        { "Yaman",
          PresetCategory::Raga,
          "Kalyan thaat (tivra Ma): melody and tarabs. Other notes snap to the raga.",
          { { "thaat", 1.0f }, { "glide", 200.0f } } },
        { "Bhairavi",
          PresetCategory::Raga,
          "Bhairavi thaat (all komal): melody and tarabs, long meend.",
          { { "thaat", 8.0f }, { "glide", 220.0f } } },
        { "Kafi",
          PresetCategory::Raga,
          "Kafi thaat (komal Ga and Ni): melody and tarabs.",
          { { "thaat", 6.0f }, { "glide", 180.0f } } },
        { "Bhairav",
          PresetCategory::Raga,
          "Bhairav thaat (komal Re and Dha): melody and tarabs, a morning colour.",
          { { "thaat", 3.0f }, { "glide", 200.0f } } },
        { "Halo",
          PresetCategory::Character,
          "The tarabs turned right up: every note leaves a ringing halo.",
          { { "tarab", 1.0f }, { "reverb", 0.3f } } },
        { "Dry Strings",
          PresetCategory::Character,
          "No tarabs: just the bowed string and its skin.",
          { { "tarab", 0.0f } } },
        { "Silken",
          PresetCategory::Character,
          "A light bow and little rosin: soft, airy, close to the voice.",
          { { "tone", -0.6f }, { "air", 0.25f }, { "chiff", 0.05f } } },
        { "Pressed",
          PresetCategory::Character,
          "A heavy bow: nasal, edgy and loud, with a strong bite.",
          { { "tone", 0.6f }, { "air", 0.6f }, { "chiff", 0.5f } } },
        { "Low Esraj",
          PresetCategory::Classic,
          "A fourth lower (Sa A3): darker and calmer.",
          { { "size", 1.0f }, { "reverb", 0.3f } } },
        { "Close and Dry", PresetCategory::Room, "No room at all, for your own reverb.", { { "reverb", 0.0f } } },
        { "Concert Hall", PresetCategory::Room, "A long, open space.", { { "reverb", 0.45f }, { "room", 0.9f } } },
    };

    // The folder path does not exist, so nothing on disk adds to what loadFactory reads.
    morvint::PresetLibrary library (juce::File ("/nonexistent/esraj-presets"));
    library.loadFactory();

    // ASSERT before indexing, so a short list cannot be read past its end.
    ASSERT_EQ (library.factory.size(), std::size (table));

    for (size_t i = 0; i < std::size (table); ++i)
    {
        const auto& got = library.factory[i];
        const auto& want = table[i];
        // Labels each failure with the preset's name.
        SCOPED_TRACE (want.name);

        EXPECT_EQ (got.name, juce::String (want.name));
        EXPECT_EQ (got.category, want.category);
        EXPECT_EQ (got.description, juce::String (want.description));
        EXPECT_EQ (got.params, want.params);
        // Factory presets carry no tags, and none is marked as a user preset.
        EXPECT_TRUE (got.tags.isEmpty());
        EXPECT_FALSE (got.isUser);
    }

    // Loading again replaces rather than appends.
    library.loadFactory();
    // A second load leaves exactly the same count, so it does not append to the first.
    EXPECT_EQ (library.factory.size(), std::size (table));
}

} // namespace morvint::test
