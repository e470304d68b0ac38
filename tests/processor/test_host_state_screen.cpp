// The screens the format layers put in front of JUCE's wrappers: what they
// let through of a host's state, what they change and what they refuse.
#include "HostStateScreen.h"
#include "ProcessorFixture.h"

#include <cstring>
#include <functional>
#include <sys/stat.h>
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

namespace
{
juce::PropertiesFile::Options settingsOptions (juce::PropertiesFile::StorageFormat format)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = format;
    return options;
}

// The values the app keeps: the instrument's state, the audio setup (nested
// XML, one MIDIINPUT per enabled MIDI input), the window and a flag.
juce::StringPairArray appValues()
{
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "ALSA");
    setup.setAttribute ("audioOutputDeviceName", "default");
    for (const auto* input : { "Keystation 49", "Midi Through Port-0" })
    {
        auto* child = setup.createNewChildElement ("MIDIINPUT");
        child->setAttribute ("name", input);
        child->setAttribute ("identifier", juce::String (input) + " id");
    }
    juce::StringPairArray values;
    values.set ("filterState", savedState().toBase64Encoding());
    values.set ("audioSetup", setup.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
    values.set ("windowX", "120");
    values.set ("shouldMuteInput", "1");
    return values;
}

// Writes the values with juce::PropertiesFile itself, in one of its forms.
std::function<void (const juce::File&)> written (const juce::StringPairArray& values,
                                                 juce::PropertiesFile::StorageFormat format)
{
    return [values, format] (const juce::File& file) {
        juce::PropertiesFile settings (file, settingsOptions (format));
        settings.getAllProperties().addArray (values);
        ASSERT_TRUE (settings.save());
    };
}

juce::StringPairArray numberedValues (int count)
{
    juce::StringPairArray values;
    for (int i = 0; i < count; ++i)
        values.set ("key" + juce::String (i), juce::String (i));
    return values;
}

