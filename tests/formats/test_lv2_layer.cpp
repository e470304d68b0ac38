// The LV2 layer driven by a host written on the lv2 headers alone, handing
// over what a careless host hands over: null pointers, a descriptor that is
// not the plug-in's, block lengths out of reason and runs longer than it
// announced.
#include "FormatTestSupport.h"

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <stdexcept>
#include <sys/resource.h>
#include <vector>

namespace morvint::test
{
namespace
{

constexpr double sampleRate = 48000.0;
constexpr uint32_t second = 48000;
const std::string stateKeyUri = std::string (ESRAJ_LV2_URI) + ":StateString";

// The host's urid map: a string table, one for the whole program, since every
// instance keeps the map it was made with.
class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto found = std::find (uris.begin(), uris.end(), uri);
        if (found != uris.end())
            return static_cast<LV2_URID> (found - uris.begin()) + 1;
        uris.emplace_back (uri);
        return static_cast<LV2_URID> (uris.size());
    }

    LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle self, const char* uri) {
                              return static_cast<UridMap*> (self)->map (uri);
                          } };

private:
    std::mutex mutex;
    std::vector<std::string> uris;
};

UridMap& urids()
{
    static UridMap map;
    return map;
}

LV2_URID urid (const char* uri)
{
    return urids().map (uri);
}

const LV2_Descriptor& plugin()
{
    static const LV2_Descriptor* const descriptor = [] {
        auto* module = loadModule (ESRAJ_LV2_MODULE);
        using Entry = const LV2_Descriptor* (*) (uint32_t);
        auto entry = module != nullptr ? reinterpret_cast<Entry> (dlsym (module, "lv2_descriptor")) : nullptr;
        return entry != nullptr ? entry (0) : nullptr;
    }();
    if (descriptor == nullptr)
        throw std::runtime_error ("no LV2 descriptor in " ESRAJ_LV2_MODULE);
    return *descriptor;
}

const LV2_State_Interface& stateInterface()
{
    return *static_cast<const LV2_State_Interface*> (plugin().extension_data (LV2_STATE__interface));
}

// The buf-size:maxBlockLength option's value, as an atom of the given type.
struct BlockLength
{
    const char* type;
    uint32_t size;
    std::array<unsigned char, 8> value {};

    template <typename Number>
    static BlockLength of (const char* type, Number number)
    {
        BlockLength length { type, sizeof (Number) };
        std::memcpy (length.value.data(), &number, sizeof (Number));
        return length;
    }
};

BlockLength intLength (int32_t n)
{
    return BlockLength::of (LV2_ATOM__Int, n);
}
BlockLength longLength (int64_t n)
{
    return BlockLength::of (LV2_ATOM__Long, n);
}
BlockLength floatLength (float n)
{
    return BlockLength::of (LV2_ATOM__Float, n);
}
BlockLength doubleLength (double n)
{
    return BlockLength::of (LV2_ATOM__Double, n);
}

// The features a host that bounds its blocks hands every instance.
class HostFeatures
{
public:
    explicit HostFeatures (const BlockLength& length) : length (length)
    {
        options[0] = { LV2_OPTIONS_INSTANCE,
                       0,
                       urid (LV2_BUF_SIZE__maxBlockLength),
                       this->length.size,
                       urid (this->length.type),
                       this->length.value.data() };
    }

    HostFeatures (const HostFeatures&) = delete;
    HostFeatures& operator= (const HostFeatures&) = delete;

    const LV2_Feature* const* get() const { return list.data(); }

private:
    BlockLength length;
    std::array<LV2_Options_Option, 2> options {};
    LV2_Feature map { LV2_URID__map, &urids().feature };
    LV2_Feature bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, options.data() };
    std::array<const LV2_Feature*, 4> list { &map, &bounded, &optionsFeature, nullptr };
};

struct Midi
{
    uint32_t frame;
    std::array<uint8_t, 3> bytes;
};

