#include "PluginProcessor.h"
#include "PresetFolder.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new morvint::MorvintEsrajProcessor (morvint::preparePresetFolder());
}
