#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <string>

namespace morvint
{

// The longest preset name, in UTF-8 bytes, and with it the longest preset
// key ("factory/" or "user/" and the name). A name is one line in a label;
// a longer one marks a damaged or hostile file, which is skipped.
constexpr int maxPresetNameBytes = 256;
constexpr int maxPresetKeyBytes = 8 + maxPresetNameBytes;

// The most tags a preset keeps: the first ones in the file. A tag is a word
// or two to search by; each kept one costs a string of its own, so a file of
// thousands of one-letter tags would hold about fifteen times its size.
constexpr int maxPresetTags = 64;

enum class PresetCategory : int
{
    Classic = 0,
    Character = 1,
    Raga = 2,
    Room = 3
};

// One preset: a named set of plain parameter values. Copied by value.
struct Preset
{
    juce::String name; // trimmed, never empty once parsed
    PresetCategory category = PresetCategory::Classic;
    juce::StringArray tags; // file order, at most maxPresetTags
    juce::String description;

    // Parameter ID (UTF-8 bytes) to plain value; choice parameters hold the index.
    // Keyed by std::string because its ordering and equality are plain byte
    // comparisons and case-sensitive; juce::String's operator< compares code
    // points through its own rules, which is not the byte order we want.
    // Look up with id.toStdString().
    std::map<std::string, float> params;

    bool isUser = false;

    // "factory/" or "user/" followed by the name.
    juce::String key() const;

    // Builds a record from one parsed JSON preset object; nothing when the
    // value is not an object or has no usable name or category. A value that
    // is not a finite number is left out, so applying the preset gives that
    // parameter its default.
    static std::optional<Preset> fromVar (const juce::var& value);
};

} // namespace morvint
