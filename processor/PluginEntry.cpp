#include "PluginProcessor.h"
#include "PresetFolder.h"

// The host's instance: the preset folder under the user's application data,
// with the one-time copy of the earlier folder done first.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new morvint::MorvintEsrajProcessor (morvint::preparePresetFolder());
}
