#include "JsonReader.h"
#include "Utf8Text.h"
#include "VarShape.h"

#include <gtest/gtest.h>

#include <functional>

namespace morvint::test
{

namespace
{

juce::String nested (const char* open, const char* inner, const char* close, int depth)
{
    return juce::String::repeatedString (open, depth) + inner + juce::String::repeatedString (close, depth);
}
} // namespace

// Shallow texts, valid, invalid and odd: the reader gives exactly what JUCE's
// own parser gives, down to integer widths, double bits and property order.
TEST (JsonReader, ReadsEveryShallowTextAsJucesParserDoes)
{
    const char* texts[] = {
        // valid
        "{}",
        "[]",
        " \t\r\n{ } ",
        "[[], {}, [[]]]",
        R"({"name": "Dawn", "category": "Raga", "tags": ["a", 5, "b"], "params": {"tarab": true, "glide": "200", "sa": 7, "a4": 415.5}})",
        R"([null, true, false, "", "x"])",
        R"([0, -0, 7, -7, 00012, 2147483647, 2147483648, -2147483647, -2147483648, 12345678901234, -12345678901234])",
        R"([99999999999999999999, -99999999999999999999, 9223372036854775808])",
        R"([1.5, -1.5e3, 1E2, 0.1e-2, 1., 2.5E+3, -0.0, 1e400, 1e-400])",
        R"(["q\"q", "b\\b", "s\/s", "\a\b\f\n\r\t", "\q\z", "\u00e9\u20AC", "\ud83c\udfb5"])",
        "[\"Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5\"]",
        R"(['single', 'it"s', 'a\'b'])",
        R"({"a": 1, "b": [1, {"c": {"d": []}}], "a": 2})",
        R"({"name": "[{<\"quoted\">}]", "description": "{[\"x\"]}"})",
        // quirks JUCE accepts
        "[1, 2,]",
        R"({"a": 1,})",
        "[1] trailing text [[[",
        R"({"a": 1} })",
        R"([-"])",
        R"([- 5])",
        R"([-x, 1])",
        R"([-.5])",
        R"([-e5])",
        R"([-"1.5"])",
        R"([-'])",
        "[-\n\"]",
        R"({"a":-"})",
        "[1\t,\n2\r]",
        // nothing at all: parsed, as void
        "",
        "   ",
        // invalid
        "5",
        R"("text")",
        "true",
        "null",
        "[",
        "{",
        "[1",
        "[1,",
        R"({"a")",
        R"({"a":)",
        R"({"a":1)",
        "]",
        "}",
        "[1 2]",
        "[,1]",
        "[,]",
        R"({"a" 1})",
        R"({'a': 1})",
        R"({"": 1})",
        "{a: 1}",
        R"({"a": 1,, "b": 2})",
        "[tru]",
        "[nul]",
        "[fals]",
        "[True]",
        "[.5]",
        "[+1]",
        "[1x]",
        "[0x10]",
        "[-]",
        "[--1]",
        "[-'x']",
        R"(["unterminated)",
        R"(['unterminated)",
        R"(["\u12G4"])",
        R"(["\u00"])",
        R"(["\u0000"])",
        R"(["a\)",
        "[\"\x80\"]",
        "[\xc3]",
        "[\"\xc3\"]",
        "[1, \x80]",
        "{\"\x80\": 1}",
        R"([1} )",
        R"({"a": 1])",
        "[{]}",
    };

    for (const auto* t : texts)
    {
        const auto text = utf8 (t);
        juce::var mine;
        const auto outcome = readJson (text, mine);
        juce::var theirs;
        const bool theyParsed = juce::JSON::parse (text, theirs).wasOk();

        EXPECT_EQ (outcome == JsonOutcome::parsed, theyParsed) << t;
        EXPECT_EQ (varShape (readJson (text)), varShape (juce::JSON::parse (text))) << t;
        if (theyParsed)
            EXPECT_EQ (varShape (mine), varShape (theirs)) << t;
    }
}

