#include "PresetLibrary.h"
#include "SmallStack.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

namespace morvint::test
{

namespace
{
// Just under the largest preset file the library reads.
constexpr int targetBytes = static_cast<int> (maxPresetFileBytes) - 16;

// prefix, then unit repeated until the text is about a megabyte, then suffix.
juce::String fill (const juce::String& prefix, const juce::String& unit, const juce::String& suffix = {})
{
    const auto room =
        targetBytes - static_cast<int> (prefix.getNumBytesAsUTF8()) - static_cast<int> (suffix.getNumBytesAsUTF8());
    return prefix + juce::String::repeatedString (unit, room / static_cast<int> (unit.getNumBytesAsUTF8())) + suffix;
}

struct DeepText
{
    const char* name;
    juce::String text;
};

void PrintTo (const DeepText& text, std::ostream* out)
{
    *out << text.name;
}

std::vector<DeepText> deepTexts()
{
    const juce::String evil = R"({"name":"Evil","category":"Classic","a":)";
    return {
        // JUCE reads the character after a '-' as a digit, so the quote
        // opens no string for it.
        { "MinusQuote", fill (evil + R"([-", )", "[") },
        { "MinusSingleQuote", fill (evil + R"([-', )", "[") },
        { "MinusSpaceQuote", fill (evil + "[- \n\", ", "[") },
        // Strings that a reader of the text could think still open.
        { "EscapedQuote", fill (R"({"name":"Evil","category":"Classic","d":"\"", "a":)", "[") },
        { "EscapedBackslash", fill (evil + R"(["\\", )", "[") },
        { "QuoteInSingleQuotes", fill (evil + R"(['"', )", "[") },
        { "Unterminated", fill (evil + R"("[)", "[") },
        // Plain nesting in all its forms, closed or not.
        { "Arrays", fill (evil, "[") },
        { "ClosedArrays", evil + juce::String::repeatedString ("[", targetBytes / 2 - 50)
                              + juce::String::repeatedString ("]", targetBytes / 2 - 50) + "}" },
        { "Objects", fill (evil, R"({"a":)") },
        { "Mixed", fill (evil, R"([{"a":)") },
        { "Spaced", fill (evil, "[ \n\t") },
        { "Root", fill ({}, "[") },
    };
}

// Presets that must load beside the deep file: texts full of the
// characters that nest or quote, and nesting well inside the bound.
const std::vector<std::pair<const char*, juce::String>> goodFiles {
    { "plain.esrajpreset", R"({"name": "Plain", "category": "Classic", "params": {"glide": 200}})" },
    { "marks.esrajpreset", R"({"name": "[Dawn] {\"Raga\"} <1>", "category": "Raga", "tags": ["[", "{", "'"],
              "description": "-\" [[[{{{ 'x' <tag attr=\"v\"> ]]] \\", "params": {"thaat": 1}})" },
    { "single.esrajpreset",
      R"({"name": 'Single "quoted"', "category": "Room", "description": '-" [[[', "params": {"reverb": -"}})" },
    { "nested.esrajpreset", R"({"name": "Nested", "category": "Character", "extra": )"
                                + juce::String::repeatedString ("[", 60) + juce::String::repeatedString ("]", 60)
                                + "}" },
};

class DeepPresetFile : public ::testing::TestWithParam<DeepText>
{
protected:
    void SetUp() override { ASSERT_TRUE (root.getChildFile ("Presets").createDirectory()); }

    void write (const char* name, const juce::String& text)
    {
        ASSERT_TRUE (root.getChildFile ("Presets").getChildFile (name).replaceWithData (text.toRawUTF8(),
                                                                                        text.getNumBytesAsUTF8()));
    }

    TempFolder temp;
    const juce::File& root = temp.folder;
};
} // namespace

// A deep file is skipped on a host's smallest thread stack, and the presets
// beside it load as usual.
TEST_P (DeepPresetFile, IsSkippedWhileTheOthersLoad)
{
    ASSERT_LE (GetParam().text.getNumBytesAsUTF8(), static_cast<size_t> (targetBytes));
    write ("deep.esrajpreset", GetParam().text);
    for (const auto& [name, text] : goodFiles)
        write (name, text);

    std::vector<morvint::Preset> loaded;
    ASSERT_TRUE (morvint::test::runOnSmallStack ([&] {
        PresetLibrary library (root);
        library.loadUser();
        loaded = library.user;
    }));

    std::vector<juce::String> names;
    for (const auto& p : loaded)
        names.push_back (p.name);
    const std::vector<juce::String> expected { "[Dawn] {\"Raga\"} <1>", "Nested", "Plain", "Single \"quoted\"" };
    ASSERT_EQ (names, expected);

    EXPECT_EQ (loaded[0].description, "-\" [[[{{{ 'x' <tag attr=\"v\"> ]]] \\");
    EXPECT_EQ (loaded[0].tags, juce::StringArray ({ "[", "{", "'" }));
    EXPECT_EQ (loaded[2].params.at ("glide"), 200.0f);
    EXPECT_EQ (loaded[3].params.at ("reverb"), 14.0f) << "a '-' takes the quote after it as a digit";
}

INSTANTIATE_TEST_SUITE_P (Texts, DeepPresetFile, ::testing::ValuesIn (deepTexts()),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace morvint::test
