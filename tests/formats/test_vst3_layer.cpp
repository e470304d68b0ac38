// The VST3 module as a careless host drives it, through the SDK's interfaces
// alone: the factory, the audio component and its processing, with buffers
// that end where memory ends and that are handed back as the host filled
// them (JUCE's own hosting clears an instrument's outputs before every call).
#include "Vst3Host.h"

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstunits.h"

#include <gtest/gtest.h>

#include <limits>

namespace morvint::test
{
namespace
{
// The longest block the layer lets JUCE prepare for (the README names it).
constexpr int32 longestPreparedBlock = 1 << 20;
constexpr double rate = vst3Rate;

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
}

// Null pointers where the component is to read or write are refused.
TEST (Vst3Component, RefusesNullArguments)
{
    Component instance;
    ASSERT_TRUE (instance.ok());
    void* obj = &instance;
    EXPECT_EQ (instance.component->queryInterface (nullptr, &obj), kInvalidArgument);
    EXPECT_EQ (obj, nullptr);
    EXPECT_EQ (instance.component->queryInterface (FUnknown::iid, nullptr), kInvalidArgument);
    EXPECT_EQ (instance.component->getControllerClassId (nullptr), kInvalidArgument);
    EXPECT_EQ (instance.component->setState (nullptr), kInvalidArgument);
    EXPECT_EQ (instance.component->getState (nullptr), kInvalidArgument);
    EXPECT_TRUE (instance.start (512));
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
