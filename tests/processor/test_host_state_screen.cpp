// The screens the format layers put in front of JUCE's wrappers: what they
// let through of a host's state, what they change and what they refuse.
#include "HostStateScreen.h"
#include "ProcessorFixture.h"

#include <cstring>
#include <vector>

namespace morvint::test
{

namespace
{
juce::MemoryBlock bytesOf (std::initializer_list<juce::MemoryBlock> parts)
{
    juce::MemoryBlock all;
    for (const auto& part : parts)
        all.append (part.getData(), part.getSize());
    return all;
}

juce::MemoryBlock text (const std::string& s)
{
    return { s.data(), s.size() };
}

juce::MemoryBlock int64 (juce::uint64 value)
{
    juce::MemoryBlock block (8);
    for (int i = 0; i < 8; ++i)
        block[i] = static_cast<char> ((value >> (8 * i)) & 0xff);
    return block;
}

// The tree JUCE's VST3 client keeps behind the processor's block, as it writes
// it: its type, one property "Bypass" holding a bool (a compressed size of
// one, then the marker 2 for true or 3 for false), no children.
juce::MemoryBlock bypassTree (bool bypassed, const char* property = "Bypass")
{
    return bytesOf ({ text (std::string ("JUCEPrivateData") + '\0'), text ("\x01\x01"),
                      text (std::string (property) + '\0'), text ("\x01\x01"), text (bypassed ? "\x02" : "\x03"),
                      text (std::string (1, '\0')) });
}

// The processor's block, then the trailer with the given tree and size field.
juce::MemoryBlock withTrailer (const juce::MemoryBlock& block, const juce::MemoryBlock& tree, juce::uint64 declared)
{
    return bytesOf ({ block, int64 (0), tree, int64 (declared), text ("JUCEPrivateData") });
}

juce::MemoryBlock withTrailer (const juce::MemoryBlock& block, const juce::MemoryBlock& tree)
{
    return withTrailer (block, tree, tree.getSize());
}

juce::MemoryBlock savedState()
{
    MorvintEsrajProcessor p (juce::File {});
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}
} // namespace

// A JUCE base64 block is a decimal length, a '.' and six bits per character
// after it; JUCE allocates the length before reading the rest.
TEST (HostStateScreen, Base64BlocksWithAPlainLengthTheTextCanHold)
{
    struct Case
    {
        std::string text;
        bool sound;
    };
    const Case cases[] {
        { "-1.AAAA", false },
        { "4294967295.A", false },
        { "-2147483648.AA", false },
        { "2000000000.", false },
        { "", false },
        { "AAAA", false },
        { ".AAAA", false },
        { " 3.AAAA", false },
        { "+3.AAAA", false },
        { "3.AAAA", true },   // 24 bits hold 3 bytes
        { "4.AAAAA", false }, // 30 bits do not hold 4
        { "4.AAAAAA", true },
        { "0.", true },
        { std::string ("3.AA\0AA", 7), false }, // the text ends at its zero byte
        { "1048576." + std::string (1398102, 'A'), true },
        { "1048577." + std::string (1398103, 'A'), false },
        { "00000000000000000000000003.AAAA", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text.substr (0, 40));
        EXPECT_EQ (isSoundBase64Block (c.text.data(), c.text.size()), c.sound);
    }
    EXPECT_FALSE (isSoundBase64Block (nullptr, 0));

    // What JUCE writes of a saved state passes, in bytes and as text.
    const auto encoded = savedState().toBase64Encoding();
    EXPECT_TRUE (isSoundBase64Block (encoded));
    EXPECT_TRUE (isSoundBase64Block (encoded.toRawUTF8(), encoded.getNumBytesAsUTF8() + 1));
}

TEST (HostStateScreen, Vst3StatesPassChangedOrRefused)
{
    const auto block = savedState();
    juce::MemoryOutputStream wide;
    wide.write ("JUCEPrivateData", 16);
    wide.writeCompressedInt (0x7fffffff); // properties, none of which follow
    juce::MemoryOutputStream deep;
    deep.write ("JUCEPrivateData", 16);
    deep.writeCompressedInt (0);
    for (int level = 0; level < 200000; ++level)
    {
        deep.writeCompressedInt (1);
        deep.write ("a", 2);
        deep.writeCompressedInt (0);
    }
    deep.writeCompressedInt (0);
    const auto emptyTrailer = withTrailer (block, {}, 0);

    struct Case
    {
        const char* name;
        juce::MemoryBlock state;
        std::optional<juce::MemoryBlock> expected;
    };
    const Case cases[] {
        { "the processor's block alone", block, block },
        { "JUCE's trailer, bypass off", withTrailer (block, bypassTree (false)),
          withTrailer (block, bypassTree (false)) },
        { "JUCE's trailer, bypass on", withTrailer (block, bypassTree (true)), withTrailer (block, bypassTree (true)) },
        { "an empty trailer", emptyTrailer, emptyTrailer },
        { "a tree declaring 2^31-1 properties", withTrailer (block, wide.getMemoryBlock()), emptyTrailer },
        { "a tree nested 200,000 deep", withTrailer (block, deep.getMemoryBlock()), emptyTrailer },
        { "another property", withTrailer (block, bypassTree (false, "Bypasx")), emptyTrailer },
        { "a size that takes the state whole", withTrailer ({}, bypassTree (false)),
          withTrailer ({}, bypassTree (false)) },
        { "a size one past the data", withTrailer ({}, bypassTree (false), 30), std::nullopt },
        { "a size past the data (47 bytes)",
          bytesOf ({ text ("VC2!abcdefghijklmnopqrst"), int64 (0x1000000064ull), text ("JUCEPrivateData") }),
          std::nullopt },
        { "a size field and no room for the leading 0", bytesOf ({ int64 (0), text ("JUCEPrivateData") }),
          std::nullopt },
        { "the magic alone", text ("JUCEPrivateData"), text ("JUCEPrivateData") },
        { "nothing", {}, juce::MemoryBlock {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto screened = screenVst3State (c.state.getData(), c.state.getSize());
        ASSERT_EQ (screened.has_value(), c.expected.has_value());
        // Compared as vectors: JUCE compares two empty blocks with memcmp of null.
        const auto bytes = [] (const juce::MemoryBlock& b) { return std::vector<char> (b.begin(), b.end()); };
        if (screened.has_value())
            EXPECT_EQ (bytes (*screened), bytes (*c.expected));
    }
}

TEST (HostStateScreen, Vst3StatesOverAMebibyteAreRefusedUnread)
{
    for (const auto& [bytes, accepted] : { std::pair { 1048576, true }, std::pair { 1048577, false } })
    {
        const juce::MemoryBlock state (static_cast<size_t> (bytes), true);
        EXPECT_EQ (screenVst3State (state.getData(), state.getSize()).has_value(), accepted) << bytes;
    }
}

// The Standalone keeps its state in its settings file: a value the player
// could not decode is blanked before the player reads it, and nothing else
// changes. The player also reads a fallback set, which is the same file on
// Linux (JUCE's settings common to all users): a value there is hidden, and
// the fallback is left alone, so it is not written back over the file.
TEST (HostStateScreen, StandaloneSettingsLoseOnlyAnUnsoundState)
{
    const auto good = savedState().toBase64Encoding();
    struct Case
    {
        const char* name;
        juce::String state;
        bool inFallback;
        bool blanked;
    };
    const Case cases[] {
        { "a saved state", good, false, false },
        { "no state", {}, false, false },
        { "-1.AAAA", "-1.AAAA", false, true },
        { "4294967295.A", "4294967295.A", false, true },
        { "a length too long", "9.AAAA", false, true },
        { "-1.AAAA in the fallback", "-1.AAAA", true, true },
        { "a saved state in the fallback", good, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::PropertySet fallback;
        juce::PropertySet settings;
        settings.setFallbackPropertySet (&fallback);
        settings.setValue ("audioSetup", "kept");
        if (c.state.isNotEmpty())
            (c.inFallback ? fallback : settings).setValue ("filterState", c.state);

        EXPECT_EQ (dropUnsoundStandaloneState (settings), c.blanked);
        EXPECT_EQ (settings.getValue ("filterState"), c.blanked ? juce::String() : c.state);
        EXPECT_EQ (settings.getValue ("audioSetup"), "kept");
        EXPECT_EQ (fallback.getValue ("filterState"), c.inFallback ? c.state : juce::String());
    }
}

} // namespace morvint::test
