#include "PluginProcessor.h"
#include "NamePool.h"
#include "StateText.h"

#include "PluginEditor.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace morvint
{

namespace
{
const juce::Identifier stateType { "MorvintEsraj" };
const juce::Identifier uiScaleId { "uiScale" };
const juce::Identifier showKeysId { "showKeys" };
const juce::Identifier presetId { "preset" };
const juce::Identifier presetDirtyId { "presetDirty" };
const juce::Identifier paramType { "PARAM" };
const juce::Identifier paramIdId { "id" };
const juce::Identifier paramValueId { "value" };

// A property read as a number. JUCE reads the text "nan" as NaN, which would
// pass every clamp: it counts as text that is not a number, which reads as 0.
double numberOf (const juce::var& value)
{
    const auto number = static_cast<double> (value);
    return std::isnan (number) ? 0.0 : number;
}

// JUCE parses XML that gives an attribute twice, and its value tree then holds
// the name twice: reads see the first, but saving writes the last, so a later
// save would not hold the values in use. Only the first is kept.
void keepFirstOfRepeatedProperties (juce::ValueTree node)
{
    juce::NamedValueSet first;
    for (int i = 0; i < node.getNumProperties(); ++i)
    {
        const auto name = node.getPropertyName (i);
        if (! first.contains (name))
            first.set (name, node.getProperty (name));
    }
    if (first.size() == node.getNumProperties())
        return;

    node.removeAllProperties (nullptr);
    for (const auto& property : first)
        node.setProperty (property.name, property.value, nullptr);
}

// A restore accepts only a state that, saved at any later time, it accepts
// again. What a save may write differently is measured at its longest: the
// four settings (the preset key with every byte escaped to six, as in
// "&quot;", and every byte an '=' to count) and the value of every child
// bound to a parameter. The rest is saved as it was restored.
bool savesWithinBounds (const juce::ValueTree& tree, const juce::StringArray& parameterIds)
{
    constexpr int longestNumber = 32; // a double as JUCE writes it, with room
    constexpr int valueBytes = static_cast<int> (sizeof (" value=\"\"")) - 1 + longestNumber;
    constexpr int settingsBytes =
        static_cast<int> (sizeof (" uiScale=\"\" showKeys=\"0\" preset=\"\" presetDirty=\"0\"")) - 1 + longestNumber
        + 6 * maxPresetKeyBytes;

    auto fixedPart = tree.createCopy();
    for (const auto& setting : { uiScaleId, showKeysId, presetId, presetDirtyId })
        fixedPart.removeProperty (setting, nullptr);

    int values = 0;
    for (auto child : fixedPart)
        if (parameterIds.contains (child.getProperty (paramIdId).toString()))
        {
            child.removeProperty (paramValueId, nullptr);
            ++values;
        }

    const auto text = fixedPart.createXml()->toString (juce::XmlElement::TextFormat().singleLine());
    const auto markup = countXmlMarkup (text);
    return text.getNumBytesAsUTF8() + static_cast<size_t> (settingsBytes + values * valueBytes)
               <= static_cast<size_t> (maxStateTextBytes)
           && markup.equals + 4 + maxPresetKeyBytes + values <= maxXmlEquals
           && markup.elementStarts <= maxXmlElementStarts;
}
} // namespace

MorvintEsrajProcessor::MorvintEsrajProcessor (juce::File presetFolder)
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, stateType, createLayout()), parameterDefaults (defaultSnapshot (parameters)),
      presets (std::move (presetFolder))
{
    presets.loadFactory();
    presets.loadUser();

    for (auto* parameter : getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            parameters.addParameterListener (withId->paramID, this);

    if (const auto* initial = presets.findByKey ("factory/Concert"))
        applyPreset (*initial);
}

MorvintEsrajProcessor::~MorvintEsrajProcessor()
{
    cancelPendingUpdate();

    for (auto* parameter : getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            parameters.removeParameterListener (withId->paramID, this);
}

const juce::String MorvintEsrajProcessor::getName() const
{
    return ESRAJ_PRODUCT_NAME;
}

void MorvintEsrajProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    preparedBlockSize = maximumExpectedSamplesPerBlock;

    // The new engine is complete before it replaces the old one. A rate that
    // is not a positive number, vanishes as a float or lies above the
    // engine's highest leaves no engine, and the processor is silent; so does
    // running out of memory, until a later preparation succeeds.
    try
    {
        engine = EsrajEngine::create (sampleRate, ParamSnapshot::capture (*this));
    }
    catch (const std::bad_alloc&)
    {
        engine.reset();
    }
}

void MorvintEsrajProcessor::releaseResources()
{
}

void MorvintEsrajProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // More samples than the host announced: JUCE's VST3 client and its
    // standalone player hand over channels that hold only the announced
    // length, so nothing past it may be written. That much is cleared and
    // nothing is rendered; the block's MIDI is still handled, so that no
    // note-off is lost, and the keyboard queue waits for a proper block.
    const int numSamples = buffer.getNumSamples();
    if (numSamples > preparedBlockSize)
    {
        if (preparedBlockSize > 0)
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                buffer.clear (channel, 0, preparedBlockSize);
        if (engine != nullptr && buffer.getNumChannels() >= 2)
            for (const auto event : midi)
                engine->handleMidiEvent (event.data, event.numBytes, heldNotes);
        return;
    }

    juce::ScopedNoDenormals noDenormals;
    buffer.clear();

    if (buffer.getNumChannels() < 2 || engine == nullptr)
        return;

    engine->setParameters (ParamSnapshot::capture (*this));

    keyboardQueue.drain ([this] (const KeyboardNoteQueue::Event& event) {
        const int note = event.note & 0x7f;
        if (event.velocity > 0.0f)
            handleMidiEvent (juce::MidiMessage::noteOn (1, note, event.velocity));
        else
            handleMidiEvent (juce::MidiMessage::noteOff (1, note));
    });

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    int done = 0;

    for (const auto event : midi)
    {
        const int position = juce::jlimit (0, numSamples, event.samplePosition);
        if (position > done)
        {
            engine->render (left + done, right + done, position - done);
            done = position;
        }
        engine->handleMidiEvent (event.data, event.numBytes, heldNotes);
    }

    if (done < numSamples)
        engine->render (left + done, right + done, numSamples - done);
}

