#pragma once

#include <juce_core/juce_core.h>

namespace morvint::test
{

// A folder under the temporary folder, removed with all it holds at the end
// of the test. Its name is unique: ctest runs tests in parallel processes,
// and a name merely unused at the moment could be taken by two of them at
// once.
struct TempFolder
{
    TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("esraj-test-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }
    ~TempFolder() { folder.deleteRecursively(); }

    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    const juce::File folder;
};

} // namespace morvint::test
