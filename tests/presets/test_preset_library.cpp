#include "JsonReader.h"
#include "PresetLibrary.h"
#include "TempFolder.h"
#include "Utf8Text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvint::test
{

namespace
{

juce::String presetJson (const juce::String& name, const juce::String& extra = {})
{
    return "{\"name\": \"" + name + "\", \"category\": \"Classic\"" + extra + "}";
}

// A user preset folder of its own under the temporary folder, removed afterwards.
class PresetUserFolder : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (presets().createDirectory()); }

    juce::File presets() const { return root.getChildFile ("Presets"); }

    void write (const juce::String& relativePath, const juce::String& text)
    {
        const auto f = presets().getChildFile (relativePath);
        ASSERT_TRUE (f.getParentDirectory().createDirectory());
        ASSERT_TRUE (f.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }

    std::vector<juce::String> loadUserNames()
    {
        PresetLibrary library (root);
        library.loadUser();
        std::vector<juce::String> names;

        for (const auto& p : library.user)
        {
            EXPECT_TRUE (p.isUser);
            names.push_back (p.name);
        }

        return names;
    }

    TempFolder temp;
    const juce::File& root = temp.folder;
};
} // namespace

TEST (PresetNameOrder, ComparesLowerCasedBytes)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool aFirst;
        bool bFirst;
    };

    const Case cases[] = {
        { "apple", "Banana", true, false },
        { "Banana", "Zed", true, false },
        { "apple", "Zed", true, false },
        { "Alpha", "alpha2", true, false }, // prefix first
        { "Alpha", "alpha", false, false }, // equal once folded
        { "_under", "alpha", true, false }, // '_' lies between the capitals and the small letters
        { "Zed", "~tilde", true, false },
        { "~tilde",
          "\xC3\x89"
          "clair",
          true, false }, // a lead byte 0xC3 sorts after ASCII
        { "zzz",
          "\xC3\xA9"
          "clair",
          true, false },
        { "\xC3\x89"
          "clair",
          "\xC3\xA9"
          "clair",
          true, false }, // non-ASCII letters are not folded
        { "", "a", true, false },
    };

    for (const auto& c : cases)
    {
        Preset a, b;
        a.name = utf8 (c.a);
        b.name = utf8 (c.b);
        EXPECT_EQ (morvint::comparePresetNames (a, b), c.aFirst) << c.a << " vs " << c.b;
        EXPECT_EQ (morvint::comparePresetNames (b, a), c.bFirst) << c.b << " vs " << c.a;
    }
}

TEST_F (PresetUserFolder, UserPresetsAreSortedByName)
{
    const char* names[] = { "beta",
                            "Zed",
                            "\xC3\x89"
                            "clair",
                            "Alpha",
                            "apple",
                            "_under",
                            "alpha2",
                            "Banana" };

    for (size_t i = 0; i < std::size (names); ++i)
        write ("p" + juce::String (static_cast<int> (i)) + ".esrajpreset", presetJson (utf8 (names[i])));

    const std::vector<juce::String> expected { "_under",
                                               "Alpha",
                                               "alpha2",
                                               "apple",
                                               "Banana",
                                               "beta",
                                               "Zed",
                                               utf8 ("\xC3\x89"
                                                     "clair") };
    EXPECT_EQ (loadUserNames(), expected);
}

