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

// JUCE reads no attribute without an '=': each one counts, wherever it
// stands. Up to the bound the text parses, one more and it is refused.
TEST (BoundedXml, CountsEveryEqualsSignWhereverItStands)
{
    struct Form
    {
        const char* name;
        std::function<juce::String (int equals)> text;
    };
    const auto attributes = [] (int n) {
        juce::String text;
        for (int i = 0; i < n; ++i)
            text << " a" << i << "=\"1\"";
        return text;
    };
    const Form forms[] {
        { "attributes", [&] (int n) { return "<r" + attributes (n) + "/>"; } },
        { "declaration", [&] (int n) { return header + "<r" + attributes (n - 2) + "/>"; } },
        { "text", [] (int n) { return "<r>" + repeated ("=", n) + "</r>"; } },
        { "value", [] (int n) { return R"(<r v=")" + repeated ("=", n - 1) + R"("/>)"; } },
        { "comment", [] (int n) { return "<r><!-- " + repeated ("=", n) + " --></r>"; } },
    };

    for (const auto& form : forms)
    {
        EXPECT_NE (parseBoundedXml (form.text (maxXmlEquals)), nullptr) << form.name;
        EXPECT_EQ (parseBoundedXml (form.text (maxXmlEquals + 1)), nullptr) << form.name;
    }
}

namespace
{
// A state as a host could hand it over: the declaration, the root with the
// given attributes and content.
juce::MemoryBlock stateWith (const juce::String& rootAttributes, const juce::String& content = {})
{
    return stateBlock (header + "<MorvintEsraj" + rootAttributes + ">" + content + "</MorvintEsraj>");
}

// Short ones, so that the text stays within the size a restore reads.
juce::String manyAttributes (int count)
{
    juce::String text;
    for (int i = 0; i < count; ++i)
        text << " a" << i << "=\"1\"";
    return text;
}

juce::String keyOfBytes (int bytes)
{
    return R"( preset="user/)" + repeated ("k", bytes - 5) + "\"";
}

// A state whose text is this many bytes, a comment filling it.
juce::MemoryBlock stateOfBytes (int bytes)
{
    const auto frame = static_cast<int> ((header + "<MorvintEsraj><!----></MorvintEsraj>").getNumBytesAsUTF8());
    return stateWith ({}, "<!--" + repeated (" ", bytes - frame) + "-->");
}
} // namespace

// What would cost a restore and every later save time that grows with the
// square of its size (many distinct attribute names), or a long text or
// preset key, is refused and changes nothing; the same just within the
// bounds restores.
TEST_F (BoundedState, WideStatesAndLongTextsAreRefusedAndChangeNothing)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
        bool accepted;
    };
    const Case cases[] {
        { "many attributes on the root", stateWith (manyAttributes (3000)), false },
        { "many attributes on a child",
          stateWith ({}, "<PARAM id=\"glide\" value=\"5\"" + manyAttributes (3000) + "/>"), false },
        // A value tree reads these as binary data of the length they declare.
        { "binary attribute of -1 bytes", stateWith (R"( base64:a="-1.")"), false },
        { "binary attribute of 2 GB", stateWith (R"( base64:a="2000000000.AAAA")"), false },
        { "binary value on a child", stateWith ({}, R"(<PARAM id="glide" base64:value="-1."/>)"), false },
        { "attributes within the bound", stateWith (manyAttributes (600)), true },
        { "text longer than the bound", stateWith ({}, "<!--" + repeated (" ", maxStateTextBytes) + "-->"), false },
        { "text of 70,000 bytes", stateOfBytes (70000), false },
        { "text of 60,000 bytes", stateOfBytes (60000), true },
        { "preset key of 2,000,000 characters", stateWith (keyOfBytes (2000000)), false },
        { "preset key one byte too long", stateWith (keyOfBytes (maxPresetKeyBytes + 1)), false },
        { "preset key as long as a key may be", stateWith (keyOfBytes (maxPresetKeyBytes)), true },
    };

    for (const auto& c : cases)
    {
        const auto before = saveState (p);
        const int callbacksBefore = callbacks;
        restoreState (p, c.block);
        pumpMessages (5);
        EXPECT_EQ (callbacks, callbacksBefore + (c.accepted ? 1 : 0)) << c.name;
        if (! c.accepted)
            EXPECT_TRUE (saveState (p) == before) << c.name << ": a refused state changes nothing";
    }
    EXPECT_EQ (p.getPresetKey(), "user/" + repeated ("k", maxPresetKeyBytes - 5));
}

// A restore accepts only what, saved again after any change of preset and
// values, it accepts once more: the largest accepted state, in bytes and in
// '=' signs, is saved after a preset with the longest name made of the
// character that grows most when saved, and with every value written in
// full, and restores.
TEST_F (BoundedState, TheLargestAcceptedStatesRestoreAgainAfterAnyChange)
{
    juce::String params;
    for (auto* parameter : p.getParameters())
        params << "<PARAM id=\"" << dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter)->paramID
               << "\" value=\"0\"/>";
    struct Filler
    {
        const char* name;
        const char* unit;    // what the extra attribute's value is made of
        const char* keyChar; // the preset name's character
    };

    for (const auto& filler : { Filler { "bytes", "x", "\"" }, Filler { "equals", "=", "=" } })
    {
        const auto state = [&] (int n) { return stateWith (R"( pad=")" + repeated (filler.unit, n) + "\"", params); };
        const auto accepted = [&] (int n) {
            const int before = callbacks;
            restoreState (p, state (n));
            pumpMessages (1);
            return callbacks > before;
        };

        int low = 0, high = maxStateTextBytes;
        ASSERT_TRUE (accepted (low)) << filler.name;
        ASSERT_FALSE (accepted (high)) << filler.name;
        while (high - low > 1)
            (accepted ((low + high) / 2) ? low : high) = (low + high) / 2;
        ASSERT_TRUE (accepted (low)) << filler.name;

        Preset longest;
        longest.name = repeated (filler.keyChar, maxPresetNameBytes);
        longest.isUser = true;
        p.applyPreset (longest);
        for (auto* parameter : p.getParameters())
            parameter->setValueNotifyingHost (0.337f);
        p.uiScale = 1.2345679f;

        const auto saved = saveState (p);
        const int before = callbacks;
        restoreState (p, saved);
        EXPECT_EQ (callbacks, before + 1) << filler.name << ": the largest accepted state, saved, restores";
        EXPECT_TRUE (saveState (p) == saved) << filler.name;
    }
}

} // namespace morvint::test
