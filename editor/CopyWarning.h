#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace morvint
{

// Another installed copy of this plug-in's bundle, which a host might load
// instead of this one.
struct OtherCopy
{
    juce::String path;    // the other bundle's folder
    juce::String version; // its version text, possibly empty
};

// Where to look: the running executable and the system-wide and per-user
// plug-in folders. The window passes this process's own; tests pass folders
// of their own.
struct InstallPlaces
{
    juce::File executable;
    juce::File systemRoot;
    juce::File userRoot;

    static InstallPlaces ofThisProcess();
};

std::optional<OtherCopy> findOtherInstalledCopy (juce::AudioProcessor::WrapperType wrapper,
                                                 const InstallPlaces& places);

// The banner's text for a copy that was found.
juce::String copyWarningMessage (const OtherCopy& copy);

// The dismissible banner that names the other copy.
class CopyWarning : public juce::Component
{
public:
    CopyWarning();
    ~CopyWarning() override;

    juce::Label message;

private:
    JUCE_DECLARE_NON_COPYABLE (CopyWarning)
};

} // namespace morvint
