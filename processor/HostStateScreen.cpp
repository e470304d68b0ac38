#include "HostStateScreen.h"

#include "SmallFile.h"
#include "StateText.h"

#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <vector>

namespace morvint
{

bool isSoundBase64Block (const char* text, size_t numBytes)
{
    if (text == nullptr)
        return false;

    const auto* zero = static_cast<const char*> (std::memchr (text, 0, numBytes));
    const auto* end = zero != nullptr ? zero : text + numBytes;

    size_t length = 0;
    const auto* p = text;
    for (; p < end && *p >= '0' && *p <= '9'; ++p)
    {
        length = length * 10 + static_cast<size_t> (*p - '0');
        if (length > maxHostStateBytes)
            return false;
    }

    if (p == text || p == end || *p != '.')
        return false;

    // Each character after the '.' carries six bits.
    const auto characters = static_cast<size_t> (end - (p + 1));
    return length * 4 <= characters * 3;
}

bool isSoundBase64Block (const juce::String& text)
{
    return isSoundBase64Block (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

namespace
{
constexpr char trailerMagic[] = "JUCEPrivateData";
constexpr size_t magicBytes = sizeof (trailerMagic) - 1;
constexpr size_t int64Bytes = 8;

// The private tree as JUCE's client writes it: the bypass and nothing else.
const juce::MemoryBlock& privateTree (bool bypassed)
{
    static const auto trees = [] {
        std::array<juce::MemoryBlock, 2> written;
        for (const bool on : { false, true })
        {
            juce::ValueTree tree (trailerMagic);
            tree.setProperty ("Bypass", on, nullptr);
            juce::MemoryOutputStream out;
            tree.writeToStream (out);
            written[on ? 1 : 0] = out.getMemoryBlock();
        }
        return written;
    }();
    return trees[bypassed ? 1 : 0];
}
} // namespace

std::optional<juce::MemoryBlock> screenVst3State (const void* data, size_t numBytes)
{
    if (numBytes > maxHostStateBytes || (data == nullptr && numBytes > 0))
        return std::nullopt;

    const auto* bytes = static_cast<const char*> (data);
    const juce::MemoryBlock whole (data, numBytes);
    if (numBytes < magicBytes + int64Bytes
        || std::memcmp (bytes + numBytes - magicBytes, trailerMagic, magicBytes) != 0)
        return whole;

    // The processor's block, an int64 0, the tree, its int64 size, the magic.
    const size_t sizeAt = numBytes - magicBytes - int64Bytes;
    const auto treeBytes = static_cast<juce::uint64> (juce::ByteOrder::littleEndianInt64 (bytes + sizeAt));
    if (sizeAt < int64Bytes || treeBytes > sizeAt - int64Bytes)
        return std::nullopt;

    const auto* tree = bytes + sizeAt - treeBytes;
    if (treeBytes == 0)
        return whole;
    for (const bool bypassed : { false, true })
        if (privateTree (bypassed).matches (tree, static_cast<size_t> (treeBytes)))
            return whole;

    juce::MemoryOutputStream out;
    out.write (bytes, static_cast<size_t> (sizeAt - treeBytes - int64Bytes));
    out.writeInt64 (0);
    out.writeInt64 (0);
    out.write (trailerMagic, magicBytes);
    return out.getMemoryBlock();
}

bool dropUnsoundStandaloneState (juce::PropertySet& settings)
{
    const auto state = settings.getValue (standaloneStateKey);
    if (state.isEmpty() || isSoundBase64Block (state))
        return false;

    // An empty state, which the holder skips, also hides one in a fallback
    // set: JUCE's settings common to all users are the same file on Linux.
    settings.setValue (standaloneStateKey, juce::String());
    return true;
}

namespace
{
// PropertiesFile's binary forms start with one of these, read as a
// little-endian int; the compressed form is zlib data after it.
constexpr auto binaryMagic = juce::ByteOrder::makeInt ('P', 'R', 'O', 'P');
constexpr auto compressedMagic = juce::ByteOrder::makeInt ('C', 'P', 'R', 'P');

// Names tried for a file set aside, before the app gives up and leaves it.
constexpr int maxSetAsideNames = 1000;

// JUCE's XML parser steps one character past a hexadecimal character
// reference that runs to the end of its text ("&#x4"), and reads on beyond
// it. parseBoundedXml pads its own copy with zeros; the settings file and its
// values reach JUCE's parser as they are.
bool endsInHexReference (const char* text, size_t numBytes)
{
    auto start = static_cast<size_t> (std::find (text, text + numBytes, 0) - text);
    while (start > 0 && std::isxdigit (static_cast<unsigned char> (text[start - 1])) != 0)
        --start;
    return start >= 3 && text[start - 3] == '&' && text[start - 2] == '#'
           && (text[start - 1] == 'x' || text[start - 1] == 'X');
}

// A key or value as JUCE may take it: JUCE decodes every one as UTF-8 and
// parses every value as XML when it saves the settings.
bool isSoundText (const char* text, size_t numBytes)
{
    return isBoundedXmlText (text, numBytes, maxSettingsElementStarts) && ! endsInHexReference (text, numBytes);
}

bool isSoundText (const juce::String& text)
{
    return isSoundText (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// The binary form as PropertiesFile::loadAsBinary reads it: an int count,
// then that many keys and values, each ending at a zero byte or at the end
// of the data; a pair with an empty key is skipped.
bool isSoundBinary (const char* p, const char* end)
{
    juce::int64 count = end - p >= 4 ? static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (p)) : 0;
    p += std::min<std::ptrdiff_t> (4, end - p);
    const auto nextString = [&p, end] {
        const auto* start = p;
        p = std::find (p, end, 0);
        const auto length = static_cast<size_t> (p - start);
        p += p < end ? 1 : 0;
        return std::pair { start, length };
    };

    int values = 0;
    while (--count >= 0 && p < end)
    {
        const auto [key, keyBytes] = nextString();
        const auto [value, valueBytes] = nextString();
        if (keyBytes > 0
            && (++values > maxSettingsValues || ! isSoundText (key, keyBytes) || ! isSoundText (value, valueBytes)))
            return false;
    }
    return true;
}

// The compressed form, inflated no further than one byte past the bound.
bool isSoundCompressed (const char* p, const char* end)
{
    juce::MemoryInputStream compressed (p, static_cast<size_t> (end - p), false);
    juce::GZIPDecompressorInputStream inflating (compressed);
    juce::MemoryOutputStream inflated;
    std::array<char, 65536> chunk;
    while (inflated.getDataSize() <= maxSettingsBytes)
    {
        const auto wanted = std::min (chunk.size(), maxSettingsBytes + 1 - inflated.getDataSize());
        const auto got = inflating.read (chunk.data(), static_cast<int> (wanted));
        if (got <= 0)
            break;
        inflated.write (chunk.data(), static_cast<size_t> (got));
    }
    const auto* data = static_cast<const char*> (inflated.getData());
    return inflated.getDataSize() <= maxSettingsBytes && isSoundBinary (data, data + inflated.getDataSize());
}

// Whether an element anywhere in the tree follows a text among its siblings.
// JUCE writes a value's element back as single-line text, and writes such an
// element with an indentation it then ends with a null line break: strlen of
// null. The app's values hold no text beside elements.
bool hasElementAfterText (const juce::XmlElement& root)
{
    std::vector<const juce::XmlElement*> pending { &root };
    while (! pending.empty())
    {
        const auto* element = pending.back();
        pending.pop_back();
        bool afterText = false;
        for (const auto* child = element->getFirstChildElement(); child != nullptr; child = child->getNextElement())
        {
            if (child->isTextElement())
            {
                afterText = true;
                continue;
            }
            if (afterText)
                return true;
            pending.push_back (child);
        }
    }
    return false;
}

// The XML form as PropertiesFile::loadAsXml reads it: a value is a VALUE
// element's first child element as text, or else its "val" attribute. A
// document that is not PROPERTIES gives no values.
bool isSoundXml (const char* p, const char* end)
{
    // JUCE first parses the file's first 8 KiB alone, cut wherever that
    // falls, for the root element's name.
    constexpr size_t firstPassBytes = 8192;
    if (static_cast<size_t> (end - p) > firstPassBytes && endsInHexReference (p, firstPassBytes))
        return false;

    // JUCE skips a byte order mark before it parses a file.
    if (end - p >= 3 && std::memcmp (p, "\xef\xbb\xbf", 3) == 0)
        p += 3;

    const auto size = static_cast<size_t> (end - p);
    if (! isSoundText (p, size))
        return false;

    const auto document = parseBoundedXml (p, size, maxSettingsElementStarts);
    if (document == nullptr || ! document->hasTagName ("PROPERTIES"))
        return true;

    int values = 0;
    for (const auto* element : document->getChildWithTagNameIterator ("VALUE"))
    {
        const auto key = element->getStringAttribute ("name");
        if (key.isEmpty())
            continue;
        const auto* child = element->getFirstChildElement();
        if (child != nullptr && hasElementAfterText (*child))
            return false;
        const auto value = child != nullptr
                               ? child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                               : element->getStringAttribute ("val");
        if (++values > maxSettingsValues || ! isSoundText (key) || ! isSoundText (value))
            return false;
    }
    return true;
}

bool isSoundSettings (const juce::MemoryBlock& bytes)
{
    const auto* p = bytes.isEmpty() ? "" : static_cast<const char*> (bytes.getData());
    const auto* end = p + bytes.getSize();
    const auto magic = bytes.getSize() >= 4 ? juce::ByteOrder::littleEndianInt (p) : 0;
    if (magic == compressedMagic)
        return isSoundCompressed (p + 4, end);
    if (magic == binaryMagic)
        return isSoundBinary (p + 4, end);
    return isSoundXml (p, end);
}

// A rename that fails with EEXIST rather than replace what is there.
int renameWithoutReplacing (const char* from, const char* to)
{
#if defined(__APPLE__)
    return renamex_np (from, to, RENAME_EXCL);
#else
    return renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#endif
}

bool setAside (const juce::File& file)
{
    const auto from = file.getFullPathName();
    for (int n = 1; n <= maxSetAsideNames; ++n)
    {
        const auto to = from + ".unreadable" + (n > 1 ? "-" + juce::String (n) : juce::String());
        if (renameWithoutReplacing (from.toRawUTF8(), to.toRawUTF8()) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}
} // namespace

SettingsFileScreen screenSettingsFile (const juce::File& file)
{
    // Read only if it is a regular file (through a link too, as JUCE reads
    // it) within the bound: a FIFO is not opened, so cannot block.
    bool unreadable = false;
    if (const auto bytes = readSmallFileBytes (file, static_cast<juce::int64> (maxSettingsBytes), &unreadable))
    {
        if (isSoundSettings (*bytes))
            return SettingsFileScreen::kept;
    }
    // Where nothing is, or nothing can be read, JUCE reads nothing either.
    else if (unreadable || ! file.exists())
        return SettingsFileScreen::kept;

    return setAside (file) ? SettingsFileScreen::setAside : SettingsFileScreen::leftInPlace;
}

} // namespace morvint
