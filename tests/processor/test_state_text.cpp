#include "ProcessorFixture.h"
#include "SmallStack.h"
#include "StateText.h"

#include <functional>

namespace morvint::test
{

namespace
{
juce::String repeated (const juce::String& unit, int times)
{
    return juce::String::repeatedString (unit, times);
}

const juce::String header = R"(<?xml version="1.0" encoding="UTF-8"?> )";
} // namespace

// Every '<' not followed by '/' counts, in markup, comments, CDATA or
// attribute values alike: up to the bound the text parses, one more and it
// is refused. "</" never counts.
TEST (BoundedXml, CountsEveryElementStartWhereverItStands)
{
    struct Form
    {
        const char* name;
        std::function<juce::String (int starts)> text;
    };
    const Form forms[] {
        { "nested", [] (int n) { return "<r>" + repeated ("<a>", n - 1) + repeated ("</a>", n - 1) + "</r>"; } },
        { "siblings", [] (int n) { return "<r>" + repeated ("<a v='1'/>", n - 1) + "</r>"; } },
        { "declaration", [] (int n) { return header + "<r>" + repeated ("<a/>", n - 2) + "</r>"; } },
        { "gap", [] (int n) { return "<r>" + repeated ("< a/>", n - 1) + "</r>"; } },
        { "comments", [] (int n) { return "<r>" + repeated ("<!-- x -->", n - 1) + "</r>"; } },
        { "cdata", [] (int n) { return "<r>" + repeated ("<![CDATA[x]]>", n - 1) + "</r>"; } },
        { "attribute", [] (int n) { return R"(<r v=")" + repeated ("<", n - 1) + R"("/>)"; } },
    };

    for (const auto& form : forms)
    {
        EXPECT_NE (parseBoundedXml (form.text (maxXmlElementStarts)), nullptr) << form.name;
        EXPECT_EQ (parseBoundedXml (form.text (maxXmlElementStarts + 1)), nullptr) << form.name;
    }

    EXPECT_NE (parseBoundedXml (R"(<r v=")" + repeated ("</", 10000) + R"("/>)"), nullptr);
    EXPECT_NE (parseBoundedXml (juce::String ("<r>x</r>").toRawUTF8(), size_t { 8 }), nullptr)
        << "bytes without a terminating zero";
}

// Only a DTD defines entities, whatever the case of its keyword; the word
// escaped, as the plug-in writes it in a preset key, is plain text.
TEST (BoundedXml, RefusesADocumentTypeDeclarationInAnyCase)
{
    for (const char* text :
         { "<!DOCTYPE r><r/>", "<!doctype r><r/>", "<!DocType r [<!ENTITY e \"x\">]><r>&e;</r>",
           "<?xml version=\"1.0\"?>\n<!DOCTYPE r SYSTEM \"other.dtd\"><r/>", "<r><!-- <!DOCTYPE --></r>" })
        EXPECT_EQ (parseBoundedXml (juce::String (text)), nullptr) << text;

    const auto escaped = parseBoundedXml (juce::String (R"(<r key="&lt;!DOCTYPE x&gt;">&lt;!doctype</r>)"));
    ASSERT_NE (escaped, nullptr);
    EXPECT_EQ (escaped->getStringAttribute ("key"), "<!DOCTYPE x>");
    EXPECT_EQ (escaped->getAllSubText(), "<!doctype");
}

// The state a restore accepts is bounded so that what it saves restores
// again, and the deepest such state, and the deepest text the parser
// accepts, go through restore and save on the smallest stack hosts give.
using BoundedState = RestoreFixture<>;

TEST_F (BoundedState, TheDeepestAcceptedStatesRestoreAndSaveOnAHostsSmallestStack)
{
    const auto restore = [this] (const juce::MemoryBlock& block) {
        ASSERT_TRUE (runOnSmallStack ([&] { restoreState (p, block); }));
        pumpMessages (20);
    };

    // The declaration, the root and all 25 parameters, one of which holds a
    // chain of elements: at the bound both as read and as saved.
    juce::String params;
    for (auto* parameter : p.getParameters())
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter)->paramID;
        params << "<PARAM id=\"" << id << "\" value=\"" << (id == "glide" ? "250" : "0") << "\"";
        params << (id == "glide" ? ">" + repeated ("<x>", maxXmlElementStarts - 27)
                                       + repeated ("</x>", maxXmlElementStarts - 27) + "</PARAM>"
                                 : juce::String ("/>"));
    }
    const auto atBound = stateBlock (header + R"(<MorvintEsraj uiScale="1.5">)" + params + "</MorvintEsraj>");
    restore (atBound);
    EXPECT_EQ (callbacks, 1);
    EXPECT_EQ (plain (p, "glide"), 250.0f);
    EXPECT_EQ (p.uiScale.load(), 1.5f);

    juce::MemoryBlock saved;
    ASSERT_TRUE (runOnSmallStack ([&] { saved = saveState (p); }));
    setPlain (p, "glide", 10.0f);
    restore (saved);
    EXPECT_EQ (callbacks, 2) << "what the plug-in saved restores";
    EXPECT_EQ (plain (p, "glide"), 250.0f);
    EXPECT_TRUE (saveState (p) == saved);

    // As deep as the parser accepts, but the parameters it lacks would take
    // the saved state past the bound: refused, and nothing changes.
    restore (stateBlock (header + "<MorvintEsraj uiScale=\"0.9\">" + repeated ("<x>", maxXmlElementStarts - 2)
                         + repeated ("</x>", maxXmlElementStarts - 2) + "</MorvintEsraj>"));
    EXPECT_EQ (callbacks, 2);
    EXPECT_TRUE (saveState (p) == saved);
}

} // namespace morvint::test
