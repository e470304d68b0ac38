/*
 * Checks the embedded resource table. It covers lookups by resource name and by null or near-miss
 * names, and how the name hash treats bytes above 0x7f, using names from an oracle file. It also
 * checks that the factory text is zero-terminated and matches resources/factory.json byte for
 * byte, and reads the artwork's JPEG frame header. The items table is the expected list, kept in
 * the same order as MorvintData::namedResourceList.
 */
#include "BinaryData.h"
#include "OracleFile.h"

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <cstring>

namespace morvint::test
{

namespace
{
// The test data folder comes from the ESRAJ_TEST_DATA macro; other paths are resolved relative to
// it.
juce::File testData()
{
    return juce::File (ESRAJ_TEST_DATA);
}

// The resource's lookup name, its file name, and the pointer and size a lookup must return.
struct Item
{
    const char* name;
    const char* file;
    const char* data;
    int size;
};

// Must stay in namedResourceList order, because the first test compares the two by index.
const Item items[] = {
    { "InterLight_ttf", "Inter-Light.ttf", MorvintData::InterLight_ttf, MorvintData::InterLight_ttfSize },
    { "InterRegular_ttf", "Inter-Regular.ttf", MorvintData::InterRegular_ttf, MorvintData::InterRegular_ttfSize },
    { "InterSemiBold_ttf", "Inter-SemiBold.ttf", MorvintData::InterSemiBold_ttf, MorvintData::InterSemiBold_ttfSize },
    { "InterBold_ttf", "Inter-Bold.ttf", MorvintData::InterBold_ttf, MorvintData::InterBold_ttfSize },
    { "factory_json", "factory.json", MorvintData::factory_json, MorvintData::factory_jsonSize },
    { "artwork_jpg", "artwork.jpg", MorvintData::artwork_jpg, MorvintData::artwork_jpgSize },
};

// Linear search by lookup name; it returns nullptr when no item matches.
const Item* itemNamed (const juce::String& name)
{
    for (const auto& item : items)
        if (name == item.name)
            return &item;

    return nullptr;
}

// Builds the string with an explicit length, so any zero bytes in the decoded name are kept.
std::string fromHex (const juce::String& hex)
{
    juce::MemoryBlock bytes;
    bytes.loadFromHexString (hex);
    return std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
}
} // namespace

TEST (PresetResources, LookupsByResourceName)
{
    ASSERT_EQ (std::size (items), static_cast<size_t> (MorvintData::namedResourceListSize));

    for (int i = 0; i < MorvintData::namedResourceListSize; ++i)
    {
        const auto& item = items[i];
        SCOPED_TRACE (item.name);

        EXPECT_STREQ (MorvintData::namedResourceList[i], item.name);
        EXPECT_STREQ (MorvintData::originalFilenames[i], item.file);

        int size = -1;
        EXPECT_EQ (MorvintData::getNamedResource (item.name, size), item.data);
        EXPECT_EQ (size, item.size);
        EXPECT_STREQ (MorvintData::getNamedResourceOriginalFilename (item.name), item.file);
        // A file name is not a lookup name, so this finds nothing.
        EXPECT_EQ (MorvintData::getNamedResourceOriginalFilename (item.file), nullptr);
    }

    // Case, emptiness, file names and a trailing space must each miss, and a miss sets size to 0.
    for (const char* name : { "Factory_json", "", "artwork.jpg", "factory.json", "factory_json " })
    {
        int size = -1;
        EXPECT_EQ (MorvintData::getNamedResource (name, size), nullptr) << name;
        EXPECT_EQ (size, 0) << name;
    }

    int size = -1;
    EXPECT_EQ (MorvintData::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
}

// Kept apart: a lookup that hands the null name to strcmp crashes here.
TEST (PresetResources, OriginalFilenameOfNullNameIsNull)
{
    EXPECT_EQ (MorvintData::getNamedResourceOriginalFilename (nullptr), nullptr);
}

// The lookup trusts the hash alone, and hashes bytes as signed values: names
// built by oracle/resource_hashes.py to collide under signed arithmetic find
// the item, names colliding only under unsigned arithmetic find nothing.
TEST (PresetResources, NameHashReadsBytesAsSigned)
{
    const OracleFile hashes (std::string (ESRAJ_TEST_DATA) + "/oracle/resource_hashes.txt");

    for (const bool asSigned : { true, false })
    {
        // Each section holds one row per resource: its lookup name and a colliding name written in
        // hex.
        const auto& rows = hashes.textRows (asSigned ? "signed" : "unsigned");
        EXPECT_EQ (rows.size(), std::size (items)) << "a name for every resource";

        for (const auto& row : rows)
        {
            ASSERT_EQ (row.size(), 2u);
            SCOPED_TRACE ((asSigned ? "signed " : "unsigned ") + row[0] + " " + row[1]);

            const auto* item = itemNamed (row[0]);
            ASSERT_NE (item, nullptr);

            const auto name = fromHex (row[1]);
            // The last byte is above 0x7f, where reading a byte as signed or unsigned gives a
            // different hash.
            ASSERT_GT (static_cast<unsigned char> (name.back()), 0x7f);

            int size = -1;
            const auto* data = MorvintData::getNamedResource (name.c_str(), size);
            // Only a name that collides under signed arithmetic finds the item and its size; the
            // others find nothing and leave size at 0.
            EXPECT_EQ (data, asSigned ? item->data : nullptr);
            EXPECT_EQ (size, asSigned ? item->size : 0);
        }
    }
}

TEST (PresetResources, FactoryTextIsZeroTerminated)
{
    int size = 0;
    const auto* text = MorvintData::getNamedResource ("factory_json", size);
    ASSERT_NE (text, nullptr);
    EXPECT_EQ (size, 2868);
    EXPECT_EQ (MorvintData::factory_jsonSize, 2868);
    // The byte just past the data is zero, so the text can be used as a C string whose strlen
    // equals its size.
    EXPECT_EQ (text[2868], 0);
    EXPECT_EQ (std::strlen (text), 2868u);

    juce::MemoryBlock onDisk;
    // The path climbs from the test data folder to the project's resources folder.
    ASSERT_TRUE (testData().getChildFile ("../../resources/factory.json").loadFileAsData (onDisk));
    ASSERT_EQ (onDisk.getSize(), 2868u);
    EXPECT_EQ (std::memcmp (onDisk.getData(), text, 2868), 0);
}

// Walks the JPEG segments up to the first frame header.
TEST (PresetResources, ArtworkIsABaselineJpegOf1600By800)
{
    // Read as unsigned bytes so that comparisons with 0xFF and similar values hold.
    const auto* p = reinterpret_cast<const unsigned char*> (MorvintData::artwork_jpg);
    const auto n = static_cast<size_t> (MorvintData::artwork_jpgSize);

    // At least room for the start marker and the end marker.
    ASSERT_GE (n, 4u);
    EXPECT_EQ (p[n], 0);
    ASSERT_EQ (p[0], 0xFF);
    ASSERT_EQ (p[1], 0xD8);
    EXPECT_EQ (p[n - 2], 0xFF);
    EXPECT_EQ (p[n - 1], 0xD9);

    // Starts past the start-of-image marker; each segment is 0xFF, a marker byte and a big-endian
    // length.
    size_t pos = 2;
    int frameMarker = -1;

    while (pos + 4 <= n)
    {
        ASSERT_EQ (p[pos], 0xFF) << "at " << pos;
        const int marker = p[pos + 1];

        if (marker == 0xFF)
        {
            ++pos;
            continue;
        } // fill byte

        // The length counts its own two bytes but not the marker, so the next segment starts at
        // pos + 2 + length.
        const size_t length = static_cast<size_t> (p[pos + 2] << 8 | p[pos + 3]);
        // SOF markers are 0xC0 to 0xCF, except 0xC4, 0xC8 and 0xCC, which the JPEG standard uses
        // for other segments.
        const bool isFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;

        if (isFrame)
        {
            ASSERT_LE (pos + 2 + length, n);
            frameMarker = marker;
            const auto* f = p + pos + 4;
            EXPECT_EQ (f[0], 8);                // sample precision
            EXPECT_EQ (f[1] << 8 | f[2], 800);  // height
            EXPECT_EQ (f[3] << 8 | f[4], 1600); // width
            EXPECT_EQ (f[5], 3);                // components
            break;
        }

        // Reaching a scan (0xDA) before any frame header fails the test, since frame data would
        // follow.
        ASSERT_NE (marker, 0xDA) << "scan before any frame header";
        pos += 2 + length;
    }

    // Only 0xC0 marks a baseline frame; any other frame marker fails here.
    EXPECT_EQ (frameMarker, 0xC0) << "not a baseline frame";
}

} // namespace morvint::test
