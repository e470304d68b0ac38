#pragma once

// An LV2 host on the lv2 headers alone, as much of one as the format layer's
// tests and benchmark need: the module's descriptor, a urid map, the features
// a host that bounds its blocks hands over, and instances with their ports
// connected, their audio outputs ending where memory ends.
#include "FormatTestSupport.h"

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
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace morvint::test
{

inline constexpr double sampleRate = 48000.0;
inline constexpr uint32_t second = 48000;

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

inline UridMap& urids()
{
    static UridMap map;
    return map;
}

inline LV2_URID urid (const char* uri)
{
    return urids().map (uri);
}

inline const LV2_Descriptor& plugin()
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

inline const LV2_State_Interface& stateInterface()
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

inline BlockLength intLength (int32_t n)
{
    return BlockLength::of (LV2_ATOM__Int, n);
}
inline BlockLength longLength (int64_t n)
{
    return BlockLength::of (LV2_ATOM__Long, n);
}
inline BlockLength floatLength (float n)
{
    return BlockLength::of (LV2_ATOM__Float, n);
}
inline BlockLength doubleLength (double n)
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

inline constexpr uint8_t note = 62;
inline constexpr Midi noteOn { 0, { 0x90, note, 100 } };
inline Midi noteOff (uint32_t frame)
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
inline constexpr float audible = 1.0e-3f;

} // namespace morvint::test
