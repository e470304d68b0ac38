// The VST3 module's entry point: a factory in front of JUCE's that hands
// hosts the audio component behind a layer of its own. JUCE's client trusts
// the trailer of a state it is given, the maximum block of a setup and the
// shape of the buffers it is handed, and copies a block longer than it
// prepared for back from buffers of the prepared length; the layer screens
// them all and keeps a longer block from reaching JUCE. What a careless host
// passes to the factory (null pointers, indices out of range) is refused
// here. Everything else is forwarded unchanged, and the edit controller is
// JUCE's own.
#include "HostStateScreen.h"

#include <juce_core/juce_core.h>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>

using namespace Steinberg;

// JUCE's own entry point, renamed for its source file by the build.
extern "C" IPluginFactory* PLUGIN_API juceGetPluginFactory();

namespace morvint
{
namespace
{

// The whole stream from its start, or nothing when it cannot be rewound or
// holds more than a host state may.
std::optional<juce::MemoryBlock> readWhole (IBStream& stream)
{
    if (stream.seek (0, IBStream::kIBSeekSet, nullptr) != kResultTrue)
        return std::nullopt;

    juce::MemoryBlock bytes;
    char chunk[16384];
    for (;;)
    {
        int32 read = 0;
        stream.read (chunk, static_cast<int32> (sizeof (chunk)), &read);
        if (read <= 0)
            break;
        bytes.append (chunk, std::min (static_cast<size_t> (read), sizeof (chunk)));
        if (bytes.getSize() > maxHostStateBytes)
            return std::nullopt;
    }
    return bytes;
}

// Whether a query names an interface and a place for the answer; the place
// is cleared when there is one.
bool isSoundQuery (const TUID iid, void** obj)
{
    if (obj != nullptr && iid == nullptr)
        *obj = nullptr;
    return iid != nullptr && obj != nullptr;
}

// Hands out the object as the interface when it is the one asked for.
template <typename Interface, typename Object>
bool offer (Object& object, const TUID asked, const TUID offered, void** obj)
{
    if (! FUnknownPrivate::iidEqual (asked, offered))
        return false;
    object.addRef();
    *obj = static_cast<Interface*> (&object);
    return true;
}

// An object handed to hosts deletes itself with its last reference.
template <typename Object>
uint32 dropReference (Object* object, std::atomic<uint32>& references)
{
    const auto left = --references;
    if (left == 0)
        delete object;
    return left;
}

// Whether every bus the block names is there with a channel count JUCE can
// walk: JUCE's client reads the buses and their channel pointers before it
// checks them.
bool hasSoundBuses (const Vst::ProcessData& data)
{
    const auto sound = [] (const Vst::AudioBusBuffers* buses, int32 count) {
        if (count < 0 || (count > 0 && buses == nullptr))
            return false;
        return std::all_of (buses, buses + count, [] (const auto& bus) { return bus.numChannels >= 0; });
    };
    return data.numSamples >= 0 && sound (data.inputs, data.numInputs) && sound (data.outputs, data.numOutputs);
}

// Zeros every output channel the host handed over, for the whole block, in
// the sample size that was set up: the block's own claim may be wrong.
void silence (Vst::ProcessData& data, int32 sampleSize)
{
    const auto bytes =
        static_cast<size_t> (data.numSamples) * (sampleSize == Vst::kSample64 ? sizeof (double) : sizeof (float));
    for (int32 bus = 0; bus < data.numOutputs; ++bus)
    {
        auto& output = data.outputs[bus];
        // The two pointer kinds share their place: one array of channels.
        void* const* channels = sampleSize == Vst::kSample64 ? reinterpret_cast<void* const*> (output.channelBuffers64)
                                                             : reinterpret_cast<void* const*> (output.channelBuffers32);
        for (int32 channel = 0; channels != nullptr && channel < output.numChannels; ++channel)
            if (channels[channel] != nullptr)
                std::memset (channels[channel], 0, bytes);
        output.silenceFlags = output.numChannels >= 64 ? ~uint64 {} : (uint64 { 1 } << output.numChannels) - 1;
    }
}

// JUCE's audio component behind the layer. It answers for every interface
// JUCE's component offers hosts, so that a host sees one object; JUCE's
// component answers beyond them only its private IDs, which its own edit
// controller asks the connected component for, and those are passed on.
class ScreenedComponent final : public Vst::IComponent,
                                public Vst::IAudioProcessor,
                                public Vst::IUnitInfo,
                                public Vst::IConnectionPoint,
                                public Vst::IProcessContextRequirements
{
public:
    // Takes over the reference held on JUCE's component.
    explicit ScreenedComponent (Vst::IComponent* juceComponent)
        : component (juceComponent, false), processor (juceComponent), units (juceComponent),
          connection (juceComponent), requirements (juceComponent)
    {
    }

    bool isComplete() const
    {
        return component != nullptr && processor != nullptr && units != nullptr && connection != nullptr
               && requirements != nullptr;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (! isSoundQuery (iid, obj))
            return kInvalidArgument;
        if (offer<Vst::IComponent> (*this, iid, FUnknown_iid, obj)
            || offer<Vst::IComponent> (*this, iid, IPluginBase_iid, obj)
            || offer<Vst::IComponent> (*this, iid, Vst::IComponent_iid, obj)
            || offer<Vst::IAudioProcessor> (*this, iid, Vst::IAudioProcessor_iid, obj)
            || offer<Vst::IUnitInfo> (*this, iid, Vst::IUnitInfo_iid, obj)
            || offer<Vst::IConnectionPoint> (*this, iid, Vst::IConnectionPoint_iid, obj)
            || offer<Vst::IProcessContextRequirements> (*this, iid, Vst::IProcessContextRequirements_iid, obj))
            return kResultOk;
        return component->queryInterface (iid, obj);
    }

    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override { return dropReference (this, references); }

    // IPluginBase
    tresult PLUGIN_API initialize (FUnknown* context) override { return component->initialize (context); }
    tresult PLUGIN_API terminate() override { return component->terminate(); }

    // IComponent
    tresult PLUGIN_API getControllerClassId (TUID classId) override
    {
        return classId != nullptr ? component->getControllerClassId (classId) : kInvalidArgument;
    }
    tresult PLUGIN_API setIoMode (Vst::IoMode mode) override { return component->setIoMode (mode); }
    int32 PLUGIN_API getBusCount (Vst::MediaType type, Vst::BusDirection dir) override
    {
        return component->getBusCount (type, dir);
    }
    tresult PLUGIN_API getBusInfo (Vst::MediaType type, Vst::BusDirection dir, int32 index, Vst::BusInfo& bus) override
    {
        return component->getBusInfo (type, dir, index, bus);
    }
    tresult PLUGIN_API getRoutingInfo (Vst::RoutingInfo& in, Vst::RoutingInfo& out) override
    {
        return component->getRoutingInfo (in, out);
    }
    tresult PLUGIN_API activateBus (Vst::MediaType type, Vst::BusDirection dir, int32 index, TBool state) override
    {
        return component->activateBus (type, dir, index, state);
    }
    tresult PLUGIN_API setActive (TBool state) override { return component->setActive (state); }
    tresult PLUGIN_API getState (IBStream* state) override { return component->getState (state); }

    // The state is read here, bounded, and JUCE is handed only what the
    // screen lets through; a refused state changes nothing.
    tresult PLUGIN_API setState (IBStream* state) override
    {
        if (state == nullptr)
            return kInvalidArgument;

        const auto bytes = readWhole (*state);
        if (! bytes.has_value())
            return kResultFalse;
        auto screened = screenVst3State (bytes->getData(), bytes->getSize());
        if (! screened.has_value())
            return kResultFalse;

        IPtr<MemoryStream> copy (new MemoryStream (screened->getData(), static_cast<TSize> (screened->getSize())),
                                 false);
        return component->setState (copy);
    }

    // IAudioProcessor
    tresult PLUGIN_API setBusArrangements (Vst::SpeakerArrangement* inputs, int32 numIns,
                                           Vst::SpeakerArrangement* outputs, int32 numOuts) override
    {
        return processor->setBusArrangements (inputs, numIns, outputs, numOuts);
    }
    tresult PLUGIN_API getBusArrangement (Vst::BusDirection dir, int32 index, Vst::SpeakerArrangement& arr) override
    {
        return processor->getBusArrangement (dir, index, arr);
    }
    tresult PLUGIN_API canProcessSampleSize (int32 size) override { return processor->canProcessSampleSize (size); }
    uint32 PLUGIN_API getLatencySamples() override { return processor->getLatencySamples(); }
    tresult PLUGIN_API setProcessing (TBool state) override { return processor->setProcessing (state); }
    uint32 PLUGIN_API getTailSamples() override { return processor->getTailSamples(); }

    // JUCE allocates its buffers for the maximum block as it is given: none
    // fits a maximum below 1, and a huge one is capped, so that JUCE
    // prepares no more than a host could sensibly play at once.
    tresult PLUGIN_API setupProcessing (Vst::ProcessSetup& setup) override
    {
        if (setup.maxSamplesPerBlock < 1)
            return kResultFalse;

        auto capped = setup;
        capped.maxSamplesPerBlock = std::min (setup.maxSamplesPerBlock, static_cast<int32> (maxHostBlockSamples));
        const auto result = processor->setupProcessing (capped);
        if (result == kResultTrue)
        {
            preparedSamples.store (capped.maxSamplesPerBlock, std::memory_order_relaxed);
            sampleSize.store (capped.symbolicSampleSize, std::memory_order_relaxed);
        }
        return result;
    }

    // JUCE copies a block back from buffers of the prepared length, so it is
    // never handed a longer one: it gets the block's events and parameter
    // changes with no samples, which the processor handles without
    // rendering, and the host gets silence. JUCE takes a block with no
    // samples and no buses for a mere parameter flush and skips its events,
    // so such a block gets a bus of JUCE's shape to carry them.
    tresult PLUGIN_API process (Vst::ProcessData& data) override
    {
        if (! hasSoundBuses (data))
            return kInvalidArgument;
        if (data.numSamples <= preparedSamples.load (std::memory_order_relaxed))
            return processor->process (data);

        auto withoutSamples = data;
        withoutSamples.numSamples = 0;
        Vst::AudioBusBuffers bus;
        if (data.numInputs == 0 && data.numOutputs == 0)
        {
            bus.numChannels = 2;
            bus.channelBuffers32 = noChannels;
            withoutSamples.numOutputs = 1;
            withoutSamples.outputs = &bus;
        }
        const auto result = processor->process (withoutSamples);
        silence (data, sampleSize.load (std::memory_order_relaxed));
        return result;
    }

    // IUnitInfo
    int32 PLUGIN_API getUnitCount() override { return units->getUnitCount(); }
    tresult PLUGIN_API getUnitInfo (int32 index, Vst::UnitInfo& info) override
    {
        return units->getUnitInfo (index, info);
    }
    int32 PLUGIN_API getProgramListCount() override { return units->getProgramListCount(); }
    tresult PLUGIN_API getProgramListInfo (int32 index, Vst::ProgramListInfo& info) override
    {
        return units->getProgramListInfo (index, info);
    }
    tresult PLUGIN_API getProgramName (Vst::ProgramListID list, int32 program, Vst::String128 name) override
    {
        return units->getProgramName (list, program, name);
    }
    tresult PLUGIN_API getProgramInfo (Vst::ProgramListID list, int32 program, Vst::CString attribute,
                                       Vst::String128 value) override
    {
        return units->getProgramInfo (list, program, attribute, value);
    }
    tresult PLUGIN_API hasProgramPitchNames (Vst::ProgramListID list, int32 program) override
    {
        return units->hasProgramPitchNames (list, program);
    }
    tresult PLUGIN_API getProgramPitchName (Vst::ProgramListID list, int32 program, int16 pitch,
                                            Vst::String128 name) override
    {
        return units->getProgramPitchName (list, program, pitch, name);
    }
    Vst::UnitID PLUGIN_API getSelectedUnit() override { return units->getSelectedUnit(); }
    tresult PLUGIN_API selectUnit (Vst::UnitID unit) override { return units->selectUnit (unit); }
    tresult PLUGIN_API getUnitByBus (Vst::MediaType type, Vst::BusDirection dir, int32 bus, int32 channel,
                                     Vst::UnitID& unit) override
    {
        return units->getUnitByBus (type, dir, bus, channel, unit);
    }
    tresult PLUGIN_API setUnitProgramData (int32 listOrUnit, int32 program, IBStream* data) override
    {
        return units->setUnitProgramData (listOrUnit, program, data);
    }

    // IConnectionPoint
    tresult PLUGIN_API connect (Vst::IConnectionPoint* other) override { return connection->connect (other); }
    tresult PLUGIN_API disconnect (Vst::IConnectionPoint* other) override { return connection->disconnect (other); }
    tresult PLUGIN_API notify (Vst::IMessage* message) override { return connection->notify (message); }

    // IProcessContextRequirements
    uint32 PLUGIN_API getProcessContextRequirements() override { return requirements->getProcessContextRequirements(); }

private:
    std::atomic<uint32> references { 1 };
    IPtr<Vst::IComponent> component;
    FUnknownPtr<Vst::IAudioProcessor> processor;
    FUnknownPtr<Vst::IUnitInfo> units;
    FUnknownPtr<Vst::IConnectionPoint> connection;
    FUnknownPtr<Vst::IProcessContextRequirements> requirements;
    // What JUCE's client prepared its buffers for, and in which sample size:
    // its defaults until the host's first setup.
    std::atomic<int32> preparedSamples { 1024 };
    std::atomic<int32> sampleSize { Vst::kSample32 };
    // The instrument's stereo output, for blocks that carry no samples.
    float nothing = 0.0f;
    float* noChannels[2] { &nothing, &nothing };
};

// JUCE's factory, with its audio component handed out behind the layer.
class ScreeningFactory final : public IPluginFactory3
{
public:
    // Takes over the reference held on JUCE's factory.
    explicit ScreeningFactory (IPluginFactory* juceFactory)
        : factory (juceFactory, false), factory2 (juceFactory), factory3 (juceFactory)
    {
        PClassInfo info;
        for (int32 i = 0; factory != nullptr && i < factory->countClasses(); ++i)
            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                std::memcpy (componentClass, info.cid, sizeof (TUID));
    }

