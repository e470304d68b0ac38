#include "ProcessorFixture.h"
#include "SmallStack.h"
#include "StateText.h"

namespace morvint::test
{

namespace
{
// Just within the longest state text a restore reads, so that what refuses
// these is the nesting, not their size.
constexpr int targetBytes = maxStateTextBytes - 100;

juce::String repeatTo (const juce::String& unit, int bytes)
{
    return juce::String::repeatedString (unit, bytes / static_cast<int> (unit.getNumBytesAsUTF8()));
}

struct DeepText
{
    const char* name;
    juce::String xml;
};

void PrintTo (const DeepText& text, std::ostream* out)
{
    *out << text.name;
}

std::vector<DeepText> deepTexts()
{
    const juce::String header = R"(<?xml version="1.0" encoding="UTF-8"?> )";
    const juce::String root = header + R"(<MorvintEsraj uiScale="1.5">)";
    const auto half = targetBytes / 2;
    const auto deepEntity = repeatTo ("<a>", targetBytes - 100);

    // Entities that double at every step, ending in an element.
    juce::String laughs = header + R"(<!DOCTYPE MorvintEsraj [<!ENTITY l0 "<a>">)";
    for (int i = 1; i < 40; ++i)
        laughs << "<!ENTITY l" << i << " \"&l" << (i - 1) << ";&l" << (i - 1) << ";\">";
    laughs << R"(]><MorvintEsraj uiScale="1.5">&l39;</MorvintEsraj>)";

    return {
        { "Elements", root + repeatTo ("<a>", half) + repeatTo ("</a>", half) + "</MorvintEsraj>" },
        { "Unclosed", root + repeatTo (R"(<PARAM id="glide" value="5">)", targetBytes) },
        { "GapAfterBracket", root + repeatTo ("< a\n>", targetBytes) },
        // What a reader of the text could take for closing tags.
        { "Attributes", root + repeatTo (R"(<a v="/>" w='</a>' x="'">)", targetBytes) },
        { "Comments", root + repeatTo ("<!-- </a> --><a>", targetBytes) },
        { "Cdata", root + repeatTo ("<a><![CDATA[</a>]]>", targetBytes) },
        { "Instructions", root + repeatTo ("<?p </a>?><a>", targetBytes) },
        // Without a DTD JUCE takes an unknown entity's name as its text, and
        // text that starts with '<' it parses again as elements.
        { "EntityName", root + "&" + deepEntity + ";</MorvintEsraj>" },
        { "DtdEntity", header + R"(<!DOCTYPE MorvintEsraj [<!ENTITY deep ")" + deepEntity
                           + R"(">]><MorvintEsraj uiScale="1.5">&deep;</MorvintEsraj>)" },
        { "LowerCaseDtd", header + R"(<!doctype MorvintEsraj [<!ENTITY deep ")" + deepEntity
                              + R"(">]><MorvintEsraj uiScale="1.5">&deep;</MorvintEsraj>)" },
        { "Laughs", laughs },
        // Brackets inside an attribute are text to JUCE; so many are refused all the same.
        { "InAttribute", root.dropLastCharacters (1) + R"( preset=")" + repeatTo ("<a>", targetBytes) + R"("/>)" },
    };
}

// A processor on the message thread whose state a host restores on a thread
// with the smallest stack hosts give.
class DeepState : public RestoreFixture<::testing::TestWithParam<DeepText>>
{
protected:
    void restoreOnSmallStack (const juce::MemoryBlock& block)
    {
        ASSERT_TRUE (runOnSmallStack ([&] { restoreState (p, block); }));
        pumpMessages (20);
    }
};

// A state as the plug-in writes it, with a preset key full of characters
// that nest, quote or start markup.
const juce::String goodKey = "user/<A & \"B\"> [c] 'd' ]]> --> <!DOCTYPE x> <?p?> &lt;";

juce::MemoryBlock goodState()
{
    TempFolder folder;
    MorvintEsrajProcessor other { folder.folder };
    Preset preset;
    preset.name = goodKey.fromFirstOccurrenceOf ("/", false, false);
    preset.isUser = true;
    preset.params["glide"] = 321.0f;
    other.applyPreset (preset);
    other.uiScale = 1.25f;
    return saveState (other);
}
} // namespace

TEST_P (DeepState, IsRefusedAndChangesNothingWhileAGoodStateLoads)
{
    const auto before = saveState (p);
    const auto deep = stateBlock (GetParam().xml);
    ASSERT_LE (deep.getSize(), static_cast<size_t> (maxStateTextBytes));

    restoreOnSmallStack (deep);
    EXPECT_TRUE (saveState (p) == before) << "a refused state changes nothing";
    EXPECT_EQ (callbacks, 0);

    const auto good = goodState();
    restoreOnSmallStack (good);
    EXPECT_EQ (p.getPresetKey(), goodKey);
    EXPECT_EQ (plain (p, "glide"), 321.0f);
    EXPECT_EQ (p.uiScale.load(), 1.25f);
    EXPECT_EQ (callbacks, 1);
    EXPECT_TRUE (saveState (p) == good) << "the good state saves as it was";
}

INSTANTIATE_TEST_SUITE_P (Texts, DeepState, ::testing::ValuesIn (deepTexts()),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace morvint::test
