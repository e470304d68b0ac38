#pragma once

#include <juce_core/juce_core.h>

namespace morvint
{

// How deep arrays and objects may nest in JSON read from outside. A user
// preset nests two deep, the factory list four; the bound also keeps the
// recursive destruction of the resulting var tree shallow.
constexpr int maxJsonDepth = 64;

// How many object members a text may hold, all objects together. Every
// member name becomes a juce::Identifier, and both the object's property set
// (searched from its start at every insertion) and JUCE's process-wide pool
// of names (kept sorted by inserting into one array) cost time that grows
// with the square of the names; bounding the whole text, not each object,
// also bounds how many new names one text adds to the pool. A user preset
// holds at most 31 members, the factory list 95.
constexpr int maxJsonMembers = 256;

enum class JsonOutcome
{
    parsed,  // the text parsed; the result is what juce::JSON::parse gives
    invalid, // JSON::parse would fail; the result is void
    tooDeep, // more than maxJsonDepth containers open at once; the result is void
    tooWide  // more than maxJsonMembers object members; the result is void
};

// Reads JSON text exactly as juce::JSON::parse (const String&) does (the same
// accepted texts, quirks included, giving the same var), but without
// recursion: open containers live on a heap stack, so no text can exhaust the
// thread's stack. A text that opens more than maxJsonDepth containers at
// once, or holds more than maxJsonMembers object members, is refused. Where
// JUCE's parser would read past the end of the text (a '-' with nothing but
// white space after it), this reader stops at the end, and the text is
// invalid.
JsonOutcome readJson (const juce::String& text, juce::var& result);

// The parsed value, or void when the text is invalid or refused.
juce::var readJson (const juce::String& text);

} // namespace morvint
