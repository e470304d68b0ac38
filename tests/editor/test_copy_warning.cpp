/*
 * Tests three things: the search for another installed copy of the plug-in bundle, the warning
 * text built from what it finds, and the banner and page that show it. InstallTree builds a
 * system-wide and a per-user plug-in root inside one temporary folder. Each test lays out bundles,
 * links, plists or special files there. It then hands findOtherInstalledCopy an InstallPlaces
 * naming its own executable and both roots, mostly through searchWithin, so that a read that
 * blocks fails the test instead of hanging it. Cases that reuse the tree first delete the base
 * folder, which removes both roots, and then rebuild what they need. The banner tests check
 * CopyWarning's children, layout and painting directly. The page tests check that EditorContent
 * runs the search when it is built and that a dismissed banner stays hidden for that page.
 */
#include "CopyWarning.h"
#include "EditorTestSupport.h"
#include "TempFolder.h"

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
// The own bundle's folder name. The cases expect a copy to be found only under this exact name, in
// the same format folder, in the other root.
const juce::String bundleName ("Brevalune Esraj.component");
// The key whose following string is reported as the copy's version. The cases surround it with
// whitespace, comments, entities and other keys to see what still yields a version.
const juce::String versionKey ("<key>CFBundleShortVersionString</key>");

// Builds an XML plist: the declaration, then the optional prolog (a document type line), then one
// dict holding a CFBundleName pair followed by dictBody. An empty dictBody yields a dict without
// the version key, so no version can be read from it.
juce::String plistWith (const juce::String& dictBody, const juce::String& prolog = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + prolog
           + "<plist version=\"1.0\">\n<dict>\n"
             "  <key>CFBundleName</key>\n  <string>Brevalune Esraj</string>\n"
           + dictBody + "</dict>\n</plist>\n";
}

// A system-wide and a per-user plug-in root in a folder of their own.
class InstallTree : public ::testing::Test
{
protected:
    // Both roots must exist before every test. ASSERT here stops the test on failure.
    void SetUp() override
    {
        ASSERT_TRUE (systemRoot().createDirectory());
        ASSERT_TRUE (userRoot().createDirectory());
    }

    // The per-user root sits under a home folder inside base, so deleting base removes both roots
    // at once.
    juce::File systemRoot() const { return base.getChildFile ("Library/Audio/Plug-Ins"); }
    juce::File userRoot() const { return base.getChildFile ("home/Library/Audio/Plug-Ins"); }

    // A bundle folder with its executable; returns the bundle.
    juce::File makeBundle (const juce::File& root, const juce::String& relative = "Components/" + bundleName)
    {
        // A bundle is a folder holding Contents/MacOS/<name>. The executable only holds
        // placeholder text; the search learns of it through the path placesFor passes on.
        const auto bundle = root.getChildFile (relative);
        const auto exe = bundle.getChildFile ("Contents/MacOS/Brevalune Esraj");
        // EXPECT rather than ASSERT: gtest's ASSERT macros return void, so they cannot appear in a
        // function that returns a File.
        EXPECT_TRUE (exe.getParentDirectory().createDirectory());
        EXPECT_TRUE (exe.replaceWithText ("binary"));
        return bundle;
    }