    ~ScreeningFactory();

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (! isSoundQuery (iid, obj))
            return kInvalidArgument;
        if (offer<IPluginFactory> (*this, iid, FUnknown_iid, obj)
            || offer<IPluginFactory> (*this, iid, IPluginFactory_iid, obj)
            || offer<IPluginFactory2> (*this, iid, IPluginFactory2_iid, obj)
            || offer<IPluginFactory3> (*this, iid, IPluginFactory3_iid, obj))
            return kResultOk;
        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override { return dropReference (this, references); }

    // JUCE indexes its list of classes with whatever index it is given.
    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override { return factory->getFactoryInfo (info); }
    int32 PLUGIN_API countClasses() override { return factory->countClasses(); }
    tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override
    {
        return isClass (index, info) ? factory->getClassInfo (index, info) : kInvalidArgument;
    }
    tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) override
    {
        return isClass (index, info) ? factory2->getClassInfo2 (index, info) : kInvalidArgument;
    }
    tresult PLUGIN_API getClassInfoUnicode (int32 index, PClassInfoW* info) override
    {
        return isClass (index, info) ? factory3->getClassInfoUnicode (index, info) : kInvalidArgument;
    }
    tresult PLUGIN_API setHostContext (FUnknown* context) override { return factory3->setHostContext (context); }

