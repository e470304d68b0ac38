#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace morvint
{

// The most element starts ('<' not followed by '/') that XML read from
// outside may hold. JUCE's XML parser, XmlElement's destructor and the value
// tree code all recurse once per nesting level, and no element can nest
// deeper than the text has element starts, so this bounds their depth. The
// parser takes the most stack per level: about 320 bytes in a Release build
// and 1.7 KB under AddressSanitizer (bench/stack_depth), so 100 levels leave
// a 256 KiB thread well over half free in the one and a third in the other.
// A saved state holds 27 ("<?xml", the root and 25 parameters). Another
// bundle's property list is read with a larger bound of its own.
constexpr int maxXmlElementStarts = 100;

// The most '=' characters that XML read from outside may hold. JUCE reads no
// attribute without one, so this bounds the attributes, whose handling
// costs time that grows with the square of their number: each name becomes a
// juce::Identifier in JUCE's sorted pool of names, and an element's
// attributes and a value tree's properties are searched from the start at
// every insertion. A saved state holds about 60, plus any a preset name
// brings.
constexpr int maxXmlEquals = 1000;

// The longest saved-state text a restore reads, in bytes. A state is about
// 2 KB.
constexpr int maxStateTextBytes = 64 * 1024;

// Parses XML from outside the plug-in (a host's saved state, another
// program's file) with juce::XmlDocument, or gives nothing for text that
// JUCE's parser could mishandle:
// - more than maxXmlElementStarts element starts, or more than maxXmlEquals
//   '=' characters;
// - a document type declaration ("<!DOCTYPE", in any case): only a DTD can
//   define entities, which JUCE expands into elements, into further
//   entities without bound, or into the contents of other files;
// - bytes that are not well-formed UTF-8 (JUCE steps over a malformed
//   sequence by its lead byte alone);
// - a processing instruction other than the XML declaration at the start
//   (inside an element, one followed by text makes JUCE's parser loop
//   forever).
// The text ends at its first zero byte. A reader that runs only on a thread
// with a large stack (the message thread) may allow more element starts.
std::unique_ptr<juce::XmlElement> parseBoundedXml (const void* data, size_t numBytes,
                                                   int maxElementStarts = maxXmlElementStarts);
std::unique_ptr<juce::XmlElement> parseBoundedXml (const juce::String& text,
                                                   int maxElementStarts = maxXmlElementStarts);

// Whether text passes the checks parseBoundedXml makes before it parses.
bool isBoundedXmlText (const void* data, size_t numBytes, int maxElementStarts = maxXmlElementStarts);

// The element starts ('<' not followed by '/') and '=' characters of XML
// text, wherever they stand: what parseBoundedXml bounds.
struct XmlMarkup
{
    int elementStarts = 0;
    int equals = 0;
};
XmlMarkup countXmlMarkup (const juce::String& text);

// The XML of a saved-state block, read as AudioProcessor::getXmlFromBinary
// reads it (the magic "VC2!", a length field above 0, then as many bytes of
// text as the field gives and the block holds) and parsed with
// parseBoundedXml; nothing when the block or its text is refused, a text
// longer than maxStateTextBytes or an attribute that a value tree would read
// as binary data ("base64:" before its name) included.
std::unique_ptr<juce::XmlElement> parseStateBlock (const void* data, int sizeInBytes);

} // namespace morvint