void MorvintEsrajProcessor::handleMidiEvent (const juce::MidiMessage& message)
{
    if (engine != nullptr)
        engine->handleMidiEvent (message.getRawData(), message.getRawDataSize(), heldNotes);
}

double MorvintEsrajProcessor::getTailLengthSeconds() const
{
    return 4.0;
}
bool MorvintEsrajProcessor::acceptsMidi() const
{
    return true;
}
bool MorvintEsrajProcessor::producesMidi() const
{
    return false;
}
bool MorvintEsrajProcessor::isMidiEffect() const
{
    return false;
}

void MorvintEsrajProcessor::reset()
{
    if (engine != nullptr)
        engine->reset();
}

juce::AudioProcessorEditor* MorvintEsrajProcessor::createEditor()
{
    return new MorvintEsrajEditor (*this);
}

bool MorvintEsrajProcessor::hasEditor() const
{
    return true;
}
int MorvintEsrajProcessor::getNumPrograms()
{
    return 1;
}
int MorvintEsrajProcessor::getCurrentProgram()
{
    return 0;
}
void MorvintEsrajProcessor::setCurrentProgram (int)
{
}
const juce::String MorvintEsrajProcessor::getProgramName (int)
{
    return {};
}
void MorvintEsrajProcessor::changeProgramName (int, const juce::String&)
{
}

bool MorvintEsrajProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (! layouts.inputBuses.isEmpty() && layouts.inputBuses.getReference (0).size() > 0)
        return false;

    const auto output = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet() : layouts.outputBuses.getReference (0);
    return output == juce::AudioChannelSet::stereo();
}

//==============================================================================
void MorvintEsrajProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty (uiScaleId, static_cast<double> (uiScale.load()), nullptr);
    state.setProperty (showKeysId, showKeys.load(), nullptr);
    state.setProperty (presetId, getPresetKey(), nullptr);
    state.setProperty (presetDirtyId, presetDirty.load(), nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void MorvintEsrajProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
    releaseUnusedNames();
}

