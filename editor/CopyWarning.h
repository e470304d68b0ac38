#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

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
// plug-in folders. The window gives its page this process's own; tests give
// folders of their own.
struct InstallPlaces
{
    juce::File executable;
    juce::File systemRoot;
    juce::File userRoot;

    static InstallPlaces ofThisProcess();
};

// Looks for the own bundle's folder name, under the same parent folder name,
// in the other plug-in root. Never in the standalone app, which has no bundle
// a host could load. Reads at most the other copy's small Info.plist.
std::optional<OtherCopy> findOtherInstalledCopy (juce::AudioProcessor::WrapperType wrapper,
                                                 const InstallPlaces& places);

// The banner's text for a copy that was found.
juce::String copyWarningMessage (const OtherCopy& copy);

// The dismissible banner that names the other copy. Starts hidden; the page
// fills in the message and shows it when the search finds a copy.
class CopyWarning : public juce::Component
{
public:
    CopyWarning();
    ~CopyWarning() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Hides the banner; nothing shows it again while the page lives.
    void dismiss();

    juce::Label message;
    juce::HyperlinkButton howToFix;
    juce::TextButton close;

private:
    JUCE_DECLARE_NON_COPYABLE (CopyWarning)
};

} // namespace morvint
