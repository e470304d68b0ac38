// The audio path with arbitrary MIDI: the input chooses a sample rate and a
// maximum block size for prepareToPlay, then a stream of operations: blocks
// of any size up to that maximum carrying raw MIDI events (one to three
// bytes, now and then a longer system-exclusive-like one) at any sample
// position, parameter changes between blocks, on-screen keyboard notes,
// resets and new preparations. Every output sample must be finite and inside
// the soft clipper's bound of 1.

#include "FuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

using namespace morvint;
using namespace morvint::fuzz;

namespace
{
// At most this much audio per input, so that every input stays quick.
constexpr double maxSecondsPerInput = 1.0;

constexpr double rates[] { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

MorvintEsrajProcessor* processor = nullptr;
const Preset* defaults = nullptr;

void prepare (MorvintEsrajProcessor& p, FuzzedDataProvider& in, double& rate, int& maxBlock)
{
    rate = in.PickValueInArray (rates);
    maxBlock = in.ConsumeIntegralInRange (1, 2048);
    p.prepareToPlay (rate, maxBlock);
}

void addEvent (juce::MidiBuffer& midi, FuzzedDataProvider& in, int numSamples)
{
    const auto kind = in.ConsumeIntegral<uint8_t>();
    const int length = kind < 240 ? 1 + kind % 3 : in.ConsumeIntegralInRange (4, 64);
    auto bytes = in.ConsumeBytes<uint8_t> (static_cast<size_t> (length));
    if (bytes.empty())
        return;
    if (kind >= 248)
    {
        bytes.front() = 0xf0;
        bytes.back() = 0xf7;
    }
    const int position = in.ConsumeIntegralInRange (-4, numSamples + 4);
    midi.addEvent (bytes.data(), static_cast<int> (bytes.size()), position);
}

void renderBlock (MorvintEsrajProcessor& p, FuzzedDataProvider& in, int numSamples, int channels)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);

    // Whatever the host leaves in the buffer must not reach the output.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, (i & 1) != 0 ? std::numeric_limits<float>::quiet_NaN() : 1.0e30f);

    juce::MidiBuffer midi;
    const int events = in.ConsumeIntegralInRange (0, 8);
    for (int e = 0; e < events && in.remaining_bytes() > 0; ++e)
        addEvent (midi, in, numSamples);

    p.processBlock (buffer, midi);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < numSamples; ++i)
        {
            const float s = buffer.getSample (c, i);
            // A buffer of fewer than two channels stays silent.
            if (! std::isfinite (s) || std::abs (s) > 1.0f || (channels < 2 && s != 0.0f))
                fail ("output sample", "channel " + juce::String (c) + " sample " + juce::String (i) + " of "
                                           + juce::String (numSamples) + " = " + juce::String (s));
        }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    initialiseJuce();
    processor = new MorvintEsrajProcessor (juce::File {});
    defaults = processor->presets.findByKey ("factory/Concert");
    require (defaults != nullptr, "the factory preset Concert exists");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzedDataProvider in (data, size);
    auto& p = *processor;

    // Each input starts from default parameters, an empty keyboard queue and
    // a new engine.
    p.applyPreset (*defaults);
    p.keyboardQueue.drain ([] (const KeyboardNoteQueue::Event&) {});
    double rate = 0.0;
    int maxBlock = 0;
    prepare (p, in, rate, maxBlock);

    const auto& params = p.getParameters();
    double samplesLeft = maxSecondsPerInput * rate;

    while (in.remaining_bytes() > 0 && samplesLeft > 0.0)
    {
        const int op = in.ConsumeIntegralInRange (0, 15);
        switch (op)
        {
            case 0:
            case 1:
            case 2:
            {
                auto* param = params[in.ConsumeIntegralInRange (0, params.size() - 1)];
                param->setValueNotifyingHost (in.ConsumeProbability<float>());
                break;
            }
            case 3:
            case 4:
            {
                // Any note and velocity, or a key's note and a velocity of 0 to 1.
                const bool anyValue = op == 3;
                const int note = anyValue ? in.ConsumeIntegral<int>() : in.ConsumeIntegralInRange (0, 127);
                const float velocity = anyValue ? in.ConsumeFloatingPoint<float>() : in.ConsumeProbability<float>();
                p.keyboardQueue.push (note, velocity);
                break;
            }
            case 5: p.reset(); break;
            case 6:
                if (in.ConsumeIntegralInRange (0, 7) == 0)
                    prepare (p, in, rate, maxBlock);
                break;
            case 7: renderBlock (p, in, in.ConsumeIntegralInRange (0, maxBlock), 1); break;
            default:
            {
                const int n = in.ConsumeIntegralInRange (0, maxBlock);
                renderBlock (p, in, n, 2);
                samplesLeft -= n;
                break;
            }
        }
    }
    checkParameters (p);
    return 0;
}