    // Writes the exact UTF-8 bytes of text to Contents/Info.plist, creating Contents first if
    // needed.
    void writePlist (const juce::File& bundle, const juce::String& text)
    {
        const auto f = bundle.getChildFile ("Contents/Info.plist");
        ASSERT_TRUE (f.getParentDirectory().createDirectory());
        ASSERT_TRUE (f.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }

    // Must stay in step with the executable path makeBundle creates. Tests pass its result to
    // placesFor as the running executable.
    static juce::File executableOf (const juce::File& bundle)
    {
        return bundle.getChildFile ("Contents/MacOS/Brevalune Esraj");
    }

    // A symbolic link at the own bundle's place in the system-wide root.
    void linkInSystemRootTo (const juce::File& target)
    {
        // The link takes the own bundle's name in the system root's Components folder. The cases
        // using it expect nothing to be reported when the link leads to the running bundle or to a
        // bundle in the same folder whose name differs only in case.
        const auto link = systemRoot().getChildFile ("Components/" + bundleName);
        ASSERT_TRUE (link.getParentDirectory().createDirectory());
        // The link holds the target's absolute path; ::symlink returns 0 on success.
        ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    }

    // Aggregate order: the running executable, then the system-wide root, then the per-user root.
    InstallPlaces placesFor (const juce::File& executable) const { return { executable, systemRoot(), userRoot() }; }

    // temp is declared before base, so the reference binds to a folder member that is already
    // constructed. base is that temporary folder itself, deleted and rebuilt between cases.
    TempFolder temp;
    const juce::File& base = temp.folder;
};

// The search with a time limit: a reader that blocks on a FIFO fails the
// test instead of hanging it.
std::optional<OtherCopy> searchWithin (const InstallPlaces& places, const juce::File& fifoToRelease = {})
{
    // The search runs on its own thread so the wait below can time out. places is captured by copy
    // for that thread. The wrapper is always Audio Unit here; the standalone case calls
    // findOtherInstalledCopy directly.
    auto search = std::async (std::launch::async, [places] {
        return morvint::findOtherInstalledCopy (juce::AudioProcessor::wrapperType_AudioUnit, places);
    });

    // Opening a FIFO for reading blocks until a writer opens it. So after 30 seconds the test is
    // failed, and a non-blocking open for writing lets the blocked open return; closing it right
    // away gives the reader end of file.
    if (search.wait_for (std::chrono::seconds (30)) != std::future_status::ready)
    {
        ADD_FAILURE() << "the search blocked";
        // Release the blocked reader so the test can finish.
        const int fd = ::open (fifoToRelease.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        // A negative fd means the open failed, for instance when no reader is waiting on the FIFO.
        // There is then nothing to close.
        if (fd >= 0)
            ::close (fd);
    }

    // get waits for the search thread, whether it finished in time or was released above.
    return search.get();
}
} // namespace

TEST_F (InstallTree, FindsTheSameBundleInTheOtherRoot)
{
    // Own bundle in the user's folder, copy in the system-wide one, and the reverse.
    {
        const auto own = makeBundle (userRoot());
        const auto other = makeBundle (systemRoot());
        // Spaces and line breaks surround the version, and 2.4.0 is expected, so the reported
        // version is trimmed.
        writePlist (other, plistWith (versionKey + "\n  <string>\n   2.4.0 \n  </string>\n"));

        const auto copy = searchWithin (placesFor (executableOf (own)));
        ASSERT_TRUE (copy.has_value());
        EXPECT_EQ (copy->path, other.getFullPathName());
        EXPECT_EQ (copy->version, "2.4.0");
    }

    // Deleting base takes both roots with it. makeBundle's createDirectory builds the folders it
    // needs again.
    ASSERT_TRUE (base.deleteRecursively());
    {
        const auto own = makeBundle (systemRoot());
        const auto other = makeBundle (userRoot());

        const auto copy = searchWithin (placesFor (executableOf (own)));
        ASSERT_TRUE (copy.has_value());
        EXPECT_EQ (copy->path, other.getFullPathName());
        // This copy has no Info.plist. It is still reported, with an empty version.
        EXPECT_EQ (copy->version, "");
    }

    // Running from elsewhere with a copy in both roots: the system-wide one is named.
    ASSERT_TRUE (base.deleteRecursively());
    {
        // The own bundle lies in a build folder outside both roots, so neither root is "own", and
        // both hold a copy.
        const auto own = makeBundle (base.getChildFile ("build"));
        const auto inSystem = makeBundle (systemRoot());
        makeBundle (userRoot());

        const auto copy = searchWithin (placesFor (executableOf (own)));
        ASSERT_TRUE (copy.has_value());
        EXPECT_EQ (copy->path, inSystem.getFullPathName());
    }

    // Any of the three bundle kinds, whatever the case of its extension.
    for (const auto* relative : { "VST3/Brevalune Esraj.VST3", "CLAP/Brevalune Esraj.clap" })
    {
        // Each format lives in its own folder under both roots. Each pass starts from an empty
        // tree.
        ASSERT_TRUE (base.deleteRecursively());
        const auto own = makeBundle (userRoot(), relative);
        const auto other = makeBundle (systemRoot(), relative);

        const auto copy = searchWithin (placesFor (executableOf (own)));
        // Streaming relative names the failing format in the message.
        ASSERT_TRUE (copy.has_value()) << relative;
        EXPECT_EQ (copy->path, other.getFullPathName());
    }
}

TEST_F (InstallTree, ReportsNothingWithoutAnotherCopy)
{
    // arrange builds a case's files and returns the places to search. wrapper stays Audio Unit
    // except in the standalone case.
    struct Case
    {
        const char* what;
        std::function<InstallPlaces()> arrange;
        juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_AudioUnit;
    };

    // Each call makes the own bundle in the user root again. The loop wipes the tree before every
    // case, so each case starts without it.
    const auto ownInUser = [this] { return makeBundle (userRoot()); };

    // The arrangements are functions so that each runs only after the loop has wiped and rebuilt
    // the roots. Files built here would be lost to the first deletion.
    const Case cases[] = {
        { "no copy at all", [&] { return placesFor (executableOf (ownInUser())); } },
        { "a link in the other root to the running bundle",
          [&] {
              const auto own = ownInUser();
              linkInSystemRootTo (own);
              return placesFor (executableOf (own));
          } },
        { "a link whose target differs from the running bundle only in case",
          [&] {
              const auto own = ownInUser();
              // The link's target is a second bundle in the user root whose name differs from the
              // own one only in letter case. Nothing is expected to be reported for it.
              linkInSystemRootTo (makeBundle (userRoot(), "Components/BREVALUNE ESRAJ.COMPONENT"));
              return placesFor (executableOf (own));
          } },
        { "a plain file at the copy's place",
          [&] {
              const auto own = ownInUser();
              // A regular file, not a folder, sits under the bundle's exact name and place.
              const auto file = systemRoot().getChildFile ("Components/" + bundleName);
              EXPECT_TRUE (file.getParentDirectory().createDirectory());
              EXPECT_TRUE (file.replaceWithText ("not a bundle"));
              return placesFor (executableOf (own));
          } },
        { "another format's bundle in its own folder",
          [&] {
              // A VST3 bundle while the running one is a component. Only the same format's folder
              // counts.
              makeBundle (systemRoot(), "VST3/Brevalune Esraj.vst3");
              return placesFor (executableOf (ownInUser()));
          } },
        { "the same bundle name under another folder",
          [&] {
              makeBundle (systemRoot(), "Other/" + bundleName);
              return placesFor (executableOf (ownInUser()));
          } },
        { "another bundle name",
          [&] {
              makeBundle (systemRoot(), "Components/Brevalune Esraj 2.component");
              return placesFor (executableOf (ownInUser()));
          } },
        { "an executable outside any bundle",
          [&] {
              makeBundle (systemRoot());
              makeBundle (userRoot());
              // This executable lies directly in Components, not inside a bundle's Contents/MacOS.
              // No bundle can be derived from it, although both roots hold one.
              const auto exe = userRoot().getChildFile ("Components/Brevalune Esraj");
              EXPECT_TRUE (exe.replaceWithText ("binary"));
              return placesFor (exe);
          } },
        { "the standalone app",
          [&] {
              makeBundle (systemRoot());
              return placesFor (executableOf (ownInUser()));
          },
          juce::AudioProcessor::wrapperType_Standalone },
    };

    for (const auto& c : cases)
    {
        // SCOPED_TRACE labels every failure below with the case's description.
        SCOPED_TRACE (c.what);
        // The tree is wiped and rebuilt for each case, since SetUp runs only once per test.
        ASSERT_TRUE (base.deleteRecursively());
        ASSERT_TRUE (systemRoot().createDirectory());
        ASSERT_TRUE (userRoot().createDirectory());

        // Called directly: no arrangement here makes a FIFO, so nothing can block.
        EXPECT_FALSE (morvint::findOtherInstalledCopy (c.wrapper, c.arrange()).has_value());
    }

    // This process is no plug-in bundle, and Linux has no such roots.
    EXPECT_FALSE (
        morvint::findOtherInstalledCopy (juce::AudioProcessor::wrapperType_VST3, InstallPlaces::ofThisProcess())
            .has_value());
}

// What the other copy's Info.plist yields as its version, including files that
// must not be read or must not be followed anywhere else.
TEST_F (InstallTree, VersionFromTheOtherInfoPlist)
{
    // The standard plist document type line, with a public identifier and an external DTD. The
    // cases using it still expect the version, so such a line is read past.
    const auto standardDoctype = juce::String ("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n");
    // A version that is only an entity reference. Every case using it expects an empty version,
    // wherever the entity's definition would come from.
    const auto entityValue = versionKey + "<string>&ver;</string>\n";

    // write fills the other bundle's Contents folder; version is the version the search must
    // report for it.
    struct Case
    {
        const char* what;
        std::function<void (const juce::File& contents)> write;
        const char* version;
    };

    const Case cases[] = {
        { "the key and a string",
          [&] (const juce::File& c) {
              c.getChildFile ("Info.plist").replaceWithText (plistWith (versionKey + "<string>3.0.1</string>\n"));
          },
          "3.0.1" },
        { "Apple's own document type line",
          [&] (const juce::File& c) {
              c.getChildFile ("Info.plist")
                  .replaceWithText (plistWith (versionKey + "<string>3.0.1</string>\n", standardDoctype));
          },
          "3.0.1" },
        { "as many keys as a built bundle's list has, and more (75 pairs)",
          [&] (const juce::File& c) {
              // 75 filler pairs come before the version key, to check that a long dict is read
              // through to the end.
              juce::String keys;
              for (int i = 0; i < 75; ++i)
                  keys << "<key>Key" << i << "</key><string>" << i << "</string>\n";
              c.getChildFile ("Info.plist")
                  .replaceWithText (plistWith (keys + versionKey + "<string>3.0.2</string>\n", standardDoctype));
          },
          "3.0.2" },
        { "tags in capitals and a comment before the value",
          [&] (const juce::File& c) {
              // Capital tags and no XML declaration, yet 1.2 is expected. Tag names are matched
              // without regard to case, but the key text is not (see the lower-case key case
              // below).
              c.getChildFile ("Info.plist")
                  .replaceWithText (
                      "<PLIST><DICT><KEY>CFBundleShortVersionString</KEY><!-- why --><STRING>1.2</STRING></DICT></PLIST>");
          },
          "1.2" },
        { "the version of the first dict only",
          [&] (const juce::File& c) {
              // CFBundleVersion is in the first dict and the version key only in the second. The
              // empty result shows that only the first dict is read and that CFBundleVersion is no
              // substitute.
              c.getChildFile ("Info.plist")
                  .replaceWithText ("<plist><array/><dict><key>CFBundleVersion</key><string>77</string></dict>"
                                    "<dict>"
                                    + versionKey + "<string>9</string></dict></plist>");
          },
          "" },
        { "the key in another case",
          [&] (const juce::File& c) {
              c.getChildFile ("Info.plist")
                  .replaceWithText (plistWith ("<key>cfbundleshortversionstring</key><string>3</string>"));
          },
          "" },
        { "the key last",
          [&] (const juce::File& c) { c.getChildFile ("Info.plist").replaceWithText (plistWith (versionKey)); }, "" },
        { "no such key",
          [&] (const juce::File& c) {
              c.getChildFile ("Info.plist")
                  .replaceWithText (plistWith ("<key>CFBundleVersion</key><string>3</string>"));
          },
          "" },
        { "no Info.plist", [] (const juce::File&) {}, "" },
        { "a binary property list",
          [] (const juce::File& c) {
              // sizeof less one leaves out the literal's terminating zero. The expected empty
              // version shows a binary list is not read for one.
              const char data[] = "bplist00\xd1\x01\x02_\x10\x1a"
                                  "CFBundleShortVersionString"
                                  "S3.0\x08\x0b";
              c.getChildFile ("Info.plist").replaceWithData (data, sizeof (data) - 1);
          },
          "" },
        { "a folder named Info.plist", [] (const juce::File& c) { c.getChildFile ("Info.plist").createDirectory(); },
          "" },
        { "a FIFO",
          [] (const juce::File& c) { ::mkfifo (c.getChildFile ("Info.plist").getFullPathName().toRawUTF8(), 0600); },
          "" },
        { "a link to a device",
          [] (const juce::File& c) {
              ::symlink ("/dev/zero", c.getChildFile ("Info.plist").getFullPathName().toRawUTF8());
          },
          "" },
        { "a valid file of 2 MiB",
          [&] (const juce::File& c) {
              // A well-formed file padded with 2 MiB of spaces after the value is expected to
              // yield no version at all.
              c.getChildFile ("Info.plist")
                  .replaceWithText (plistWith (versionKey + "<string>3.0.1</string>\n"
                                               + juce::String::repeatedString (" ", 2 * 1024 * 1024)));
          },
          "" },
        { "a document type that names a file with the entity",
          [&] (const juce::File& c) {
              // version.dtd beside Info.plist defines ver. The empty result shows the entity is
              // not taken from that file.
              c.getChildFile ("version.dtd").replaceWithText ("<!ENTITY ver \"6.6.6\">");
              c.getChildFile ("Info.plist")
                  .replaceWithText (plistWith (entityValue, "<!DOCTYPE plist SYSTEM \"version.dtd\">\n"));
          },
          "" },
        { "an external parameter entity",
          [&] (const juce::File& c) {
              // Same file, pulled in through a parameter entity inside an internal subset. Again
              // no version is expected.
              c.getChildFile ("version.dtd").replaceWithText ("<!ENTITY ver \"6.6.6\">");
              c.getChildFile ("Info.plist")
                  .replaceWithText (
                      plistWith (entityValue, "<!DOCTYPE plist [ <!ENTITY % ext SYSTEM \"version.dtd\"> %ext; ]>\n"));
          },
          "" },
        { "an entity that refers to itself",
          [&] (const juce::File& c) {
              // ver expands to itself twice. The search must return, and with no version.
              c.getChildFile ("Info.plist")
                  .replaceWithText (plistWith (entityValue, "<!DOCTYPE plist [ <!ENTITY ver \"&ver;&ver;\"> ]>\n"));
          },
          "" },
        { "a processing instruction inside the value",
          [&] (const juce::File& c) {
              // A processing instruction inside the string leaves no plain version to report.
              c.getChildFile ("Info.plist").replaceWithText (plistWith (versionKey + "<string><?x?>3.0.1</string>\n"));
          },
          "" },
        // Cut off where the parser would step past the end of the text.
        { "a file cut off after the first byte of a character",
          [&] (const juce::File& c) {
              // The text up to and including <dict>, the key and the start of the value, then 0xf0
              // alone. That byte starts a four-byte UTF-8 sequence, so the file ends in the middle
              // of a character.
              const auto head =
                  plistWith ({}).upToFirstOccurrenceOf ("<dict>", true, false) + versionKey + "<string>3.0";
              juce::MemoryBlock bytes (head.toRawUTF8(), head.getNumBytesAsUTF8());
              bytes.append ("\xf0", 1);
              c.getChildFile ("Info.plist").replaceWithData (bytes.getData(), bytes.getSize());
          },
          "" },
        { "a file cut off in a character reference",
          [&] (const juce::File& c) {
              // Ends inside a hexadecimal character reference that has no closing semicolon.
              c.getChildFile ("Info.plist")
                  .replaceWithText (plistWith ({}).upToFirstOccurrenceOf ("<dict>", true, false) + versionKey
                                    + "<string>3.0&#x7");
          },
          "" },
        { "nesting deep enough to overflow a recursive parser",
          [&] (const juce::File& c) {
              // 300000 unclosed elements follow the version pair. The version comes first, yet an
              // empty one is expected.
              c.getChildFile ("Info.plist")
                  .replaceWithText (
                      plistWith (versionKey + "<string>3</string>" + juce::String::repeatedString ("<a>", 300000)));
          },
          "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (base.deleteRecursively());
        const auto own = makeBundle (userRoot());
        const auto other = makeBundle (systemRoot());
        // Only the other copy's Contents is written. The own bundle has no Info.plist.
        c.write (other.getChildFile ("Contents"));

        // The other copy's Info.plist path goes to searchWithin, so the FIFO case's blocked read
        // can be released.
        const auto copy = searchWithin (placesFor (executableOf (own)), other.getChildFile ("Contents/Info.plist"));
        // Every case finds the copy; only its version differs.
        ASSERT_TRUE (copy.has_value());
        EXPECT_EQ (copy->version, c.version);
    }
}

TEST (CopyWarningMessage, NamesTheFolderTheVersionAndOurOwnVersion)
{
    const juce::String own (ESRAJ_VERSION_STRING);
    // The own version must have at least three dot-separated parts, as the messages below quote
    // it.
    ASSERT_TRUE (own.matchesWildcard ("*.*.*", false));

    // The message names the folder holding the bundle, not the bundle, and puts the copy's version
    // in parentheses. The own version ends the text.
    EXPECT_EQ (
        morvint::copyWarningMessage ({ "/Library/Audio/Plug-Ins/Components/Brevalune Esraj.component", "2.4.0" }),
        "Another copy of the esraj (2.4.0) is installed in /Library/Audio/Plug-Ins/Components. "
        "Your music software may load it instead of this one ("
            + own + ").");
    // With an empty version, the parenthesised part is left out altogether.
    EXPECT_EQ (morvint::copyWarningMessage ({ "/home/ann/Library/Audio/Plug-Ins/VST3/Brevalune Esraj.vst3", "" }),
               "Another copy of the esraj is installed in /home/ann/Library/Audio/Plug-Ins/VST3. "
               "Your music software may load it instead of this one ("
                   + own + ").");
}

TEST (Banner, ChildrenAsBuilt)
{
    // A freshly built banner is hidden and unnamed, and its message is empty until a copy is
    // reported.
    CopyWarning banner;

    EXPECT_FALSE (banner.isVisible());
    EXPECT_TRUE (banner.getName().isEmpty());
    // The child order is checked by index: message, then the link, then the close button.
    ASSERT_EQ (banner.getNumChildComponents(), 3);
    EXPECT_EQ (banner.getChildComponent (0), &banner.message);
    EXPECT_EQ (banner.getChildComponent (1), &banner.howToFix);
    EXPECT_EQ (banner.getChildComponent (2), &banner.close);

    EXPECT_TRUE (banner.message.isVisible());
    EXPECT_TRUE (banner.message.getText().isEmpty());
    EXPECT_EQ (banner.message.getFont().getTypefaceName(), "Inter");
    EXPECT_EQ (banner.message.getFont().getTypefaceStyle(), "Regular");
    EXPECT_FLOAT_EQ (banner.message.getFont().getHeight(), 13.0f);
    EXPECT_EQ (banner.message.findColour (juce::Label::textColourId).getARGB(), 0xffe9dcc8u);
    EXPECT_EQ (banner.message.getJustificationType(), juce::Justification::centredLeft);
    // The message may squeeze to 80 % of its width before it is cut short.
    EXPECT_FLOAT_EQ (banner.message.getMinimumHorizontalScale(), 0.8f);

    EXPECT_TRUE (banner.howToFix.isVisible());
    EXPECT_EQ (banner.howToFix.getButtonText(), "How to fix");
    EXPECT_EQ (banner.howToFix.getURL().toString (false), juce::String (ESRAJ_HELP_URL));
    EXPECT_EQ (banner.howToFix.findColour (juce::HyperlinkButton::textColourId).getARGB(), 0xffd8a660u);

    EXPECT_TRUE (banner.close.isVisible());
    EXPECT_EQ (banner.close.getName(), "x");
    EXPECT_EQ (banner.close.getButtonText(), "x");
    // getTitle is the accessible title, so assistive tools announce Dismiss rather than the x
    // shown.
    EXPECT_EQ (banner.close.getTitle(), "Dismiss");
}

TEST (Banner, LaysOutItsChildrenFromTheRight)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<int> message, howToFix, close;
    };

