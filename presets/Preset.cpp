#include "Preset.h"

namespace morvint
{

namespace
{
    // Only A-Z are folded: a locale-aware lower-casing would let other letters
    // (a dotted capital I, say) turn into ASCII and match a category.
    std::string asciiLower (const juce::String& text)
    {
        std::string s = text.toStdString();

        for (auto& c : s)
            if (c >= 'A' && c <= 'Z')
                c = (char) (c - 'A' + 'a');

        return s;
    }

    std::optional<PresetCategory> parseCategory (const juce::String& text)
    {
        const auto lower = asciiLower (text);

        if (lower == "classic")    return PresetCategory::Classic;
        if (lower == "character")  return PresetCategory::Character;
        if (lower == "raga")       return PresetCategory::Raga;
        if (lower == "room")       return PresetCategory::Room;

        return std::nullopt;
    }
}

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

    if (! category.has_value() || p.name.isEmpty())
        return std::nullopt;

    p.category = *category;
    p.description = props["description"].toString();

    if (auto* tags = props["tags"].getArray())
        for (const auto& tag : *tags)
            if (tag.isString())
                p.tags.add (tag.toString());

    if (auto* params = props["params"].getDynamicObject())
    {
        for (const auto& entry : params->getProperties())
        {
            const auto& v = entry.value;

            if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
                p.params[entry.name.toString().toStdString()] = (float) (double) v;
        }
    }

    p.isUser = false;
    return p;
}

} // namespace morvint
