/*
 * Checks the state block the processor saves and restores. A block is four fixed bytes, a
 * little-endian length, the XML text and a trailing zero. The tests cover a byte-exact default
 * save, a round trip of parameters, settings, preset key and dirty flag, and blocks refused with
 * no change and no notification. They also cover clamped and defaulted settings, missing and
 * non-finite parameter values, notification from another thread, repeated attributes, and text
 * JUCE's parser would mishandle. Every test uses the RestoreFixture helpers saveState,
 * restoreState, stateBlock, pumpMessages and the callbacks counter.
 */
#include "ProcessorFixture.h"

namespace morvint::test
{

namespace
{
std::string expectedDefaultXml()
{
    // The expected XML is the first cell of the oracle's first "state" row; without one the result
    // is an empty string.
    const auto& rows = processorOracle().textRows ("state");
    if (rows.empty() || rows.front().empty())
        return {};
    return rows.front().front();
}

using StateTest = RestoreFixture<>;
} // namespace

TEST_F (StateTest, FreshProcessorSavesTheExpectedBlockByteForByte)
{
    const auto block = saveState (p);
    const auto xml = expectedDefaultXml();
    // Nine bytes beyond the XML: four fixed bytes, four length bytes and one trailing zero.
    ASSERT_EQ (block.getSize(), xml.size() + 9);
    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    // The length is little-endian. Casting the top byte to uint32_t keeps its shift by 24 in
    // unsigned arithmetic.
    const uint32_t length = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (static_cast<uint32_t> (bytes[7]) << 24);
    // The length counts the XML text only, not the trailing zero.
    EXPECT_EQ (length, block.getSize() - 9);
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes) + 8, length), xml);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
}

TEST_F (StateTest, RoundTripRestoresParametersSettingsPresetAndDirtyFlag)
{
    setPlain (p, "glide", 320.0f);
    setPlain (p, "thaat", 3.0f);
    p.uiScale = 1.5f;
    p.showKeys = false;
    const auto saved = saveState (p);
    // Lets any notification queued by the changes above run before the counter is reset.
    pumpMessages (10);

    setPlain (p, "glide", 10.0f);
    setPlain (p, "thaat", 0.0f);
    // Applying another preset means the restore must bring back the preset key that was in use
    // when the state was saved.
    p.applyPreset (*p.presets.findByKey ("factory/Yaman"));
    p.uiScale = 0.8f;
    p.showKeys = true;
    // From here on, only the restore's notifications are counted.
    callbacks = 0;

    restoreState (p, saved);
    EXPECT_EQ (plain (p, "glide"), 320.0f);
    EXPECT_EQ (plain (p, "thaat"), 3.0f);
    EXPECT_EQ (p.uiScale.load(), 1.5f);
    EXPECT_FALSE (p.showKeys.load());
    EXPECT_EQ (p.getPresetKey(), "factory/Concert");
    EXPECT_TRUE (p.presetDirty.load()) << "the saved flag comes back even though the restore changed parameters";
    EXPECT_EQ (callbacks, 1);
    pumpMessages (20);
    EXPECT_EQ (callbacks, 1) << "restoring posts no update of its own";
    // Saving again gives the very text that was restored, so the round trip loses nothing.
    EXPECT_EQ (saveState (p).toString(), saved.toString());
}

TEST_F (StateTest, RejectedBlocksChangeNothing)
{
    const std::string good =
        R"(<?xml version="1.0" encoding="UTF-8"?> <MorvintEsraj uiScale="1.2"><PARAM id="glide" value="500.0"/></MorvintEsraj>)";
    auto wrongMagic = stateBlock (good);
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    // Each case breaks one part of an otherwise good block: a header with no text, the magic, the
    // length (zero, or with bit 31 set), the XML itself, or the root's name.
    const std::vector<std::pair<const char*, juce::MemoryBlock>> cases {
        { "eight bytes", juce::MemoryBlock (stateBlock (good).getData(), 8) },
        { "wrong magic", wrongMagic },
        { "length zero", stateBlock (good, 0) },
        { "length with top bit", stateBlock (good, static_cast<int> (0x80000010)) },
        { "not xml", stateBlock ("this is not xml <<<") },
        { "other root", stateBlock (R"(<Other uiScale="1.2"><PARAM id="glide" value="500.0"/></Other>)") },
    };
    // Every rejected case must leave the saved state byte for byte as it was here.
    const auto before = saveState (p);
    for (const auto& [name, block] : cases)
    {
        restoreState (p, block);
        EXPECT_EQ (saveState (p).toString(), before.toString()) << name;
    }
    EXPECT_EQ (callbacks, 0);
    // A null pointer with size zero is also ignored without a notification.
    p.setStateInformation (nullptr, 0);
    EXPECT_EQ (callbacks, 0);
}

