#include "Preset.h"
#include "AsciiText.h"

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
                p.params[entry.name.toString().toStdString()] = static_cast<float> (static_cast<double> (v));
        }
    }

    p.isUser = false;
    return p;
}

} // namespace morvint