constexpr uint8_t note = 62;
constexpr Midi noteOn { 0, { 0x90, note, 100 } };
Midi noteOff (uint32_t frame)
{
    return { frame, { 0x80, note, 0 } };
}

// One instance with its ports connected: both audio outputs end where their
// memory ends, so a write past the longest run faults.
class Instance
{
public:
    Instance (const BlockLength& length, size_t longestRun, const LV2_Descriptor* passed = &plugin())
        : features (length), left (longestRun), right (longestRun)
    {
        auto* called = passed != nullptr ? passed : &plugin();
        handle = called->instantiate (passed, sampleRate, ESRAJ_LV2_BUNDLE, features.get());
        if (handle == nullptr)
            return;
        const std::array<void*, 7> ports { left.data(), right.data(),  input.data(), output.data(),
                                           &latency,    &freeWheeling, &enabled };
        for (uint32_t port = 0; port < ports.size(); ++port)
            plugin().connect_port (handle, port, ports[port]);
        plugin().activate (handle);
    }

    ~Instance()
    {
        if (handle != nullptr)
        {
            plugin().deactivate (handle);
            plugin().cleanup (handle);
        }
    }

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    LV2_Handle get() const { return handle; }

    // Runs one block with these MIDI events; the loudest sample of both
    // outputs.
    float run (uint32_t frames, const std::vector<Midi>& events = {})
    {
        writeSequence (events);
        auto* out = reinterpret_cast<LV2_Atom*> (output.data());
        out->type = urid (LV2_ATOM__Chunk);
        out->size = static_cast<uint32_t> (output.size() * sizeof (uint64_t) - sizeof (LV2_Atom));
        plugin().run (handle, frames);
        float peak = 0.0f;
        for (const auto* channel : { &left, &right })
            for (uint32_t i = 0; i < frames; ++i)
                peak = std::max (peak, std::abs (channel->data()[i]));
        return peak;
    }

    // The loudest sample over so many frames of runs of this length.
    float play (uint32_t frames, uint32_t runLength)
    {
        float peak = 0.0f;
        for (uint32_t done = 0; done < frames; done += runLength)
            peak = std::max (peak, run (std::min (runLength, frames - done)));
        return peak;
    }

    // A note held for a quarter of a second (at least one run) in runs of
    // this length: the loudest sample.
    float playNote (uint32_t runLength = 512)
    {
        float peak = run (runLength, { noteOn });
        for (uint32_t done = runLength; done < second / 4; done += runLength)
            peak = std::max (peak, run (runLength));
        return peak;
    }

    void fillOutputs (float value)
    {
        std::fill (left.begin(), left.end(), value);
        std::fill (right.begin(), right.end(), value);
    }

    const GuardedSamples<float>& outputLeft() const { return left; }
    const GuardedSamples<float>& outputRight() const { return right; }

private:
    void writeSequence (const std::vector<Midi>& events)
    {
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (input.data());
        sequence->atom.type = urid (LV2_ATOM__Sequence);
        sequence->atom.size = sizeof (LV2_Atom_Sequence_Body);
        sequence->body = { 0, 0 };
        for (const auto& midi : events)
        {
            auto* event =
                reinterpret_cast<LV2_Atom_Event*> (reinterpret_cast<char*> (&sequence->body) + sequence->atom.size);
            event->time.frames = midi.frame;
            event->body = { static_cast<uint32_t> (midi.bytes.size()), urid (LV2_MIDI__MidiEvent) };
            std::memcpy (event + 1, midi.bytes.data(), midi.bytes.size());
            const auto bytes = static_cast<uint32_t> (sizeof (LV2_Atom_Event) + midi.bytes.size());
            sequence->atom.size += (bytes + 7u) & ~7u;
        }
    }

    HostFeatures features;
    GuardedSamples<float> left, right;
    std::array<uint64_t, 256> input {};
    std::array<uint64_t, 8192> output {};
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
    LV2_Handle handle = nullptr;
};

// What one instance sounds like when it plays.
constexpr float audible = 1.0e-3f;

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
