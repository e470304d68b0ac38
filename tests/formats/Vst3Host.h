#pragma once

// A VST3 host on the SDK's interfaces alone, as much of one as the format
// layer's tests and benchmark need: the module's factory, one audio
// component, events and stereo outputs that end where memory ends.
#include "FormatTestSupport.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivstevents.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace morvint::test
{
using namespace Steinberg;

inline constexpr double vst3Rate = 48000.0;

inline IPluginFactory& factory()
{
    static IPluginFactory* const loaded = []() -> IPluginFactory* {
        auto* module = loadModule (ESRAJ_VST3_MODULE);
        if (module == nullptr)
            return nullptr;
        const auto entry = reinterpret_cast<bool (*) (void*)> (dlsym (module, "ModuleEntry"));
        const auto get = reinterpret_cast<IPluginFactory* (*) ()> (dlsym (module, "GetPluginFactory"));
        if (entry == nullptr || get == nullptr || ! entry (module))
            return nullptr;
        return get();
    }();
    if (loaded == nullptr)
        throw std::runtime_error ("the VST3 module gives no factory");
    return *loaded;
}

// The audio component's class ID, as the factory lists it.
inline const char* componentClass()
{
    static const auto cid = [] {
        std::array<char, sizeof (TUID)> id {};
        PClassInfo info;
        for (int32 i = 0; i < factory().countClasses(); ++i)
            if (factory().getClassInfo (i, &info) == kResultOk
                && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                std::memcpy (id.data(), info.cid, sizeof (TUID));
        return id;
    }();
    return cid.data();
}

// A host-side object on the stack: reference counting is the host's own.
template <typename Interface>
struct HostObject : Interface
{
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, Interface::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *obj = static_cast<Interface*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

struct Events : HostObject<Vst::IEventList>
{
    int32 PLUGIN_API getEventCount() override { return static_cast<int32> (events.size()); }
    tresult PLUGIN_API getEvent (int32 index, Vst::Event& e) override
    {
        if (index < 0 || index >= getEventCount())
            return kInvalidArgument;
        e = events[static_cast<size_t> (index)];
        return kResultOk;
    }
    tresult PLUGIN_API addEvent (Vst::Event& e) override
    {
        events.push_back (e);
        return kResultOk;
    }

    Events& note (bool on, int16 pitch, int32 offset)
    {
        Vst::Event e {};
        e.sampleOffset = offset;
        e.type = on ? Vst::Event::kNoteOnEvent : Vst::Event::kNoteOffEvent;
        if (on)
            e.noteOn = { 0, pitch, 0.0f, 0.8f, 0, -1 };
        else
            e.noteOff = { 0, pitch, 0.0f, -1, 0.0f };
        events.push_back (e);
        return *this;
    }

    std::vector<Vst::Event> events;
};

// Two output channels of exactly one block, each ending on a page that may
// not be touched.
struct StereoOut
{
    explicit StereoOut (int32 samples, float fill = 0.0f)
        : left (static_cast<size_t> (samples)), right (static_cast<size_t> (samples))
    {
        std::fill (left.begin(), left.end(), fill);
        std::fill (right.begin(), right.end(), fill);
        bus.numChannels = 2;
        bus.channelBuffers32 = channels;
    }

    float peak() const
    {
        float p = 0.0f;
        for (const auto* c : { &left, &right })
            for (const float s : *c)
                p = std::max (p, std::abs (s));
        return p;
    }

    // The first sample that is not zero, as "channel:index=value".
    std::string firstNonZero() const
    {
        for (int c = 0; c < 2; ++c)
        {
            const auto& samples = c == 0 ? left : right;
            for (size_t i = 0; i < samples.size(); ++i)
                if (samples.data()[i] != 0.0f)
                    return std::to_string (c) + ":" + std::to_string (i) + "=" + std::to_string (samples.data()[i]);
        }
        return {};
    }

    GuardedSamples<float> left, right;
    float* channels[2] { left.data(), right.data() };
    Vst::AudioBusBuffers bus;
};

// One audio component as a host makes it: created from the factory,
// initialised without a host context, its bus and MIDI input active.
struct Component
{
    Component()
    {
        const auto cid = componentClass();
        void* obj = nullptr;
        if (factory().createInstance (cid, Vst::IComponent::iid, &obj) != kResultOk || obj == nullptr)
            return;
        component = owned (static_cast<Vst::IComponent*> (obj));
        component->initialize (nullptr);
        if (component->queryInterface (Vst::IAudioProcessor::iid, &obj) == kResultOk)
            processor = owned (static_cast<Vst::IAudioProcessor*> (obj));
    }

    ~Component()
    {
        if (processor != nullptr)
        {
            processor->setProcessing (false);
            component->setActive (false);
        }
        if (component != nullptr)
            component->terminate();
    }

    bool ok() const { return component != nullptr && processor != nullptr; }

    tresult setup (int32 maxSamples, int32 sampleSize = Vst::kSample32)
    {
        Vst::ProcessSetup s { Vst::kRealtime, sampleSize, maxSamples, vst3Rate };
        return processor->setupProcessing (s);
    }

    // Its output and MIDI input active, then the component, then processing.
    bool activate()
    {
        return component->activateBus (Vst::kAudio, Vst::kOutput, 0, true) == kResultOk
               && component->activateBus (Vst::kEvent, Vst::kInput, 0, true) == kResultOk
               && component->setActive (true) == kResultOk && processor->setProcessing (true) == kResultOk;
    }

    bool start (int32 maxSamples) { return setup (maxSamples) == kResultOk && activate(); }

    // A block with the host's stereo bus, or, with `out` null, with no buses.
    tresult process (int32 samples, StereoOut* out, Events* events = nullptr,
                     const std::function<void (Vst::ProcessData&)>& spoil = {})
    {
        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = samples;
        data.numOutputs = out != nullptr ? 1 : 0;
        data.outputs = out != nullptr ? &out->bus : nullptr;
        data.inputEvents = events;
        if (spoil)
            spoil (data);
        return processor->process (data);
    }

    // The loudest sample of `blocks` blocks with no events.
    float play (int blocks, int32 samples = 512)
    {
        StereoOut out (samples);
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            process (samples, &out);
            peak = std::max (peak, out.peak());
        }
        return peak;
    }

    template <typename Interface>
    static IPtr<Interface> owned (Interface* p)
    {
        return IPtr<Interface> (p, false);
    }

    IPtr<Vst::IComponent> component;
    IPtr<Vst::IAudioProcessor> processor;
};

} // namespace morvint::test