void MorvintEsrajProcessor::restoreState (const void* data, int sizeInBytes)
{
    const auto xml = parseStateBlock (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType().toString()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;

    const auto key = tree.getProperty (presetId, juce::String()).toString();
    if (key.getNumBytesAsUTF8() > static_cast<size_t> (maxPresetKeyBytes))
        return;

    keepFirstOfRepeatedProperties (tree);
    for (auto child : tree)
        keepFirstOfRepeatedProperties (child);

    // A value that is not a finite number ("nan", "inf", or one too large)
    // is dropped, which gives its parameter the default. The tree binds a
    // parameter to any child carrying its ID, whatever the child's type, so
    // every child is looked at.
    for (auto child : tree)
        if (child.hasProperty (paramValueId)
            && ! std::isfinite (static_cast<double> (child.getProperty (paramValueId))))
            child.removeProperty (paramValueId, nullptr);

    // A parameter the saved state lacks keeps its current value: the tree
    // would otherwise hand it its default.
    juce::StringArray parameterIds;
    std::vector<juce::String> missing;
    for (auto* parameter : getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
        {
            parameterIds.add (withId->paramID);
            if (! tree.getChildWithProperty (paramIdId, withId->paramID).isValid())
                missing.push_back (withId->paramID);
        }
    std::sort (missing.begin(), missing.end(),
               [] (const juce::String& a, const juce::String& b) { return a.compare (b) < 0; });
    for (const auto& id : missing)
    {
        juce::ValueTree child (paramType);
        child.setProperty (paramIdId, id, nullptr);
        child.setProperty (paramValueId, static_cast<double> (parameters.getRawParameterValue (id)->load()), nullptr);
        tree.appendChild (child, nullptr);
    }

    if (! savesWithinBounds (tree, parameterIds))
        return;

    uiScale.store (
        juce::jlimit (minUiScale, maxUiScale, static_cast<float> (numberOf (tree.getProperty (uiScaleId, 0.8f)))));
    showKeys.store (static_cast<bool> (tree.getProperty (showKeysId, true)));

    loadingPreset.store (true);
    parameters.replaceState (tree);
    loadingPreset.store (false);

    setPresetKey (key);
    presetDirty.store (static_cast<bool> (tree.getProperty (presetDirtyId, false)));
    notifyPresetChanged();
}

//==============================================================================
void MorvintEsrajProcessor::parameterChanged (const juce::String&, float)
{
    if (loadingPreset.load())
        return;
    if (presetDirty.exchange (true))
        return;
    triggerAsyncUpdate();
}

void MorvintEsrajProcessor::handleAsyncUpdate()
{
    if (onPresetChanged)
        onPresetChanged();
}

void MorvintEsrajProcessor::notifyPresetChanged()
{
    // A host may restore state off the message thread; the editor's callback
    // belongs to the message thread, so it is reached through the update.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm != nullptr && ! mm->isThisTheMessageThread())
    {
        triggerAsyncUpdate();
        return;
    }
    if (onPresetChanged)
        onPresetChanged();
}

juce::String MorvintEsrajProcessor::getPresetKey() const
{
    const juce::SpinLock::ScopedLockType lock (presetLock);
    return preset;
}

void MorvintEsrajProcessor::setPresetKey (const juce::String& key)
{
    const juce::SpinLock::ScopedLockType lock (presetLock);
    preset = key;
}

//==============================================================================
void MorvintEsrajProcessor::applyPreset (const Preset& p)
{
    loadingPreset.exchange (true);

    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        float normalised = ranged->getDefaultValue();
        const auto found = p.params.find (ranged->paramID.toStdString());
        if (found != p.params.end())
        {
            const auto& r = ranged->getNormalisableRange();
            normalised = ranged->convertTo0to1 (juce::jlimit (r.start, r.end, found->second));
        }

        ranged->beginChangeGesture();
        ranged->setValueNotifyingHost (normalised);
        ranged->endChangeGesture();
    }

    loadingPreset.exchange (false);
    setPresetKey (p.key());
    presetDirty.exchange (false);
    if (onPresetChanged)
        onPresetChanged();
}

void MorvintEsrajProcessor::stepPreset (int delta)
{
    if (const auto* next = presets.step (getPresetKey(), delta))
        applyPreset (*next);
}

} // namespace morvint
