#pragma once

#include "EsrajEngine.h"
#include "HeldNotes.h"
#include "KeyboardNoteQueue.h"
#include "PresetLibrary.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>

namespace morvint
{

// What a snapshot of the tree holds with every parameter at its default.
ParamSnapshot defaultSnapshot (const juce::AudioProcessorValueTreeState& tree);

class MorvintEsrajProcessor : public juce::AudioProcessor,
                              public juce::AudioProcessorValueTreeState::Listener,
                              public juce::AsyncUpdater
{
public:
    explicit MorvintEsrajProcessor (juce::File presetFolder);
    ~MorvintEsrajProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    void reset() override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    void applyPreset (const Preset& preset);
    void stepPreset (int delta);

    // One MIDI message at the audio thread; the engine reads its raw bytes.
    void handleMidiEvent (const juce::MidiMessage& message);

    // The current preset key, safe to use on the message thread while a host
    // restores state on another thread.
    juce::String getPresetKey() const;
    void setPresetKey (const juce::String& key);

    std::function<void()> onPresetChanged;
    juce::AudioProcessorValueTreeState parameters;
    // A capture takes a field from here when its parameter holds a value
    // that is not a finite number.
    const ParamSnapshot parameterDefaults;
    PresetLibrary presets;
    // The window's scale, saved with the state and kept within these bounds.
    static constexpr float minUiScale = 0.75f;
    static constexpr float maxUiScale = 2.0f;
    std::atomic<float> uiScale { 0.8f };
    std::atomic<bool> showKeys { true };
    HeldNotes heldNotes;
    KeyboardNoteQueue keyboardQueue;
    std::atomic<bool> presetDirty { false };
    std::atomic<bool> loadingPreset { false };
    std::unique_ptr<EsrajEngine> engine;

private:
    void notifyPresetChanged();
    // Restores a state block, or changes nothing when it is refused.
    void restoreState (const void* data, int sizeInBytes);

    // The largest block the host announced at its last prepareToPlay. Before
    // the first none is known, and a buffer is taken as it comes. Like
    // `engine`, set while the host is not rendering.
    int preparedBlockSize = std::numeric_limits<int>::max();

    // Read and written only under `presetLock`, which guards it between a host
    // thread restoring state and the message thread; never taken on the audio
    // thread.
    juce::String preset;
    mutable juce::SpinLock presetLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MorvintEsrajProcessor)
};

} // namespace morvint
