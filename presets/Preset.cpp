#include "Preset.h"
#include "AsciiText.h"

#include <cmath>
#include <limits>

namespace morvint
{

namespace
{
std::string asciiLowerCase (const juce::String& text)
{
    std::string s = text.toStdString();

    for (auto& c : s)
        c = static_cast<char> (asciiLower (static_cast<unsigned char> (c)));

    return s;
}

std::optional<PresetCategory> parseCategory (const juce::String& text)
{
    // A text longer than the longest category name is none of them.
    constexpr size_t longest = sizeof ("character") - 1;
    if (text.getNumBytesAsUTF8() > longest)
        return std::nullopt;

    const auto lower = asciiLowerCase (text);

    if (lower == "classic")
        return PresetCategory::Classic;
    if (lower == "character")
        return PresetCategory::Character;
    if (lower == "raga")
        return PresetCategory::Raga;
    if (lower == "room")
        return PresetCategory::Room;

    return std::nullopt;
}
} // namespace

juce::String Preset::key() const
{
    return juce::String (isUser ? "user/" : "factory/") + name;
}

std::optional<Preset> Preset::fromVar (const juce::var& value)
{
    auto* object = value.getDynamicObject();

    if (object == nullptr)
        return std::nullopt;

    const auto& props = object->getProperties();

    Preset p;
    p.name = props["name"].toString().trim();

    const auto category = parseCategory (props["category"].toString());

    if (! category.has_value() || p.name.isEmpty()
        || p.name.getNumBytesAsUTF8() > static_cast<size_t> (maxPresetNameBytes))
        return std::nullopt;

    p.category = *category;
    p.description = props["description"].toString();

    if (auto* tags = props["tags"].getArray())
        for (const auto& tag : *tags)
        {
            if (p.tags.size() == maxPresetTags)
                break;
            if (tag.isString())
                p.tags.add (tag.toString());
        }

    if (auto* params = props["params"].getDynamicObject())
    {
        for (const auto& entry : params->getProperties())
        {
            const auto& v = entry.value;

            if (! (v.isInt() || v.isInt64() || v.isDouble() || v.isBool()))
                continue;

            // JUCE reads a number too large for a double, such as 1e999, as
            // infinity: left out. A finite one beyond a float's range stays
            // finite, so that applying clamps it like any value out of range.
            const auto value = static_cast<double> (v);
            constexpr auto largest = static_cast<double> (std::numeric_limits<float>::max());
            if (std::isfinite (value))
                p.params[entry.name.toString().toStdString()] =
                    static_cast<float> (juce::jlimit (-largest, largest, value));
        }
    }

    p.isUser = false;
    return p;
}

} // namespace morvint