TEST_F (StateTest, AcceptedEdgeCases)
{
    const auto restore = [this] (const std::string& xml) { restoreState (p, stateBlock (xml)); };

    // Root name in other letter case; scale clamps; missing settings default.
    restore (R"(<morvintESRAJ uiScale="3"/>)");
    // uiScale is kept within 0.75 to 2.0, so 3 becomes 2.0. The attributes this text lacks give an
    // empty preset key and a clear dirty flag.
    EXPECT_EQ (p.uiScale.load(), 2.0f);
    EXPECT_TRUE (p.showKeys.load());
    EXPECT_EQ (p.getPresetKey(), "");
    EXPECT_FALSE (p.presetDirty.load());
    EXPECT_EQ (callbacks, 1);

    restore (R"(<MorvintEsraj uiScale="0.5"/>)");
    EXPECT_EQ (p.uiScale.load(), 0.75f);
    restore (R"(<MorvintEsraj/>)");
    // With no uiScale attribute, the scale becomes 0.8.
    EXPECT_EQ (p.uiScale.load(), 0.8f);
    restore (R"(<MorvintEsraj uiScale="big"/>)");
    // Text that is not a number, like "nan", gives 0.75; "inf" gives 2.0.
    EXPECT_EQ (p.uiScale.load(), 0.75f);
    restore (R"(<MorvintEsraj uiScale="nan"/>)");
    EXPECT_EQ (p.uiScale.load(), 0.75f);
    restore (R"(<MorvintEsraj uiScale="inf"/>)");
    EXPECT_EQ (p.uiScale.load(), 2.0f);

    // A length field larger than the data uses the bytes present.
    auto longer = stateBlock (R"(<MorvintEsraj uiScale="1.25" preset="user/Mine"/>)", 100000);
    restoreState (p, longer);
    EXPECT_EQ (p.uiScale.load(), 1.25f);
    EXPECT_EQ (p.getPresetKey(), "user/Mine");
    // Seven restores were accepted in this test, each with one notification.
    EXPECT_EQ (callbacks, 7);
}

// A value that is not a finite number gives the default, as a child without
// a value does.
TEST_F (StateTest, MissingParametersKeepTheirValuesAndNonFiniteValuesGiveTheDefault)
{
    // Each value is moved away from its default, so the test can tell a kept value from a
    // defaulted one.
    setPlain (p, "glide", 400.0f);
    setPlain (p, "tarab", 0.9f);
    setPlain (p, "a4", 450.0f);
    setPlain (p, "reverb", 0.9f);
    setPlain (p, "room", 0.1f);
    setPlain (p, "volume", -6.0f);
    setPlain (p, "air", 0.9f);
    const auto restore = [this] (const std::string& xml) { restoreState (p, stateBlock (xml)); };

    restore (
        R"(<MorvintEsraj><PARAM id="tarab" value="0.3"/><PARAM id="a4"/><PARAM id="nonsense" value="7"/><PARAM id="reverb" value="nan"/><PARAM id="room" value="-inf"/><PARAM id="volume" value="inf"/></MorvintEsraj>)");
    EXPECT_EQ (plain (p, "glide"), 400.0f) << "a parameter the state lacks keeps its value";
    EXPECT_FLOAT_EQ (plain (p, "tarab"), 0.3f);
    EXPECT_EQ (plain (p, "a4"), 440.0f) << "a child without a value gives the default";
    // The defaults: reverb 0.25, room 0.45, volume 0 (for "nan", "-inf" and "inf" alike). The
    // "nonsense" ID is ignored.
    EXPECT_EQ (plain (p, "reverb"), 0.25f);
    EXPECT_EQ (plain (p, "room"), 0.45f);
    EXPECT_EQ (plain (p, "volume"), 0.0f);

    setPlain (p, "a4", 450.0f);
    // 1e999 overflows a double, so a4 falls back to 440. The element named Other still sets air,
    // by its id.
    restore (R"(<MorvintEsraj><PARAM id="a4" value="1e999"/><Other id="air" value="nan"/></MorvintEsraj>)");
    EXPECT_EQ (plain (p, "a4"), 440.0f) << "too large for a number";
    EXPECT_EQ (plain (p, "air"), 0.5f) << "a child of any type binds by its ID";

    // The restored tree keeps its order; the missing parameters follow in ID order.
    const auto xml = saveState (p).toString();
    // Skipping 8 bytes passes over the fixed bytes and the length; fromUTF8 reads up to the
    // trailing zero.
    const auto children =
        juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (saveState (p).getData()) + 8));
    ASSERT_NE (children, nullptr);
    // The restored children come first, in their order (a4, then air), and the other parameters
    // follow by ID, 25 in all, ending with volume.
    EXPECT_EQ (children->getChildElement (0)->getStringAttribute ("id"), "a4");
    EXPECT_EQ (children->getNumChildElements(), 25);
    EXPECT_EQ (children->getChildElement (1)->getStringAttribute ("id"), "air");
    EXPECT_EQ (children->getChildElement (24)->getStringAttribute ("id"), "volume");
    // No parameter is saved as NaN.
    for (auto* child : children->getChildIterator())
        EXPECT_FALSE (std::isnan (child->getDoubleAttribute ("value")));
}

