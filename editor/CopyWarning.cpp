#include "CopyWarning.h"

namespace morvint
{

InstallPlaces InstallPlaces::ofThisProcess()
{
    return { juce::File::getSpecialLocation (juce::File::currentExecutableFile),
             juce::File ("/Library/Audio/Plug-Ins"),
             juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Library/Audio/Plug-Ins") };
}

std::optional<OtherCopy> findOtherInstalledCopy (juce::AudioProcessor::WrapperType, const InstallPlaces&)
{
    return std::nullopt;
}

juce::String copyWarningMessage (const OtherCopy&)
{
    return {};
}

CopyWarning::CopyWarning() {}

CopyWarning::~CopyWarning() = default;

} // namespace morvint
