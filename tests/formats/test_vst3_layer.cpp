// The VST3 module as a careless host drives it, through the SDK's interfaces
// alone: the factory, the audio component and its processing, with buffers
// that end where memory ends and that are handed back as the host filled
// them (JUCE's own hosting clears an instrument's outputs before every call).
#include "FormatTestSupport.h"

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstunits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace Steinberg;

namespace morvint::test
{
namespace
{
// The longest block the layer lets JUCE prepare for (the README names it).
constexpr int32 longestPreparedBlock = 1 << 20;
constexpr double rate = 48000.0;

IPluginFactory& factory()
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
const char* componentClass()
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
        Vst::ProcessSetup s { Vst::kRealtime, sampleSize, maxSamples, rate };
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

int32 seconds (double s)
{
    return static_cast<int32> (s * rate / 512.0);
}
} // namespace

// What a careless host hands over in one process call. Outputs come back
// silent past what the block may hold, never written past the host's
// buffers, and a call that cannot be served is refused; the instance plays on.
struct ProcessCall
{
    const char* name;
    int32 prepared; // the setup's maxSamplesPerBlock
    int32 samples;
    std::function<void (Vst::ProcessData&)> spoil;
    enum Outcome
    {
        silent, // handled, every sample of the host's buffers zero
        sounds, // the note of the block plays
        refused // kInvalidArgument
    } outcome;
};

void PrintTo (const ProcessCall& call, std::ostream* out)
{
    *out << call.name;
}

class Vst3Process : public ::testing::TestWithParam<ProcessCall>
{
};

TEST_P (Vst3Process, IsServedOrRefusedAndTheInstancePlaysOn)
{
    const auto& call = GetParam();
    Component instance;
    ASSERT_TRUE (instance.ok());
    ASSERT_TRUE (instance.start (call.prepared));

    StereoOut out (call.samples, std::numeric_limits<float>::quiet_NaN());
    Events events;
    events.note (true, 62, 0);
    const auto result = instance.process (call.samples, &out, &events, call.spoil);
    switch (call.outcome)
    {
        case ProcessCall::silent:
            EXPECT_EQ (result, kResultTrue);
            EXPECT_EQ (out.firstNonZero(), "") << "a sample the block was to leave silent";
            break;
        case ProcessCall::sounds:
            EXPECT_EQ (result, kResultTrue);
            EXPECT_GT (out.peak(), 1.0e-3f);
            EXPECT_TRUE (std::isfinite (out.peak()));
            break;
        case ProcessCall::refused: EXPECT_EQ (result, kInvalidArgument); break;
    }

    // The instance plays on: a note in a proper block sounds.
    Events again;
    again.note (true, 69, 0);
    StereoOut block (512);
    ASSERT_EQ (instance.process (512, &block, &again), kResultTrue);
    EXPECT_GT (std::max (block.peak(), instance.play (8)), 1.0e-3f);
}

INSTANTIATE_TEST_SUITE_P (
    Calls, Vst3Process,
    ::testing::Values (
        ProcessCall { "LongerThanPreparedOverNaN", 512, 4096, {}, ProcessCall::silent },
        // The samples are floats, as set up, whatever the block says.
        ProcessCall { "LongerThanPreparedClaiming64Bit", 512, 4096,
                      [] (Vst::ProcessData& d) { d.symbolicSampleSize = Vst::kSample64; }, ProcessCall::silent },
        ProcessCall { "WithinPreparedClaiming64Bit", 512, 512,
                      [] (Vst::ProcessData& d) { d.symbolicSampleSize = Vst::kSample64; }, ProcessCall::sounds },
        // Longer than JUCE's own default of 1024 but within what was set up.
        ProcessCall { "HalfOfALargeSetup", 4096, 2048, {}, ProcessCall::sounds },
        ProcessCall { "AllOfALargeSetup", 4096, 4096, {}, ProcessCall::sounds },
        ProcessCall { "NullOutputsForOneBus", 512, 512, [] (Vst::ProcessData& d) { d.outputs = nullptr; },
                      ProcessCall::refused },
        ProcessCall { "NullOutputsForOneBusLongerThanPrepared", 512, 4096,
                      [] (Vst::ProcessData& d) { d.outputs = nullptr; }, ProcessCall::refused },
        ProcessCall { "NegativeChannels", 512, 512, [] (Vst::ProcessData& d) { d.outputs[0].numChannels = -5; },
                      ProcessCall::refused },
        ProcessCall { "NegativeChannelsLongerThanPrepared", 512, 4096,
                      [] (Vst::ProcessData& d) { d.outputs[0].numChannels = -5; }, ProcessCall::refused },
        ProcessCall { "NegativeBusCount", 512, 512, [] (Vst::ProcessData& d) { d.numOutputs = -1; },
                      ProcessCall::refused },
        ProcessCall { "NullInputsForOneBus", 512, 512, [] (Vst::ProcessData& d) { d.numInputs = 1; },
                      ProcessCall::refused },
        ProcessCall { "NegativeSamples", 512, 512, [] (Vst::ProcessData& d) { d.numSamples = -1; },
                      ProcessCall::refused }),
    [] (const auto& info) { return std::string (info.param.name); });

// A note-off in a block longer than prepared ends the note, whether the host
// hands buses with the block or none; left out, the note sounds on.
TEST (Vst3Process, ANoteOffInABlockLongerThanPreparedEndsTheNote)
{
    struct Row
    {
        const char* name;
        bool buses;
        bool noteOff;
    };
    for (const auto& row : { Row { "with buses", true, true }, Row { "with no buses", false, true },
                             Row { "no note-off", false, false } })
    {
        SCOPED_TRACE (row.name);
        Component instance;
        ASSERT_TRUE (instance.ok());
        ASSERT_TRUE (instance.start (512));

        Events on;
        on.note (true, 62, 0);
        StereoOut block (512);
        ASSERT_EQ (instance.process (512, &block, &on), kResultTrue);
        ASSERT_GT (instance.play (seconds (1.0)), 1.0e-2f) << "the note sounds";

        Events off;
        if (row.noteOff)
            off.note (false, 62, 100);
        StereoOut longer (4096);
        EXPECT_EQ (instance.process (4096, row.buses ? &longer : nullptr, &off), kResultTrue);

        instance.play (seconds (9.0));
        const float last = instance.play (seconds (1.0));
        if (row.noteOff)
            EXPECT_LT (last, 1.0e-4f) << "the note still sounds 10 s later";
        else
            EXPECT_GT (last, 1.0e-2f) << "a held note sounds on";
    }
}

// A setup's maximum block: below 1 refused, since no block fits it; above
// the longest the layer lets JUCE prepare for, that length is prepared and
// a longer block comes back silent.
TEST (Vst3Setup, MaximumBlockBelowOneIsRefusedAndAHugeOneIsCapped)
{
    struct Row
    {
        int32 maxSamples;
        tresult result;
    };
    for (const auto& row :
         { Row { -5, kResultFalse }, Row { 0, kResultFalse }, Row { std::numeric_limits<int32>::min(), kResultFalse },
           Row { 1, kResultTrue }, Row { longestPreparedBlock, kResultTrue },
           Row { std::numeric_limits<int32>::max(), kResultTrue } })
    {
        SCOPED_TRACE (row.maxSamples);
        Component instance;
        ASSERT_TRUE (instance.ok());
        EXPECT_EQ (instance.setup (row.maxSamples), row.result);
        // A refused setup leaves the one before it; the instance plays.
        ASSERT_TRUE (instance.activate());
        Events on;
        on.note (true, 62, 0);
        StereoOut block (1);
        EXPECT_EQ (instance.process (1, &block, &on), kResultTrue);
        // Blocks of one sample fit every setup.
        EXPECT_GT (instance.play (static_cast<int> (rate / 4.0), 1), 1.0e-3f);
    }

    Component capped;
    ASSERT_TRUE (capped.ok());
    ASSERT_TRUE (capped.start (std::numeric_limits<int32>::max()));
    for (const int32 samples : { longestPreparedBlock, longestPreparedBlock + 1 })
    {
        SCOPED_TRACE (samples);
        Events on;
        on.note (true, 62, 0);
        StereoOut out (samples, std::numeric_limits<float>::quiet_NaN());
        ASSERT_EQ (capped.process (samples, &out, &on), kResultTrue);
        if (samples <= longestPreparedBlock)
            EXPECT_GT (out.peak(), 1.0e-3f);
        else
            EXPECT_EQ (out.firstNonZero(), "");
    }
}

// Factory calls with what a careless host passes: refused, never a crash.
TEST (Vst3Factory, RefusesNullArgumentsAndIndicesOutOfRange)
{
    auto& f = factory();
    const auto cid = componentClass();
    const int32 count = f.countClasses();
    ASSERT_GE (count, 2);
    PClassInfo info;
    PClassInfo2 info2;
    PClassInfoW infoW;
    void* obj = &info;

    IPluginFactory2* f2 = nullptr;
    IPluginFactory3* f3 = nullptr;
    ASSERT_EQ (f.queryInterface (IPluginFactory2::iid, reinterpret_cast<void**> (&f2)), kResultOk);
    ASSERT_EQ (f.queryInterface (IPluginFactory3::iid, reinterpret_cast<void**> (&f3)), kResultOk);
    const IPtr<IPluginFactory2> hold2 (f2, false);
    const IPtr<IPluginFactory3> hold3 (f3, false);

    struct Row
    {
        const char* name;
        std::function<tresult()> call;
    };
    const Row rows[] {
        { "createInstance with a null IID", [&] { return f.createInstance (cid, nullptr, &obj); } },
        { "createInstance with a null result", [&] { return f.createInstance (cid, Vst::IComponent::iid, nullptr); } },
        { "createInstance with a null class", [&] { return f.createInstance (nullptr, Vst::IComponent::iid, &obj); } },
        { "getClassInfo (-1)", [&] { return f.getClassInfo (-1, &info); } },
        { "getClassInfo past the classes", [&] { return f.getClassInfo (count, &info); } },
        { "getClassInfo into null", [&] { return f.getClassInfo (0, nullptr); } },
        { "getClassInfo2 (-1)", [&] { return f2->getClassInfo2 (-1, &info2); } },
        { "getClassInfo2 past the classes", [&] { return f2->getClassInfo2 (count, &info2); } },
        { "getClassInfoUnicode (100000)", [&] { return f3->getClassInfoUnicode (100000, &infoW); } },
        { "getClassInfoUnicode (-1)", [&] { return f3->getClassInfoUnicode (-1, &infoW); } },
        { "getClassInfoUnicode into null", [&] { return f3->getClassInfoUnicode (0, nullptr); } },
        { "getFactoryInfo into null", [&] { return f.getFactoryInfo (nullptr); } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        obj = &info;
        EXPECT_EQ (row.call(), kInvalidArgument);
        EXPECT_TRUE (obj == nullptr || obj == &info) << "no object handed out";
    }

    // And the proper calls still answer.
    for (int32 i = 0; i < count; ++i)
    {
        EXPECT_EQ (f.getClassInfo (i, &info), kResultOk);
        EXPECT_EQ (f2->getClassInfo2 (i, &info2), kResultOk);
        EXPECT_EQ (f3->getClassInfoUnicode (i, &infoW), kResultOk);
    }
    Component instance;
    EXPECT_TRUE (instance.ok());
}

// The component is one object to a host: FUnknown, asked through any of the
// interfaces it answers, is one pointer, and that pointer answers each
// interface with the very pointer the component handed out for it.
TEST (Vst3Component, HasOneIdentityThroughEveryInterface)
{
    Component instance;
    ASSERT_TRUE (instance.ok());
    const FUID* const interfaces[] { &IPluginBase::iid,           &Vst::IComponent::iid,
                                     &Vst::IAudioProcessor::iid,  &Vst::IUnitInfo::iid,
                                     &Vst::IConnectionPoint::iid, &Vst::IProcessContextRequirements::iid };
    const auto ask = [] (FUnknown* from, const TUID iid) {
        void* obj = nullptr;
        const auto result = from->queryInterface (iid, &obj);
        if (result == kResultOk && obj != nullptr)
            static_cast<FUnknown*> (obj)->release();
        return result == kResultOk ? obj : nullptr;
    };

    void* identity = ask (instance.component, FUnknown::iid);
    ASSERT_NE (identity, nullptr);
    for (const auto* iid : interfaces)
    {
        auto* through = static_cast<FUnknown*> (ask (instance.component, *iid));
        ASSERT_NE (through, nullptr);
        EXPECT_EQ (ask (through, FUnknown::iid), identity);
        EXPECT_EQ (ask (static_cast<FUnknown*> (identity), *iid), through);
    }

    void* obj = &instance;
    EXPECT_EQ (instance.component->queryInterface (nullptr, &obj), kInvalidArgument);
    EXPECT_EQ (obj, nullptr);
    EXPECT_EQ (instance.component->queryInterface (FUnknown::iid, nullptr), kInvalidArgument);
}

// A state stream that never ends is refused after a bounded amount of it has
// been read; the instance keeps playing.
TEST (Vst3Component, AStateStreamThatNeverEndsIsRefusedWithinABound)
{
    struct Endless : HostObject<IBStream>
    {
        tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
        {
            // A stop far past any bound, so that a layer without one fails
            // instead of running out of memory.
            const int32 n = handed < (64 << 20) ? std::max (numBytes, 0) : 0;
            std::memset (buffer, 'x', static_cast<size_t> (n));
            handed += n;
            if (numBytesRead != nullptr)
                *numBytesRead = n;
            return kResultOk;
        }
        tresult PLUGIN_API write (void*, int32, int32*) override { return kResultFalse; }
        tresult PLUGIN_API seek (int64, int32, int64* result) override
        {
            if (result != nullptr)
                *result = 0;
            return kResultOk;
        }
        tresult PLUGIN_API tell (int64* pos) override
        {
            if (pos != nullptr)
                *pos = handed;
            return kResultOk;
        }
        int64 handed = 0;
    };

    Component instance;
    ASSERT_TRUE (instance.ok());
    ASSERT_TRUE (instance.start (512));
    Endless stream;
    EXPECT_EQ (instance.component->setState (&stream), kResultFalse);
    EXPECT_LE (stream.handed, 2 << 20) << "bytes read before the state was refused";

    Events on;
    on.note (true, 62, 0);
    StereoOut block (512);
    ASSERT_EQ (instance.process (512, &block, &on), kResultTrue);
    EXPECT_GT (instance.play (seconds (0.5)), 1.0e-3f);
}

} // namespace morvint::test
