// The LV2 layer driven by a host written on the lv2 headers alone, handing
// over what a careless host hands over: null pointers, a descriptor that is
// not the plug-in's, block lengths out of reason and runs longer than it
// announced.
#include "Lv2Host.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <ostream>
#include <sys/resource.h>

namespace morvint::test
{
namespace
{

const std::string stateKeyUri = std::string (ESRAJ_LV2_URI) + ":StateString";

// A host's saved state: values by key.
using Values = std::map<LV2_URID, std::string>;

LV2_State_Status store (LV2_State_Handle values, uint32_t key, const void* value, size_t size, uint32_t, uint32_t)
{
    (*static_cast<Values*> (values))[key] = std::string (static_cast<const char*> (value), size);
    return LV2_STATE_SUCCESS;
}

const void* retrieve (LV2_State_Handle values, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
{
    const auto& all = *static_cast<const Values*> (values);
    const auto found = all.find (key);
    if (found == all.end())
        return nullptr;
    *size = found->second.size();
    *type = urid (LV2_ATOM__String);
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return found->second.data();
}

Values save (const Instance& instance)
{
    Values values;
    EXPECT_EQ (stateInterface().save (instance.get(), store, &values, 0, nullptr), LV2_STATE_SUCCESS);
    return values;
}

LV2_State_Status restoreStateString (const Instance& instance, const std::string& text)
{
    // Stored as JUCE stores it: the string with its terminating zero.
    Values values { { urid (stateKeyUri.c_str()), std::string (text.c_str(), text.size() + 1) } };
    return stateInterface().restore (instance.get(), retrieve, &values, 0, nullptr);
}

// Calls a host should not make; each is refused, and an instance it was
// made on plays on.
struct HostileCall
{
    const char* name;
    std::function<void()> call;
};

void PrintTo (const HostileCall& call, std::ostream* out)
{
    *out << call.name;
}

class HostileCalls : public ::testing::TestWithParam<HostileCall>
{
};

TEST_P (HostileCalls, AreRefusedAndTheInstancePlaysOn)
{
    GetParam().call();
}

void expectPlays (Instance& instance)
{
    EXPECT_GT (instance.playNote(), audible);
}

const HostileCall hostileCalls[] = {
    { "NullDescriptorToInstantiate",
      [] {
          Instance instance (intLength (512), 512, nullptr);
          ASSERT_NE (instance.get(), nullptr);
          expectPlays (instance);
      } },
    { "NullFeatures",
      [] { EXPECT_EQ (plugin().instantiate (&plugin(), sampleRate, ESRAJ_LV2_BUNDLE, nullptr), nullptr); } },
    { "NullExtensionUri", [] { EXPECT_EQ (plugin().extension_data (nullptr), nullptr); } },
    { "RestoreWithoutRetrieve",
      [] {
          Instance instance (intLength (512), 512);
          EXPECT_NE (stateInterface().restore (instance.get(), nullptr, nullptr, 0, nullptr), LV2_STATE_SUCCESS);
          expectPlays (instance);
      } },
    { "SaveWithoutStore",
      [] {
          Instance instance (intLength (512), 512);
          EXPECT_NE (stateInterface().save (instance.get(), nullptr, nullptr, 0, nullptr), LV2_STATE_SUCCESS);
          expectPlays (instance);
      } },
    { "RestoreWithoutInstance",
      [] {
          Values values;
          EXPECT_NE (stateInterface().restore (nullptr, retrieve, &values, 0, nullptr), LV2_STATE_SUCCESS);
      } },
    { "SaveWithoutInstance",
      [] {
          Values values;
          EXPECT_NE (stateInterface().save (nullptr, store, &values, 0, nullptr), LV2_STATE_SUCCESS);
      } },
    { "FeatureWithoutUri",
      [] {
          LV2_Feature map { LV2_URID__map, &urids().feature };
          LV2_Feature nameless { nullptr, nullptr };
          const LV2_Feature* features[] { &nameless, &map, nullptr };
          EXPECT_EQ (plugin().instantiate (&plugin(), sampleRate, ESRAJ_LV2_BUNDLE, features), nullptr);
      } },
    { "MapWithoutFunction",
      [] {
          LV2_URID_Map broken { nullptr, nullptr };
          LV2_Feature map { LV2_URID__map, &broken };
          LV2_Options_Option end {};
          LV2_Feature options { LV2_OPTIONS__options, &end };
          const LV2_Feature* features[] { &map, &options, nullptr };
          EXPECT_EQ (plugin().instantiate (&plugin(), sampleRate, ESRAJ_LV2_BUNDLE, features), nullptr);
      } },
    { "NullInstanceToConnectRunAndCleanUp",
      [] {
          float samples[512] {};
          plugin().connect_port (nullptr, 0, samples);
          plugin().run (nullptr, 512);
          plugin().cleanup (nullptr);
          Instance instance (intLength (512), 512);
          expectPlays (instance);
      } },
    { "CleanedUpInstanceToConnectRunAndCleanUp",
      [] {
          LV2_Handle gone = nullptr;
          {
              Instance instance (intLength (512), 512);
              gone = instance.get();
          }
          ASSERT_NE (gone, nullptr);
          float samples[512] {};
          plugin().connect_port (gone, 0, samples);
          plugin().run (gone, 512);
          plugin().cleanup (gone);
          Instance instance (intLength (512), 512);
          expectPlays (instance);
      } },
    { "UnsoundStateThroughDescriptorWithAnotherUri",
      [] {
          auto copy = plugin();
          copy.URI = "urn:brevalune:another-plugin";
          Instance instance (intLength (512), 512, &copy);
          ASSERT_NE (instance.get(), nullptr);
          const auto before = save (instance);
          restoreStateString (instance, "-1.AAAA");
          EXPECT_EQ (save (instance), before);
          expectPlays (instance);
      } },
};

INSTANTIATE_TEST_SUITE_P (Lv2Layer, HostileCalls, ::testing::ValuesIn (hostileCalls),
                          [] (const auto& info) { return std::string (info.param.name); });

// The host's maxBlockLength: a length below 1 or not a finite number is
// refused; one past the bound is handed to JUCE as the bound. Runs up to the
// length JUCE was prepared for play, so the layer knows that length.
struct BlockLengthCase
{
    const char* name;
    BlockLength length;
    // The run the instance plays; 0 where it is refused.
    uint32_t runLength;
};

void PrintTo (const BlockLengthCase& c, std::ostream* out)
{
    *out << c.name;
}

class MaxBlockLength : public ::testing::TestWithParam<BlockLengthCase>
{
};

// Limits the address space the process may take on: JUCE handed a length
// of 2^31-1 as is reserves gigabytes for its buffers and fails at once under
// it, rather than taking the machine's memory.
class AddressSpaceLimit
{
public:
    explicit AddressSpaceLimit (rlim_t moreBytes)
    {
        getrlimit (RLIMIT_AS, &before);
        unsigned long pages = 0;
        std::ifstream ("/proc/self/statm") >> pages;
        auto limited = before;
        limited.rlim_cur = std::min (before.rlim_max, pages * static_cast<rlim_t> (sysconf (_SC_PAGESIZE)) + moreBytes);
        setrlimit (RLIMIT_AS, &limited);
    }

    ~AddressSpaceLimit() { setrlimit (RLIMIT_AS, &before); }

    AddressSpaceLimit (const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator= (const AddressSpaceLimit&) = delete;

private:
    rlimit before {};
};

TEST_P (MaxBlockLength, RefusesTheInstanceOrPlaysRunsUpToIt)
{
    const AddressSpaceLimit limit (rlim_t { 4 } << 30);
    const auto runLength = GetParam().runLength;
    Instance instance (GetParam().length, std::max (runLength, 1u));
    if (runLength == 0)
    {
        EXPECT_EQ (instance.get(), nullptr);
        return;
    }
    ASSERT_NE (instance.get(), nullptr);
    EXPECT_GT (instance.playNote (runLength), audible);
}

constexpr uint32_t bound = uint32_t { 1 } << 20;

INSTANTIATE_TEST_SUITE_P (
    Lv2Layer, MaxBlockLength,
    ::testing::Values (BlockLengthCase { "NegativeInt", intLength (-5), 0 },
                       BlockLengthCase { "ZeroInt", intLength (0), 0 },
                       BlockLengthCase { "HalfDouble", doubleLength (0.5), 0 },
                       BlockLengthCase { "NanFloat", floatLength (std::numeric_limits<float>::quiet_NaN()), 0 },
                       BlockLengthCase { "InfiniteDouble", doubleLength (std::numeric_limits<double>::infinity()), 0 },
                       BlockLengthCase { "Int512", intLength (512), 512 },
                       BlockLengthCase { "Float512", floatLength (512.0f), 512 },
                       BlockLengthCase { "HalfOf4096", intLength (4096), 2048 },
                       BlockLengthCase { "Whole4096", intLength (4096), 4096 },
                       BlockLengthCase { "LargestInt", intLength (std::numeric_limits<int32_t>::max()), 512 },
                       BlockLengthCase { "Long2To40", longLength (int64_t { 1 } << 40), 512 },
                       BlockLengthCase { "Double1e300", doubleLength (1.0e300), 512 },
                       BlockLengthCase { "WholeBoundOfLong2To40", longLength (int64_t { 1 } << 40), bound }),
    [] (const auto& info) { return std::string (info.param.name); });

// Bytes in JUCE's MemoryBlock base64 form: the byte count in decimal, a '.',
// then one character from ".A…Z a…z 0…9 +" for every six bits, the bits
// taken from the lowest of the first byte upwards.
std::string juceBase64 (const std::vector<uint8_t>& bytes)
{
    static constexpr char alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    std::string text = std::to_string (bytes.size()) + ".";
    const size_t bits = bytes.size() * 8;
    for (size_t start = 0; start < bits; start += 6)
    {
        unsigned sixBits = 0;
        for (size_t bit = start; bit < std::min (start + 6, bits); ++bit)
            sixBits |= ((bytes[bit / 8] >> (bit % 8)) & 1u) << (bit - start);
        text += alphabet[sixBits];
    }
    return text;
}

// A state string that passes the layer's screen but holds no saved state.
const std::string unusualState = juceBase64 (std::vector<uint8_t> (4096, 0xff));

// A run longer than the instance was prepared for comes back silent on both
// outputs, whatever they held before. JUCE's buffer, grown for such a run,
// holds leftovers of the heap past the prepared length: after a state string
// that holds no saved state, they are not silence.
TEST (Lv2Layer, RunLongerThanPreparedIsSilent)
{
    constexpr uint32_t prepared = 512, longRun = 4096;
    Instance instance (intLength (prepared), longRun);
    ASSERT_NE (instance.get(), nullptr);
    restoreStateString (instance, unusualState);
    instance.playNote();
    instance.run (prepared, { noteOn });

    instance.fillOutputs (std::numeric_limits<float>::quiet_NaN());
    instance.run (longRun);
    for (const auto* channel : { &instance.outputLeft(), &instance.outputRight() })
        for (uint32_t i = 0; i < longRun; ++i)
            ASSERT_EQ (channel->data()[i], 0.0f) << "sample " << i;
}

// The MIDI of a run longer than prepared is still played: a note-off in it
// ends the note, which without it sounds on. The parameter: whether the long
// run carries the note-off.
class LongRunNoteOff : public ::testing::TestWithParam<bool>
{
};

TEST_P (LongRunNoteOff, DecidesWhetherTheNoteSoundsTenSecondsLater)
{
    constexpr uint32_t prepared = 512;
    Instance instance (intLength (prepared), 4096);
    ASSERT_NE (instance.get(), nullptr);
    instance.run (prepared, { noteOn });
    instance.play (second / 2, prepared);
    instance.run (4096, GetParam() ? std::vector<Midi> { noteOff (1000) } : std::vector<Midi> {});
    instance.play (9 * second, prepared);
    const float lastSecond = instance.play (second, prepared);
    if (GetParam())
        EXPECT_LT (lastSecond, audible);
    else
        EXPECT_GT (lastSecond, audible);
}

INSTANTIATE_TEST_SUITE_P (Lv2Layer, LongRunNoteOff, ::testing::Bool(),
                          [] (const auto& info) { return std::string (info.param ? "NoteOff" : "NoNoteOff"); });

} // namespace
} // namespace morvint::test