// Which entries of the folder are read, and that odd ones neither hang nor crash.
TEST_F (PresetUserFolder, ListsOnlySaneFilesWithTheExtension)
{
    write ("plain.esrajpreset", presetJson ("Plain"));
    write ("upper.ESRAJPRESET", presetJson ("Upper"));
    write ("mixed.EsrajPreset", presetJson ("Mixed"));
    write (".hidden.esrajpreset", presetJson ("Hidden"));
    write (".broken.esrajpreset", "{\"name\": \"Broken\", ");
    write ("longer.esrajpreset.bak", presetJson ("Backup"));
    write ("longer.esrajpresets", presetJson ("Plural"));
    write ("noextension", presetJson ("Bare"));
    write ("sub/inner.esrajpreset", presetJson ("Inner"));
    write ("folder.esrajpreset/inside.esrajpreset", presetJson ("InsideFolder"));
    write ("array.esrajpreset", "[" + presetJson ("InArray") + "]");

    // Brackets inside strings are text, not nesting; moderate nesting is fine.
    write ("brackets.esrajpreset",
           presetJson ("Brackets", ", \"description\": \"\\\"" + juce::String::repeatedString ("[{", 200) + "\""));
    write ("nested.esrajpreset",
           presetJson ("Nested", ", \"params\": {\"x\": " + juce::String::repeatedString ("[", 20)
                                     + juce::String::repeatedString ("]", 20) + ", \"glide\": 3}"));

    // Deep enough to overflow the stack of a recursive parser.
    write ("deep.esrajpreset", juce::String::repeatedString ("[", 200000));
    write ("deepobject.esrajpreset", juce::String::repeatedString ("{\"a\":", 200000));
    // A double quote inside a single-quoted string must not hide what follows.
    write ("quoted.esrajpreset", "['\"', " + juce::String::repeatedString ("[", 200000));

    // Larger than any preset file, yet valid JSON.
    write ("huge.esrajpreset",
           presetJson ("Huge", ", \"description\": \"" + juce::String::repeatedString ("x", 1100 * 1024) + "\""));

    // A symbolic link to a regular file is followed; one to a device is not read.
    const auto outside = root.getChildFile ("elsewhere.json");
    ASSERT_TRUE (outside.replaceWithText (presetJson ("Linked")));
    ASSERT_EQ (::symlink (outside.getFullPathName().toRawUTF8(),
                          presets().getChildFile ("link.esrajpreset").getFullPathName().toRawUTF8()),
               0);
    ASSERT_EQ (::symlink ("/dev/zero", presets().getChildFile ("zero.esrajpreset").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink (root.getChildFile ("missing").getFullPathName().toRawUTF8(),
                          presets().getChildFile ("dangling.esrajpreset").getFullPathName().toRawUTF8()),
               0);

    // A FIFO nobody writes to: opening it for reading the ordinary way blocks.
    const auto fifo = presets().getChildFile ("pipe.esrajpreset");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    auto loading = std::async (std::launch::async, [this] { return loadUserNames(); });

    if (loading.wait_for (std::chrono::seconds (30)) != std::future_status::ready)
    {
        ADD_FAILURE() << "loading user presets blocked on the FIFO";
        // Release the blocked reader so the test can finish.
        const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close (fd);
    }

    const std::vector<juce::String> expected { "Brackets", "Hidden", "Linked", "Mixed", "Nested", "Plain", "Upper" };
    EXPECT_EQ (loading.get(), expected);
}

// Files whose cost would grow with the square of their size (many distinct
// member names), or that are larger than any preset, are skipped; the same
// just within the bounds load.
TEST_F (PresetUserFolder, WideAndLargeFilesAreSkipped)
{
    const auto params = [] (int count) {
        juce::StringArray list;
        for (int i = 0; i < count; ++i)
            list.add ("\"p" + juce::String (i) + "\": 1");
        return ", \"params\": {" + list.joinIntoString (", ") + "}";
    };
    // A preset of exactly this many bytes, its description filling it.
    const auto ofBytes = [] (const juce::String& name, juce::int64 bytes) {
        const auto frame = static_cast<int> (presetJson (name, ", \"description\": \"\"").getNumBytesAsUTF8());
        return presetJson (name, ", \"description\": \""
                                     + juce::String::repeatedString ("d", static_cast<int> (bytes) - frame) + "\"");
    };

    // The preset object's "name", "category" and "params" count among the
    // members. Each file but the large ones is well within the size bound.
    write ("wide.esrajpreset", presetJson ("Wide", params (maxJsonMembers - 3)));
    write ("wider.esrajpreset", presetJson ("Wider", params (maxJsonMembers - 2)));
    write ("keys.esrajpreset", presetJson ("Keys", params (400)));
    write ("large.esrajpreset", ofBytes ("Large", maxPresetFileBytes));
    write ("larger.esrajpreset", ofBytes ("Larger", maxPresetFileBytes + 1));
    write ("17000.esrajpreset", ofBytes ("Of 17000 bytes", 17000));

    ASSERT_EQ (presets().getChildFile ("large.esrajpreset").getSize(), maxPresetFileBytes);
    const std::vector<juce::String> expected { "Large", "Wide" };
    EXPECT_EQ (loadUserNames(), expected);
}

TEST_F (PresetUserFolder, MissingOrEmptyFolderGivesNoUserPresets)
{
    PresetLibrary empty (root);
    empty.loadFactory();
    empty.loadUser();
    EXPECT_TRUE (empty.user.empty());
    EXPECT_EQ (empty.factory.size(), 14u);

    ASSERT_TRUE (presets().deleteRecursively());
    ASSERT_TRUE (presets().replaceWithText (presetJson ("NotAFolder"))); // "Presets" is a file
    PresetLibrary notFolder (root);
    notFolder.loadUser();
    EXPECT_TRUE (notFolder.user.empty());

    PresetLibrary missing (root.getChildFile ("nowhere"));
    missing.loadUser();
    EXPECT_TRUE (missing.user.empty());
}

TEST_F (PresetUserFolder, FindByKeyTellsFactoryFromUserPresets)
{
    write ("concert.esrajpreset", presetJson ("Concert", ", \"description\": \"mine\""));
    write ("twin1.esrajpreset", presetJson ("Twin", ", \"description\": \"one\""));
    write ("twin2.esrajpreset", presetJson ("Twin", ", \"description\": \"two\""));

    PresetLibrary library (root);
    library.loadFactory();
    library.loadUser();

    // Both records of the same name load and share one key.
    ASSERT_EQ (library.user.size(), 3u);
    EXPECT_EQ (library.user[0].key(), "user/Concert");
    EXPECT_EQ (library.user[1].key(), "user/Twin");
    EXPECT_EQ (library.user[2].key(), "user/Twin");
    EXPECT_NE (library.user[1].description, library.user[2].description);

    EXPECT_EQ (library.findByKey ("factory/Concert"), &library.factory[0]);
    EXPECT_EQ (library.findByKey ("user/Concert"), &library.user[0]);
    EXPECT_EQ (library.findByKey ("user/Twin"), &library.user[1]);
    EXPECT_EQ (library.findByKey ("factory/Concert Hall"), &library.factory[13]);

    for (const char* key :
         { "factory/concert", "factory/Concert ", "Concert", "user/", "", "factory/Twin", "user/Yaman" })
        EXPECT_EQ (library.findByKey (key), nullptr) << key;

    // Loading again replaces rather than appends.
    library.loadUser();
    EXPECT_EQ (library.user.size(), 3u);
}

} // namespace morvint::test