// The text's UTF-8 bytes as the whole file, written in place.
void writeText (const juce::File& file, const juce::String& text)
{
    ASSERT_TRUE (file.deleteFile());
    ASSERT_TRUE (file.create());
    ASSERT_TRUE (file.appendData (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

std::function<void (const juce::File&)> textFile (const juce::String& xml)
{
    return [xml] (const juce::File& file) { writeText (file, xml); };
}

juce::String propertiesXml (const juce::String& inside)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>" + inside + "</PROPERTIES>\n";
}

// Elements nested to the given depth, written as JUCE writes a value.
juce::String nested (int levels)
{
    return juce::String::repeatedString ("<a>", levels - 1) + "<a/>"
           + juce::String::repeatedString ("</a>", levels - 1);
}

// The compressed binary form holding one value, inflating to the given size:
// the count (4 bytes), "filterState" and the value, each with its zero byte.
std::function<void (const juce::File&)> compressed (size_t inflatedBytes)
{
    return [inflatedBytes] (const juce::File& file) {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        out.write ("CPRP", 4);
        juce::GZIPCompressorOutputStream zipped (out, 9);
        zipped.writeInt (1);
        zipped.write ("filterState", 12);
        const std::string value (inflatedBytes - 4 - 12 - 1, 'A');
        zipped.write (value.c_str(), value.size() + 1);
    };
}

// The app's settings as JUCE writes them, padded with trailing newlines to
// the given size.
std::function<void (const juce::File&)> paddedTo (size_t bytes)
{
    return [bytes] (const juce::File& file) {
        written (appValues(), juce::PropertiesFile::storeAsXML) (file);
        const auto xml = file.loadFileAsString();
        writeText (file, xml + juce::String::repeatedString ("\n", static_cast<int> (bytes - xml.getNumBytesAsUTF8())));
        ASSERT_EQ (file.getSize(), static_cast<juce::int64> (bytes));
    };
}

// Bytes as a vector: JUCE compares two empty blocks with memcmp of null.
struct FileKind
{
    bool fifo = false;
    ino_t inode = 0;
    std::vector<char> bytes;
};

FileKind kindOf (const juce::File& file)
{
    struct stat info
    {
    };
    if (lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return {};
    FileKind kind { S_ISFIFO (info.st_mode), info.st_ino, {} };
    juce::MemoryBlock bytes;
    if (! kind.fifo)
        file.loadFileAsData (bytes);
    kind.bytes.assign (bytes.begin(), bytes.end());
    return kind;
}

juce::StringPairArray loaded (const juce::File& file)
{
    return juce::PropertiesFile (file, settingsOptions (juce::PropertiesFile::storeAsXML)).getAllProperties();
}
} // namespace

// The Standalone's settings file is screened before juce::PropertiesFile
// reads it. One that JUCE could not read safely is moved aside in its folder,
// as it was, under a name nothing held (each row sets two aside, the second
// beside the first), and the app starts as on a first launch. Any other loads
// as JUCE reads it.
TEST (HostStateScreen, StandaloneSettingsFilesJuceCannotReadAreSetAside)
{
    using Format = juce::PropertiesFile::StorageFormat;
    const auto app = appValues();
    // A file's element starts: "<?xml", PROPERTIES, VALUE, then the value's.
    juce::StringPairArray atDepthBound;
    atDepthBound.set ("audioSetup", nested (1000 - 3));
    juce::StringPairArray largestCompressed;
    largestCompressed.set ("filterState", juce::String::repeatedString ("A", 1048576 - 17));

    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> write;
        bool setAside;
        juce::StringPairArray values; // what a kept file loads
    };
    const Case cases[] {
        { "no file", [] (const juce::File&) {}, false, {} },
        { "an empty file", textFile ({}), false, {} },
        { "as the app writes it", written (app, Format::storeAsXML), false, app },
        { "a link to one as the app writes it",
          [app] (const juce::File& file) {
              const auto target = file.getSiblingFile ("dotfiles/esraj.settings");
              ASSERT_TRUE (target.getParentDirectory().createDirectory());
              written (app, Format::storeAsXML) (target);
              ASSERT_TRUE (target.createSymbolicLink (file, false));
          },
          false, app },
        { "binary", written (app, Format::storeAsBinary), false, app },
        { "compressed binary", written (app, Format::storeAsCompressedBinary), false, app },
        { "a FIFO",
          [] (const juce::File& file) { ASSERT_EQ (mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0); },
          true,
          {} },
        { "1,048,576 bytes", paddedTo (1048576), false, app },
        { "1,048,577 bytes", paddedTo (1048577), true, {} },
        { "compressed, inflating to 1,048,576 bytes", compressed (1048576), false, largestCompressed },
        { "compressed, inflating to 1,048,577 bytes", compressed (1048577), true, {} },
        { "1,000 element starts", textFile (propertiesXml ("<VALUE name=\"audioSetup\">" + nested (997) + "</VALUE>")),
          false, atDepthBound },
        { "1,001 element starts",
          textFile (propertiesXml ("<VALUE name=\"audioSetup\">" + nested (998) + "</VALUE>")),
          true,
          {} },
        { "a value of 1,001 escaped element starts",
          textFile (propertiesXml ("<VALUE name=\"audioSetup\" val=\""
                                   + juce::String::repeatedString ("&lt;a&gt;", 1001) + "\"/>")),
          true,
          {} },
        { "a value ending inside a character reference",
          textFile (propertiesXml ("<VALUE name=\"audioSetup\" val=\"&lt;a&gt;&amp;#x4\"/>")),
          true,
          {} },
        { "a value's XML with an element after text",
          textFile (propertiesXml ("<VALUE name=\"audioSetup\"><a>text<b><c/></b></a></VALUE>")),
          true,
          {} },
        { "the first 8 KiB ending inside a character reference",
          [] (const juce::File& file) {
              // JUCE first reads no more than 8 KiB, for the root's name.
              const juce::String head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES a=\"";
              const auto filler = juce::String::repeatedString ("x", 8192 - head.length() - 4);
              writeText (file, head + filler + "&#x41;\"></PROPERTIES>\n");
          },
          true,
          {} },
        { "100 values", written (numberedValues (100), Format::storeAsBinary), false, numberedValues (100) },
        { "101 values, binary", written (numberedValues (101), Format::storeAsBinary), true, {} },
        { "101 values, XML", written (numberedValues (101), Format::storeAsXML), true, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const TempFolder temp;
        const auto file = temp.folder.getChildFile ("Brevalune Esraj.settings");
        const auto firstAside = temp.folder.getChildFile ("Brevalune Esraj.settings.unreadable");
        const auto secondAside = temp.folder.getChildFile ("Brevalune Esraj.settings.unreadable-2");

        c.write (file);
        const auto before = kindOf (file);
        const auto expected = c.setAside ? SettingsFileScreen::setAside : SettingsFileScreen::kept;
        // What follows depends on it: JUCE would block on a FIFO left there.
        ASSERT_EQ (screenSettingsFile (file), expected);
        if (! c.setAside)
        {
            EXPECT_EQ (loaded (file), c.values);
            EXPECT_FALSE (firstAside.exists());
            continue;
        }

        // The same file (its inode) under the new name, as it was.
        const auto aside = kindOf (firstAside);
        EXPECT_EQ (aside.inode, before.inode);
        EXPECT_EQ (aside.fifo, before.fifo);
        EXPECT_EQ (aside.bytes, before.bytes);
        EXPECT_FALSE (file.exists());
        EXPECT_EQ (loaded (file).size(), 0);

        c.write (file);
        const auto again = kindOf (file);
        ASSERT_EQ (screenSettingsFile (file), SettingsFileScreen::setAside);
        EXPECT_EQ (kindOf (firstAside).inode, before.inode);
        EXPECT_EQ (kindOf (secondAside).inode, again.inode);
        EXPECT_EQ (kindOf (secondAside).bytes, before.bytes);
        EXPECT_EQ (loaded (file).size(), 0);
    }
}

// A file that cannot be moved aside (here its new name would be too long for
// the file system) stays where it was, untouched: the app must not read it.
TEST (HostStateScreen, AStandaloneSettingsFileThatCannotBeMovedIsLeftInPlace)
{
    const TempFolder temp;
    const auto file = temp.folder.getChildFile (juce::String::repeatedString ("s", 250));
    const auto deep = propertiesXml ("<VALUE name=\"audioSetup\">" + nested (998) + "</VALUE>");
    writeText (file, deep);

    EXPECT_EQ (screenSettingsFile (file), SettingsFileScreen::leftInPlace);
    EXPECT_EQ (file.loadFileAsString(), deep);
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

} // namespace morvint::test