// Up to the bound the reader agrees with JUCE; one container more and it
// refuses the text, wherever the deep part stands.
TEST (JsonReader, RefusesMoreContainersThanTheBound)
{
    struct Shape
    {
        const char* open;
        const char* close;
        int containersPerLevel;
    };
    for (const auto& shape : { Shape { "[", "]", 1 }, Shape { "{\"a\":", "}", 1 }, Shape { "[{\"k\":", "}]", 2 } })
    {
        const int levels = maxJsonDepth / shape.containersPerLevel;
        const auto atBound = nested (shape.open, "1", shape.close, levels);
        juce::var result;
        EXPECT_EQ (readJson (atBound, result), JsonOutcome::parsed) << shape.open;
        EXPECT_EQ (varShape (result), varShape (juce::JSON::parse (atBound))) << shape.open;

        const auto beyond = nested (shape.open, "1", shape.close, levels + 1);
        EXPECT_EQ (readJson (beyond, result), JsonOutcome::tooDeep) << shape.open;
        EXPECT_TRUE (result.isVoid());
        EXPECT_TRUE (readJson (beyond).isVoid());
    }

    // Deep after a long valid stretch, and within a string the brackets are
    // text however many there are.
    juce::var result;
    EXPECT_EQ (readJson (R"({"ok": [1, 2, {"x": "y"}], "deep": )" + nested ("[", "", "]", maxJsonDepth) + "}", result),
               JsonOutcome::tooDeep);
    const auto inString = R"({"name": ")" + juce::String::repeatedString ("[{", 5000) + R"("})";
    EXPECT_EQ (readJson (inString, result), JsonOutcome::parsed);
    EXPECT_EQ (result["name"].toString().length(), 10000);
}

// Object members count across the whole text, however they are spread over
// objects: up to the bound the reader agrees with JUCE, one more and the
// text is refused. Array elements and repeated names cost nothing extra.
TEST (JsonReader, RefusesMoreObjectMembersThanTheBound)
{
    const auto members = [] (int n, int start = 0) {
        juce::StringArray list;
        for (int i = start; i < start + n; ++i)
            list.add ("\"k" + juce::String (i) + "\": " + juce::String (i));
        return list.joinIntoString (", ");
    };
    struct Shape
    {
        const char* name;
        std::function<juce::String (int members)> text;
    };
    const Shape shapes[] {
        { "one object", [&] (int n) { return "{" + members (n) + "}"; } },
        { "nested objects",
          [&] (int n) { return "{\"a\": {" + members (n / 2 - 1) + "}, " + members (n - n / 2, n) + "}"; } },
        { "objects in an array",
          [&] (int n) {
              juce::StringArray objects;
              for (int i = 0; i < n; ++i)
                  objects.add ("{\"k\": 1}");
              return "[" + objects.joinIntoString (", ") + "]";
          } },
        { "one name repeated",
          [] (int n) { return "{" + juce::String::repeatedString ("\"k\": 1, ", n - 1) + "\"k\": 2}"; } },
    };

    for (const auto& shape : shapes)
    {
        const auto atBound = shape.text (maxJsonMembers);
        juce::var result;
        EXPECT_EQ (readJson (atBound, result), JsonOutcome::parsed) << shape.name;
        EXPECT_EQ (varShape (result), varShape (juce::JSON::parse (atBound))) << shape.name;

        EXPECT_EQ (readJson (shape.text (maxJsonMembers + 1), result), JsonOutcome::tooWide) << shape.name;
        EXPECT_TRUE (result.isVoid()) << shape.name;
    }

    juce::var result;
    EXPECT_EQ (readJson ("[" + juce::String::repeatedString ("1, ", 100000) + "1]", result), JsonOutcome::parsed);
    EXPECT_EQ (result.size(), 100001);
}

// After a '-' JUCE's parser takes the next character as a digit even when it
// is the end of the text, and reads on beyond it; the reader stops there, and
// such a text is invalid.
TEST (JsonReader, StopsAtTheEndOfTheTextAfterAMinus)
{
    for (const char* text : { "[-", "[1, -", "{\"a\": -  \n", "[[- " })
    {
        juce::var result;
        EXPECT_EQ (readJson (juce::String (text), result), JsonOutcome::invalid) << text;
        EXPECT_TRUE (result.isVoid()) << text;
    }
}

} // namespace morvint::test