    // In the first case the children sit 14 in from each side. The close button is 28 square, from
    // x = 952 - 14 - 28 = 910 and y = (44 - 28) / 2 = 8. The link takes the 100 before it, from
    // 810. The message keeps 810 - 14 = 796.
    const Case cases[] = {
        // The page's size.
        { 952, 44, { 14, 6, 796, 32 }, { 810, 6, 100, 32 }, { 910, 8, 28, 28 } },
        // Too narrow for the link's full slice: the message keeps nothing.
        { 100, 44, { 14, 6, 0, 32 }, { 14, 6, 44, 32 }, { 58, 8, 28, 28 } },
        // Less than the margins: every slice is empty, the button's box stays 28 square.
        { 20, 10, { 14, 6, 0, 0 }, { 14, 6, 0, 0 }, { 0, -8, 28, 28 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
        CopyWarning banner;
        banner.setSize (c.w, c.h);
        EXPECT_EQ (banner.message.getBounds(), c.message);
        EXPECT_EQ (banner.howToFix.getBounds(), c.howToFix);
        EXPECT_EQ (banner.close.getBounds(), c.close);
    }
}

TEST (Banner, PaintsARoundedPanelWithAGoldEdge)
{
    CopyWarning banner;
    // Made visible so the snapshot paints the banner as the page would.
    banner.setBounds (0, 0, 952, 44);
    banner.setVisible (true);

    // Twice the size, so that the edge of the panel (0.5 in) and of its one
    // unit wide outline (0 to 1) fall on pixel boundaries.
    const auto image = banner.createComponentSnapshot (banner.getLocalBounds(), true, 2.0f);
    // The 952 x 44 banner drawn at scale 2.
    ASSERT_EQ (image.getWidth(), 1904);
    ASSERT_EQ (image.getHeight(), 88);

    // The panel's fill is partly transparent (alpha 0xeb), and the edge more so (0x99).
    // edgeOverPanel is the edge composited on the fill, where the outline overlaps the panel.
    const juce::Colour panel (0xeb17110d);
    const juce::Colour edge (0x99d8a660);
    const auto edgeOverPanel = over (edge, panel);
    const auto transparent = [&image] (int x, int y) { return image.getPixelAt (x, y).getAlpha() == 0; };

    EXPECT_TRUE (pixelNear (image, 20, 44, panel, 1.0));   // left margin, beside the message
    EXPECT_TRUE (pixelNear (image, 1000, 6, panel, 1.0));  // above the children
    EXPECT_TRUE (pixelNear (image, 1000, 82, panel, 1.0)); // below them
    EXPECT_TRUE (pixelNear (image, 1892, 44, panel, 1.0)); // right margin, beside the button

    // Premultiplied 8-bit blending and the rasteriser's coverage steps move
    // the outline's channels by up to 2.
    EXPECT_TRUE (pixelNear (image, 0, 44, edge, 3.0)); // outline outside the panel, all four sides
    EXPECT_TRUE (pixelNear (image, 1903, 44, edge, 3.0));
    EXPECT_TRUE (pixelNear (image, 1000, 0, edge, 3.0));
    EXPECT_TRUE (pixelNear (image, 1000, 87, edge, 3.0));
    // At scale 2, pixel 1 covers units 0.5 to 1. That lies both on the outline (0 to 1) and inside
    // the panel (from 0.5), so the edge shows over the panel.
    EXPECT_TRUE (pixelNear (image, 1, 44, edgeOverPanel, 3.0)); // outline over the panel
    EXPECT_TRUE (pixelNear (image, 1000, 86, edgeOverPanel, 3.0));

    // Rounded with corner 10: 2.25 units in from a corner lies 11.7 from the
    // arc's centre at (10.5, 10.5), beyond the outline's outer radius of 10.5.
    EXPECT_TRUE (transparent (4, 4));
    // The same corner test mirrored: 1899 = 1904 - 1 - 4 and 83 = 88 - 1 - 4.
    EXPECT_TRUE (transparent (1899, 4));
    EXPECT_TRUE (transparent (4, 83));
    EXPECT_TRUE (transparent (1899, 83));
    // Where a straight edge meets the curve, 10 units from the corner, it is panel again.
    EXPECT_TRUE (pixelNear (image, 21, 4, panel, 1.0));
}

// The page searches the places its maker gives it and puts what it found on
// the banner.
TEST_F (InstallTree, ThePageShowsTheCopyItFinds)
{
    const juce::String ownVersion (ESRAJ_VERSION_STRING);
    const juce::String tail = ". Your music software may load it instead of this one (" + ownVersion + ").";
    MorvintEsrajProcessor p ({});

    {
        const auto own = makeBundle (userRoot());
        const auto other = makeBundle (systemRoot());
        writePlist (other, plistWith (versionKey + "<string>2.4.0</string>\n"));

        // The places to search are EditorContent's second argument. The banner is filled in while
        // the page is built.
        EditorContent page (p, placesFor (executableOf (own)));
        EXPECT_TRUE (page.copyWarning.isVisible());
        // The message names the root's Components folder, the copy's parent, with the copy's
        // version in parentheses.
        EXPECT_EQ (page.copyWarning.message.getText(), "Another copy of the esraj (2.4.0) is installed in "
                                                           + systemRoot().getFullPathName() + "/Components" + tail);
        // The tooltip holds the copy's full bundle path, which the message leaves out.
        EXPECT_EQ (page.copyWarning.message.getTooltip(), other.getFullPathName());
    }

    ASSERT_TRUE (base.deleteRecursively());
    {
        const auto own = makeBundle (systemRoot());
        const auto other = makeBundle (userRoot());

        EditorContent page (p, placesFor (executableOf (own)));
        EXPECT_TRUE (page.copyWarning.isVisible());
        // No Info.plist here, so the message carries no version.
        EXPECT_EQ (page.copyWarning.message.getText(),
                   "Another copy of the esraj is installed in " + userRoot().getFullPathName() + "/Components" + tail);
        EXPECT_EQ (page.copyWarning.message.getTooltip(), other.getFullPathName());
    }
}

TEST_F (InstallTree, ThePageShowsNoBannerWithoutACopyOrInTheApp)
{
    const auto own = makeBundle (userRoot());
    {
        MorvintEsrajProcessor p ({});
        EditorContent page (p, placesFor (executableOf (own)));
        EXPECT_FALSE (page.copyWarning.isVisible());
        // Without a copy, the text and tooltip stay empty too, not merely hidden.
        EXPECT_TRUE (page.copyWarning.message.getText().isEmpty());
        EXPECT_TRUE (page.copyWarning.message.getTooltip().isEmpty());
    }

    // The app is no bundle a host could load: a copy in the other root is
    // not worth a warning there.
    makeBundle (systemRoot());
    // The next processor built takes this wrapper type. Resetting it to Undefined right after
    // keeps later processors from being built as standalone.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    MorvintEsrajProcessor app ({});
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    // Confirms the wrapper type took effect before the page is built.
    ASSERT_EQ (app.wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    // The same places, with a copy in the system root. Only the standalone wrapper keeps the
    // banner hidden.
    EditorContent page (app, placesFor (executableOf (own)));
    EXPECT_FALSE (page.copyWarning.isVisible());
}

TEST_F (InstallTree, ClosingTheBannerHidesItUntilTheNextPage)
{
    const auto own = makeBundle (userRoot());
    makeBundle (systemRoot());
    const auto places = placesFor (executableOf (own));
    MorvintEsrajProcessor p ({});
    {
        EditorContent page (p, places);
        // The steps below would prove nothing if the banner never appeared.
        ASSERT_TRUE (page.copyWarning.isVisible());
        click (page.copyWarning.close);
        EXPECT_FALSE (page.copyWarning.isVisible());

        // Nothing the page does afterwards brings it back: laying out again
        // with and without the keyboard, the settings page coming and going,
        // a preset change, time passing.
        click (page.keyboardButton);
        click (page.keyboardButton);
        click (page.settingsButton);
        click (page.settingsButton);
        click (page.nextButton);
        page.refreshPresetLabel();
        // Runs the message loop for a while, so that any timer or asynchronous update the page has
        // gets a chance to show the banner again.
        pumpMessages (200);
        EXPECT_FALSE (page.copyWarning.isVisible());
    }

    // A new page searches again and shows it again.
    EditorContent again (p, places);
    // Same processor and places. A newly built page searches afresh and ignores the earlier
    // dismissal.
    EXPECT_TRUE (again.copyWarning.isVisible());
}

} // namespace morvint::test