TEST_F (StateTest, RestoreOffTheMessageThreadNotifiesOnTheMessageThread)
{
    const auto saved = saveState (p);
    std::atomic<bool> calledOffThread { false };
    // Replaces the fixture's callback to record whether it ever runs off the message thread.
    p.onPresetChanged = [&] {
        if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            calledOffThread = true;
        ++callbacks;
    };
    // The restore runs on a thread standing in for a host's. Until messages are pumped, no
    // notification has run.
    std::thread host ([&] { restoreState (p, saved); });
    host.join();
    EXPECT_EQ (callbacks, 0);
    pumpMessages (50);
    EXPECT_EQ (callbacks, 1);
    EXPECT_FALSE (calledOffThread.load());
}

TEST_F (StateTest, AnAttributeGivenTwiceCountsOnceAndSavesAsItIsUsed)
{
    const auto restore = [this] (const juce::MemoryBlock& b) { restoreState (p, b); };

    // Each attribute is given twice; the first value is the one used: 1.5, user/A and 15.
    restore (stateBlock (R"(<MorvintEsraj uiScale="1.5" uiScale="3" preset="user/A" preset="user/B">)"
                         R"(<PARAM id="glide" value="15.0" value="300.0"/></MorvintEsraj>)"));
    EXPECT_EQ (plain (p, "glide"), 15.0f);
    EXPECT_EQ (p.uiScale.load(), 1.5f);
    EXPECT_EQ (p.getPresetKey(), "user/A");

    // What is saved is what is in use, and restores to it.
    const auto saved = saveState (p);
    // The text starts after the 8 header bytes and ends before the trailing zero, hence size − 9.
    const auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8,
                                                             static_cast<int> (saved.getSize()) - 9));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("preset"), "user/A");
    EXPECT_EQ (xml->getChildByAttribute ("id", "glide")->getDoubleAttribute ("value"), 15.0);
    // Moving glide first shows the restore of the saved block brings it back to 15.
    setPlain (p, "glide", 200.0f);
    restore (saved);
    EXPECT_EQ (plain (p, "glide"), 15.0f);
    EXPECT_EQ (p.uiScale.load(), 1.5f);
    EXPECT_EQ (saveState (p).toString(), saved.toString());
}

TEST_F (StateTest, TextJucesParserMishandlesIsIgnored)
{
    const auto restore = [this] (const std::string& xml) { restoreState (p, stateBlock (xml)); };
    const auto before = saveState (p);

    // Not UTF-8: a stray byte, a sequence cut short, an overlong sequence.
    restore ("<MorvintEsraj uiScale=\"1.5\" preset=\"user/A\xff\"/>");
    restore ("<MorvintEsraj uiScale=\"1.5\" preset=\"user/Caf\xc3\"/>");
    restore ("<MorvintEsraj uiScale=\"1.5\" preset=\"user/Caf\xc1\xa9\"/>");
    restore ("<MorvintEsraj uiScale=\"1.5\" preset=\"user/Caf\xe0\x83\xa9\"/>");
    // A malformed byte, and character references left open, at the very end
    // of the text, from which JUCE's parser would step past the end (a heap
    // overflow under AddressSanitizer).
    restore ("<MorvintEsraj uiScale=\"1.5\"><PARAM value=\"\xff");
    restore ("<MorvintEsraj uiScale=\"1.5\">&#x7");
    restore ("<MorvintEsraj uiScale=\"1.5\">&#12");
    restore ("<MorvintEsraj uiScale=\"1.5\" preset=\"&#x");
    // A processing instruction followed by text inside an element, on which
    // JUCE's parser would never return; anywhere after the declaration.
    restore ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <MorvintEsraj uiScale=\"1.5\"><?x?>y</MorvintEsraj>");
    restore ("<?xml version=\"1.0\"?><?other?><MorvintEsraj uiScale=\"1.5\"/>");
    // None of the texts above changed the state or sent a notification.
    EXPECT_EQ (saveState (p).toString(), before.toString());
    EXPECT_EQ (callbacks, 0);

    // Whatever JUCE writes still restores: two- to four-byte characters, a
    // lone surrogate (as an escape in a preset file's JSON can give), an
    // escaped "<?".
    const std::string key = "user/Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5 \xed\xa0\x80 &lt;?";
    restore ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <MorvintEsraj uiScale=\"1.5\" preset=\"" + key + "\"/>");
    EXPECT_EQ (p.getPresetKey(),
               juce::CharPointer_UTF8 ("user/Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5 \xed\xa0\x80 <?"));
    EXPECT_EQ (p.uiScale.load(), 1.5f);
    // Only this last restore was accepted.
    EXPECT_EQ (callbacks, 1);
}

} // namespace morvint::test
