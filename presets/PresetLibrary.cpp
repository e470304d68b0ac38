#include "PresetLibrary.h"
#include "BinaryData.h"
#include "SmallFile.h"

#include <algorithm>
#include <cstring>

namespace morvint
{

namespace
{
    // A preset file is a few hundred bytes; anything far larger is not one.
    constexpr juce::int64 maxPresetFileBytes = 1024 * 1024;

    // JUCE's JSON parser recurses once per array or object level.
    constexpr int maxJsonNesting = 64;

    const char* const presetExtension = ".esrajpreset";

    unsigned char asciiLower (unsigned char c) noexcept
    {
        return (c >= 'A' && c <= 'Z') ? (unsigned char) (c - 'A' + 'a') : c;
    }

    bool endsWithAsciiIgnoringCase (const juce::String& text, const char* suffix)
    {
        const auto* t = text.toRawUTF8();
        const auto textLen = std::strlen (t);
        const auto suffixLen = std::strlen (suffix);

        if (textLen < suffixLen)
            return false;

        const auto* tail = t + (textLen - suffixLen);

        for (size_t i = 0; i < suffixLen; ++i)
            if (asciiLower ((unsigned char) tail[i]) != asciiLower ((unsigned char) suffix[i]))
                return false;

        return true;
    }

    bool sameBytes (const juce::String& a, const juce::String& b)
    {
        const auto lenA = a.getNumBytesAsUTF8();
        return lenA == b.getNumBytesAsUTF8()
            && std::memcmp (a.toRawUTF8(), b.toRawUTF8(), lenA) == 0;
    }

    // Walks the text the way the JSON parser tokenises it (both quote kinds
    // open strings, a backslash escapes one character) and reports whether
    // the array/object nesting stays within the limit. A deeper text would
    // overflow the stack inside the recursive parser.
    bool nestingWithinLimit (const juce::String& text)
    {
        int depth = 0;
        char quote = 0;

        for (const char* p = text.toRawUTF8(); *p != 0; ++p)
        {
            const char c = *p;

            if (quote != 0)
            {
                if (c == '\\')
                {
                    if (p[1] == 0)
                        break;
                    ++p;
                }
                else if (c == quote)
                {
                    quote = 0;
                }
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '[' || c == '{')
            {
                if (++depth > maxJsonNesting)
                    return false;
            }
            else if (c == ']' || c == '}')
            {
                --depth;
            }
        }

        return true;
    }

    juce::var parseJson (const juce::String& text)
    {
        if (! nestingWithinLimit (text))
            return {};

        return juce::JSON::parse (text);
    }

    // Only a regular file within the size limit is read, so a FIFO, a device
    // or a huge file cannot block or exhaust the host.
    std::optional<juce::String> readPresetFile (const juce::File& file)
    {
        return readSmallFile (file, maxPresetFileBytes);
    }
}

bool comparePresetNames (const Preset& a, const Preset& b)
{
    const auto* x = reinterpret_cast<const unsigned char*> (a.name.toRawUTF8());
    const auto* y = reinterpret_cast<const unsigned char*> (b.name.toRawUTF8());
    const auto lenX = a.name.getNumBytesAsUTF8();
    const auto lenY = b.name.getNumBytesAsUTF8();

    for (size_t i = 0; i < lenX && i < lenY; ++i)
    {
        const auto cx = asciiLower (x[i]);
        const auto cy = asciiLower (y[i]);

        if (cx != cy)
            return cx < cy;
    }

    return lenX < lenY;
}

PresetLibrary::PresetLibrary (juce::File folderToUse)
    : folder (std::move (folderToUse))
{
}

void PresetLibrary::loadFactory()
{
    factory.clear();

    juce::String text;

    if (MorvintData::factory_json != nullptr && MorvintData::factory_jsonSize > 0)
        text = juce::String::fromUTF8 (MorvintData::factory_json, MorvintData::factory_jsonSize);

    const auto root = parseJson (text);

    if (root.getDynamicObject() == nullptr)
        return;

    if (auto* list = root.getDynamicObject()->getProperties()["presets"].getArray())
        for (const auto& element : *list)
            if (auto preset = Preset::fromVar (element))
                factory.push_back (std::move (*preset));
}

void PresetLibrary::loadUser()
{
    user.clear();

    const auto dir = folder.getChildFile ("Presets");

    if (! dir.isDirectory())
        return;

    // How JUCE's wildcards treat case differs between systems and locales:
    // list everything and match the extension ourselves, ASCII case only.
    for (const auto& file : dir.findChildFiles (juce::File::findFiles, false, "*"))
    {
        if (! endsWithAsciiIgnoringCase (file.getFileName(), presetExtension))
            continue;

        const auto text = readPresetFile (file);

        if (! text.has_value())
            continue;

        if (auto preset = Preset::fromVar (parseJson (*text)))
        {
            preset->isUser = true;
            user.push_back (std::move (*preset));
        }
    }

    std::sort (user.begin(), user.end(), comparePresetNames);
}

const Preset* PresetLibrary::findByKey (const juce::String& key) const
{
    for (const auto& p : factory)
        if (sameBytes (p.key(), key))
            return &p;

    for (const auto& p : user)
        if (sameBytes (p.key(), key))
            return &p;

    return nullptr;
}

} // namespace morvint
