/*
 * Keeps two preset lists: factory presets from the JSON embedded in the binary, and user presets
 * read from files in the folder's "Presets" child directory. loadFactory and loadUser each clear
 * and rebuild their own vector. findByKey, steppingOrder and step return pointers into those
 * vectors, so such a pointer lasts only until the next load. Every order puts factory presets
 * first, then user presets sorted by name.
 */
#include "PresetLibrary.h"
#include "AsciiText.h"
#include "BinaryData.h"
#include "JsonReader.h"
#include "NamePool.h"
#include "SmallFile.h"

#include <algorithm>
#include <cstring>

namespace morvint
{

namespace
{
const char* const presetExtension = ".esrajpreset";

// Compares only the last bytes of the UTF-8 text, folding A-Z alone: "Warm.ESRAJPRESET" matches,
// and a name no longer than the suffix matches only if it equals it.
bool endsWithAsciiIgnoringCase (const juce::String& text, const char* suffix)
{
    const auto* t = text.toRawUTF8();
    const auto textLen = std::strlen (t);
    const auto suffixLen = std::strlen (suffix);

    if (textLen < suffixLen)
        return false;

    const auto* tail = t + (textLen - suffixLen);

    for (size_t i = 0; i < suffixLen; ++i)
        if (asciiLower (static_cast<unsigned char> (tail[i])) != asciiLower (static_cast<unsigned char> (suffix[i])))
            return false;

    return true;
}

// Plain length and byte equality of the UTF-8 forms, with no case folding or Unicode
// normalisation.
bool sameBytes (const juce::String& a, const juce::String& b)
{
    const auto lenA = a.getNumBytesAsUTF8();
    return lenA == b.getNumBytesAsUTF8() && std::memcmp (a.toRawUTF8(), b.toRawUTF8(), lenA) == 0;
}
} // namespace

bool isPresetFileName (const juce::String& fileName)
{
    return endsWithAsciiIgnoringCase (fileName, presetExtension);
}

std::optional<PresetFile> readPresetFile (const juce::File& file, bool* unreadable)
{
    // Only a regular file within the size limit is read, so a FIFO, a device
    // or a huge file cannot block or exhaust the host.
    auto bytes = readSmallFileBytes (file, maxPresetFileBytes, unreadable);
    if (! bytes.has_value())
        return std::nullopt;

    auto preset = Preset::fromVar (
        readJson (juce::String::createStringFromData (bytes->getData(), static_cast<int> (bytes->getSize()))));
    // Runs even when the value is not a usable preset, since parsing may already have added names
    // to the pool.
    releaseUnusedNames();
    if (! preset.has_value())
        return std::nullopt;

    return PresetFile { std::move (*bytes), std::move (*preset) };
}

// Orders by UTF-8 bytes with A-Z folded, a prefix before its longer text: "abc" comes before
// "ABCD", and "Bass" and "bass" compare equal. Non-ASCII bytes compare by unsigned value, so they
// follow all ASCII.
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

PresetLibrary::PresetLibrary (juce::File folderToUse) : folder (std::move (folderToUse))
{
}

void PresetLibrary::loadFactory()
{
    factory.clear();

    juce::String text;

    // With no embedded list, text stays empty, readJson gives void, and the factory list stays
    // empty.
    if (MorvintData::factory_json != nullptr && MorvintData::factory_jsonSize > 0)
        text = juce::String::fromUTF8 (MorvintData::factory_json, MorvintData::factory_jsonSize);

    const auto root = readJson (text);

    if (root.getDynamicObject() == nullptr)
        return;

    // Elements that Preset::fromVar rejects are skipped, and the rest keep file order.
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
        if (! isPresetFileName (file.getFileName()))
            continue;

        if (auto read = readPresetFile (file))
        {
            read->preset.isUser = true;
            user.push_back (std::move (read->preset));
        }
    }

    // std::sort is not stable, so names that compare equal keep no guaranteed relative order.
    std::sort (user.begin(), user.end(), comparePresetNames);
}

const Preset* PresetLibrary::findByKey (const juce::String& key) const
{
    // Returns the first match, so among user presets with the same name, the earlier one in sorted
    // order wins.
    for (const auto& p : factory)
        if (sameBytes (p.key(), key))
            return &p;

    for (const auto& p : user)
        if (sameBytes (p.key(), key))
            return &p;

    return nullptr;
}

std::vector<const Preset*> PresetLibrary::steppingOrder() const
{
    std::vector<const Preset*> order;
    order.reserve (factory.size() + user.size());
    for (const auto& p : factory)
        order.push_back (&p);
    for (const auto& p : user)
        order.push_back (&p);
    return order;
}

const Preset* PresetLibrary::step (const juce::String& currentKey, int delta) const
{
    const auto order = steppingOrder();
    if (order.empty())
        return nullptr;

    // Two user files may carry the same name: the later one holds the place.
    const int n = static_cast<int> (order.size());
    int current = -1;
    for (int k = 0; k < n; ++k)
        if (order[static_cast<size_t> (k)]->key() == currentKey)
            current = k;

    int target;
    // With n = 5, current = 0 and delta = -1: -1 % 5 is -1, plus 5 is 4, and 4 % 5 is 4, so the
    // step wraps to the last preset. For an unknown key, a delta of zero or less picks the last
    // preset and a positive delta picks the first.
    if (current >= 0)
        target = (((current + delta) % n) + n) % n;
    else
        target = delta <= 0 ? n - 1 : 0;

    return order[static_cast<size_t> (target)];
}

} // namespace morvint
