#include "StateText.h"

#include "AsciiText.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace morvint
{

namespace
{
// UTF-8 as JUCE writes it: every sequence complete and in its shortest form
// (JUCE writes any code point up to 0x1FFFFF, surrogates included).
bool isWellFormedUtf8 (const unsigned char* p, const unsigned char* end)
{
    while (p < end)
    {
        const auto lead = *p++;
        if (lead < 0x80)
            continue;

        const int extra = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : 1;
        if (lead < 0xc2 || lead > 0xf7 || end - p < extra)
            return false;
        for (int i = 0; i < extra; ++i)
            if ((p[i] & 0xc0) != 0x80)
                return false;
        // The shortest form: a three- or four-byte sequence needs its high bits.
        if ((lead == 0xe0 && p[0] < 0xa0) || (lead == 0xf0 && p[0] < 0x90))
            return false;
        p += extra;
    }
    return true;
}

// Every element JUCE creates starts at a literal '<' of the text that is not
// followed by '/', and every attribute at a literal '=': in markup, and,
// when no DTD exists, in an unknown entity's name, which JUCE parses again
// as elements. Counting them all, wherever they stand (in comments, CDATA or
// attribute values too), needs no knowledge of how JUCE reads the text.
XmlMarkup countMarkup (const unsigned char* p, const unsigned char* end)
{
    XmlMarkup count;
    for (; p < end; ++p)
    {
        count.elementStarts += *p == '<' && (p + 1 == end || p[1] != '/') ? 1 : 0;
        count.equals += *p == '=' ? 1 : 0;
    }
    return count;
}

bool containsDoctype (const unsigned char* p, const unsigned char* end)
{
    static constexpr char doctype[] = "<!doctype";
    const auto matches = [] (unsigned char c, char lower) {
        return asciiLower (c) == static_cast<unsigned char> (lower);
    };
    return std::search (p, end, doctype, doctype + sizeof (doctype) - 1, matches) != end;
}

// Only the XML declaration may be a processing instruction.
bool containsInstruction (const unsigned char* p, const unsigned char* end)
{
    p = std::find_if (
        p, end, [] (unsigned char c) { return ! juce::CharacterFunctions::isWhitespace (static_cast<char> (c)); });
    if (end - p >= 5 && std::memcmp (p, "<?xml", 5) == 0)
        p += 2;
    const unsigned char pi[] { '<', '?' };
    return std::search (p, end, pi, pi + 2) != end;
}

// A value tree reads an attribute named "base64:..." as binary data whose
// length the value declares before its text ("-1." or "2000000000."), and
// allocates that much before decoding. The plug-in never saves one.
bool hasBinaryAttribute (const juce::XmlElement& root)
{
    std::vector<const juce::XmlElement*> pending { &root };
    while (! pending.empty())
    {
        const auto& element = *pending.back();
        pending.pop_back();
        for (int i = 0; i < element.getNumAttributes(); ++i)
            if (element.getAttributeName (i).startsWith ("base64:"))
                return true;
        for (const auto* child : element.getChildIterator())
            pending.push_back (child);
    }
    return false;
}
} // namespace

XmlMarkup countXmlMarkup (const juce::String& text)
{
    const auto* p = reinterpret_cast<const unsigned char*> (text.toRawUTF8());
    return countMarkup (p, p + text.getNumBytesAsUTF8());
}

bool isBoundedXmlText (const void* data, size_t numBytes, int maxElementStarts)
{
    if (data == nullptr)
        return false;

    const auto* text = static_cast<const unsigned char*> (data);
    const auto* end = std::find (text, text + numBytes, 0);
    const auto markup = countMarkup (text, end);
    return markup.elementStarts <= maxElementStarts && markup.equals <= maxXmlEquals && isWellFormedUtf8 (text, end)
           && ! containsDoctype (text, end) && ! containsInstruction (text, end);
}

std::unique_ptr<juce::XmlElement> parseBoundedXml (const void* data, size_t numBytes, int maxElementStarts)
{
    if (! isBoundedXmlText (data, numBytes, maxElementStarts))
        return {};

    const auto* text = static_cast<const unsigned char*> (data);
    const auto* end = std::find (text, text + numBytes, 0);

    // Zero bytes after the text: after an unclosed character reference at
    // the end (such as "&#x7") JUCE's parser steps past the end of its text,
    // and there it reads zeros, which end the text, not memory beyond it.
    juce::MemoryBlock padded (text, static_cast<size_t> (end - text));
    padded.setSize (padded.getSize() + 16, true);
    return juce::parseXML (
        juce::String::fromUTF8 (static_cast<const char*> (padded.getData()), static_cast<int> (padded.getSize())));
}

std::unique_ptr<juce::XmlElement> parseBoundedXml (const juce::String& text, int maxElementStarts)
{
    return parseBoundedXml (text.toRawUTF8(), text.getNumBytesAsUTF8(), maxElementStarts);
}

std::unique_ptr<juce::XmlElement> parseStateBlock (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356;
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};

    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    if (length <= 0)
        return {};

    // The text ends at its first zero byte, so only that far is measured.
    const auto* text = static_cast<const char*> (juce::addBytesToPointer (data, 8));
    const auto available = static_cast<size_t> (juce::jmin (length, sizeInBytes - 8));
    if (std::find (text, text + available, 0) - text > maxStateTextBytes)
        return {};

    auto xml = parseBoundedXml (text, available);
    if (xml != nullptr && hasBinaryAttribute (*xml))
        return {};
    return xml;
}

} // namespace morvint
