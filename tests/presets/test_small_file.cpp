#include "SmallFile.h"

#include <gtest/gtest.h>

namespace morvint::test
{

// The size limit is inclusive; what is not a regular file is never read
// (a FIFO is covered where the preset library reads user presets).
TEST (SmallFile, ReadsOnlyRegularFilesUpToTheLimit)
{
    juce::TemporaryFile atLimitFile, aboveLimitFile, utf16File;
    const auto atLimit = atLimitFile.getFile();
    const auto aboveLimit = aboveLimitFile.getFile();
    ASSERT_TRUE (atLimit.replaceWithText (juce::String::repeatedString ("a", 4096)));
    ASSERT_TRUE (aboveLimit.replaceWithText (juce::String::repeatedString ("a", 4097)));

    const auto read = morvint::readSmallFile (atLimit, 4096);
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->length(), 4096);

    EXPECT_FALSE (morvint::readSmallFile (aboveLimit, 4096).has_value());
    EXPECT_FALSE (morvint::readSmallFile (atLimit.getParentDirectory(), 4096).has_value());
    EXPECT_FALSE (morvint::readSmallFile (atLimit.getSiblingFile (juce::Uuid().toString()), 4096).has_value());
    EXPECT_FALSE (morvint::readSmallFile (juce::File ("/dev/null"), 4096).has_value());

    // Text in UTF-16 with its byte order mark is decoded, as for any text file.
    const auto utf16 = utf16File.getFile();
    const char bytes[] = { '\xff', '\xfe', 'e', 0, 's', 0, 'r', 0, 'a', 0, 'j', 0 };
    ASSERT_TRUE (utf16.replaceWithData (bytes, sizeof (bytes)));
    EXPECT_EQ (morvint::readSmallFile (utf16, 4096), std::optional<juce::String> ("esraj"));
}

} // namespace morvint::test
