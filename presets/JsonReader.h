#pragma once

#include <juce_core/juce_core.h>

namespace morvint
{

// How deep arrays and objects may nest in JSON read from outside. A user
// preset nests two deep, the factory list four; the bound also keeps the
// recursive destruction of the resulting var tree shallow.
constexpr int maxJsonDepth = 64;

enum class JsonOutcome
{
    parsed,  // the text parsed; the result is what juce::JSON::parse gives
    invalid, // JSON::parse would fail; the result is void
    tooDeep  // more than maxJsonDepth containers open at once; the result is void
};

// Reads JSON text exactly as juce::JSON::parse (const String&) does (the same
// accepted texts, quirks included, giving the same var), but without
// recursion: open containers live on a heap stack, so no text can exhaust the
// thread's stack. A text that opens more than maxJsonDepth containers at
// once is refused. Where JUCE's parser would read past the end of the text
// (a '-' with nothing but white space after it), this reader stops at the
// end, and the text is invalid.
JsonOutcome readJson (const juce::String& text, juce::var& result);

// The parsed value, or void when the text is invalid or too deep.
juce::var readJson (const juce::String& text);

} // namespace morvint