    // JUCE writes the result and reads the interface ID before it checks
    // either.
    tresult PLUGIN_API createInstance (FIDString cid, FIDString iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        *obj = nullptr;
        if (cid == nullptr || iid == nullptr)
            return kInvalidArgument;
        if (std::memcmp (cid, componentClass, sizeof (TUID)) != 0)
            return factory->createInstance (cid, iid, obj);

        Vst::IComponent* juceComponent = nullptr;
        const auto created =
            factory->createInstance (cid, Vst::IComponent_iid, reinterpret_cast<void**> (&juceComponent));
        if (created != kResultOk || juceComponent == nullptr)
            return created;

        IPtr<ScreenedComponent> layer (new ScreenedComponent (juceComponent), false);
        if (! layer->isComplete())
            return kNoInterface;
        return layer->queryInterface (iid, obj);
    }

private:
    bool isClass (int32 index, const void* info) { return info != nullptr && index >= 0 && index < countClasses(); }

    std::atomic<uint32> references { 1 };
    IPtr<IPluginFactory> factory;
    FUnknownPtr<IPluginFactory2> factory2;
    FUnknownPtr<IPluginFactory3> factory3;
    TUID componentClass {};
};

// One factory at a time, as JUCE keeps one: hosts ask for it repeatedly.
ScreeningFactory* theFactory = nullptr;

ScreeningFactory::~ScreeningFactory()
{
    if (theFactory == this)
        theFactory = nullptr;
}

} // namespace
} // namespace morvint

extern "C" SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
    using morvint::theFactory;
    if (theFactory == nullptr)
    {
        auto* juceFactory = juceGetPluginFactory();
        if (juceFactory == nullptr)
            return nullptr;
        theFactory = new morvint::ScreeningFactory (juceFactory);
    }
    else
    {
        theFactory->addRef();
    }
    return theFactory;
}
