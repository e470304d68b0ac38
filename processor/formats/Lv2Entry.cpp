// The LV2 module's entry point: JUCE's descriptor with a layer in front of it.
// JUCE's client follows every pointer a host passes without a look, decodes a
// state string by allocating the length written at its start, prepares
// buffers of whatever block length the host announces, and hands back
// uncleared memory for a run longer than that. The layer refuses the null
// pointers, hands JUCE only a state string that passes the screen, refuses a
// block length below 1 and bounds a longer one, and silences an overlong run.
// The instance handle stays JUCE's own: JUCE's editor reaches the instance
// through it.
#include "HostStateScreen.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

// JUCE's own entry point, renamed for its source file by the build.
extern "C" const LV2_Descriptor* juceLv2Descriptor (uint32_t index);

namespace morvint
{
namespace
{

const LV2_Descriptor& juceDescriptor()
{
    static const LV2_Descriptor* const descriptor = juceLv2Descriptor (0);
    return *descriptor;
}

const LV2_State_Interface& juceState()
{
    static const auto* const state =
        static_cast<const LV2_State_Interface*> (juceDescriptor().extension_data (LV2_STATE__interface));
    return *state;
}

// The plug-in's stereo output, ports 0 and 1: JUCE numbers the audio ports
// first, and the instrument has no audio input.
constexpr uint32_t numOutputPorts = 2;

// What the layer knows of one instance.
struct Record
{
    // The block length JUCE's buffers and the processor were prepared for.
    int preparedSamples = 0;
    // The audio outputs as the host last connected them.
    std::array<float*, numOutputPorts> outputs {};
    // The key, as the instance's host maps it, under which JUCE keeps the
    // processor's state ("<plug-in URI>:StateString"); 0 when the host's map
    // had none.
    LV2_URID stateKey = 0;
};

// The records by JUCE's handle, in a table of fixed size that the audio
// thread reads without locks or allocation while other threads make and
// clean up other instances. A slot's record is written before its handle is
// published. A slot let go is marked removed and never becomes empty again,
// and an instance takes the first removed or empty slot from its handle's
// hash: a lookup, which stops at the first empty slot, cannot miss its
// instance, and probes no more slots than there were instances when it was
// made.
class Instances
{
public:
    // Far more than a process can run: each instance renders two bowed
    // strings at twice the host rate and thirteen sympathetic ones, at half a
    // microsecond or more per sample, so this many would take a hundred cores
    // or more at 48 kHz.
    static constexpr size_t capacity = 4096;

    // The new instance's record, or nothing when the table is full.
    Record* add (LV2_Handle handle, const Record& record)
    {
        for (size_t probe = 0; probe < capacity; ++probe)
        {
            auto& slot = slots[(start (handle) + probe) % capacity];
            auto seen = slot.handle.load (std::memory_order_acquire);
            if ((seen == nullptr || seen == removed()) && slot.handle.compare_exchange_strong (seen, claimed()))
            {
                slot.record = record;
                slot.handle.store (handle, std::memory_order_release);
                return &slot.record;
            }
        }
        return nullptr;
    }

    Record* find (LV2_Handle handle)
    {
        auto* slot = slotOf (handle);
        return slot != nullptr ? &slot->record : nullptr;
    }

    // Before JUCE frees the instance, whose address a new one may then get;
    // false for a handle with no record.
    bool remove (LV2_Handle handle)
    {
        auto* slot = slotOf (handle);
        if (slot != nullptr)
            slot->handle.store (removed(), std::memory_order_release);
        return slot != nullptr;
    }

private:
    struct Slot
    {
        std::atomic<LV2_Handle> handle { nullptr };
        Record record;
    };
    static_assert (std::atomic<LV2_Handle>::is_always_lock_free);

    Slot* slotOf (LV2_Handle handle)
    {
        if (handle == nullptr)
            return nullptr;
        for (size_t probe = 0; probe < capacity; ++probe)
        {
            auto& slot = slots[(start (handle) + probe) % capacity];
            const auto seen = slot.handle.load (std::memory_order_acquire);
            if (seen == handle)
                return &slot;
            if (seen == nullptr)
                return nullptr;
        }
        return nullptr;
    }

    static size_t start (LV2_Handle handle)
    {
        const auto bits = static_cast<uint64_t> (reinterpret_cast<uintptr_t> (handle));
        return static_cast<size_t> ((bits * 0x9e3779b97f4a7c15u) >> 32) % capacity;
    }

    // Marks no instance can have as its address.
    static LV2_Handle removed()
    {
        static char mark;
        return &mark;
    }
    static LV2_Handle claimed()
    {
        static char mark;
        return &mark;
    }

    std::array<Slot, capacity> slots;
};

Instances instances;

// The first feature with this URI, as JUCE finds it.
const LV2_Feature* findFeature (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* feature = features; *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, uri) == 0)
            return *feature;
    return nullptr;
}

template <typename Data>
const Data* featureData (const LV2_Feature* const* features, const char* uri)
{
    const auto* feature = findFeature (features, uri);
    return feature != nullptr ? static_cast<const Data*> (feature->data) : nullptr;
}

// The host's maxBlockLength, found and read as JUCE's client reads it: the
// first option with its key, in the first atom type that matches of Bool,
// Int, Long, Float and Double.
struct HostBlockLength
{
    const LV2_Options_Option* option;
    // Truncated as JUCE converts it. A real number is first held within
    // +-10^18, past which it is refused or bounded all the same.
    int64_t samples;
};

template <typename Number>
Number readOption (const LV2_Options_Option& option)
{
    Number number;
    std::memcpy (&number, option.value, sizeof (Number));
    return number;
}

// Nothing when the option is missing, of no such type, or not a finite
// number.
std::optional<HostBlockLength> findBlockLength (const LV2_URID_Map& map, const LV2_Options_Option* options)
{
    const auto urid = [&map] (const char* uri) { return map.map (map.handle, uri); };
    const auto key = urid (LV2_BUF_SIZE__maxBlockLength);
    const auto* option = options;
    while (option->value != nullptr && option->key != key)
        ++option;
    if (option->value == nullptr)
        return std::nullopt;

    const auto is = [&] (const char* type, size_t size) { return option->type == urid (type) && option->size == size; };
    if (is (LV2_ATOM__Bool, sizeof (int32_t)) || is (LV2_ATOM__Int, sizeof (int32_t)))
        return HostBlockLength { option, readOption<int32_t> (*option) };
    if (is (LV2_ATOM__Long, sizeof (int64_t)))
        return HostBlockLength { option, readOption<int64_t> (*option) };

    double real = 0.0;
    if (is (LV2_ATOM__Float, sizeof (float)))
        real = readOption<float> (*option);
    else if (is (LV2_ATOM__Double, sizeof (double)))
        real = readOption<double> (*option);
    else
        return std::nullopt;
    if (! std::isfinite (real))
        return std::nullopt;
    return HostBlockLength { option, static_cast<int64_t> (std::clamp (real, -1.0e18, 1.0e18)) };
}

// The host's features with its maxBlockLength replaced by the bound, for a
// host that announces longer blocks: JUCE allocates the length it reads.
class BoundedFeatures
{
public:
    BoundedFeatures (const LV2_Feature* const* features, const LV2_URID_Map& map, const HostBlockLength& length)
    {
        const auto* hostOptions = findFeature (features, LV2_OPTIONS__options);
        const auto* hostOption = static_cast<const LV2_Options_Option*> (hostOptions->data);
        for (;; ++hostOption)
        {
            options.push_back (*hostOption);
            if (hostOption == length.option)
                options.back() = { hostOption->context,
                                   hostOption->subject,
                                   hostOption->key,
                                   sizeof (bound),
                                   map.map (map.handle, LV2_ATOM__Int),
                                   &bound };
            if (hostOption->value == nullptr)
                break;
        }
        optionsFeature = { LV2_OPTIONS__options, options.data() };

        for (auto* const* feature = features; *feature != nullptr; ++feature)
            list.push_back (*feature == hostOptions ? &optionsFeature : *feature);
        list.push_back (nullptr);
    }

    BoundedFeatures (const BoundedFeatures&) = delete;
    BoundedFeatures& operator= (const BoundedFeatures&) = delete;

    const LV2_Feature* const* get() const { return list.data(); }

private:
    static constexpr int32_t bound = maxHostBlockSamples;
    std::vector<LV2_Options_Option> options;
    LV2_Feature optionsFeature {};
    std::vector<const LV2_Feature*> list;
};

// Whatever descriptor the host passes (JUCE reads none), the instance is the
// plug-in's, and its state key comes from the plug-in's own URI. A block
// length below 1 is refused, and one past the bound is handed to JUCE as the
// bound. Without a map, options or a block length JUCE refuses the instance,
// and so does the layer.
LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char* bundle, const LV2_Feature* const* features)
{
    // JUCE compares every feature's URI and calls the map without a look.
    if (features == nullptr)
        return nullptr;
    for (auto* const* feature = features; *feature != nullptr; ++feature)
        if ((*feature)->URI == nullptr)
            return nullptr;
    const auto* map = featureData<LV2_URID_Map> (features, LV2_URID__map);
    const auto* options = featureData<LV2_Options_Option> (features, LV2_OPTIONS__options);
    if (map == nullptr || map->map == nullptr || options == nullptr)
        return nullptr;
    const auto length = findBlockLength (*map, options);
    if (! length.has_value() || length->samples < 1)
        return nullptr;

    const auto& juce = juceDescriptor();
    LV2_Handle instance = nullptr;
    Record record;
    if (length->samples > maxHostBlockSamples)
    {
        const BoundedFeatures bounded (features, *map, *length);
        instance = juce.instantiate (&juce, rate, bundle, bounded.get());
        record.preparedSamples = maxHostBlockSamples;
    }
    else
    {
        instance = juce.instantiate (&juce, rate, bundle, features);
        record.preparedSamples = static_cast<int> (length->samples);
    }
    if (instance == nullptr)
        return nullptr;

    record.stateKey = map->map (map->handle, (std::string (juce.URI) + ":StateString").c_str());
    if (instances.add (instance, record) == nullptr)
    {
        juce.cleanup (instance);
        return nullptr;
    }
    return instance;
}

// A handle the layer made no instance for (null, or long cleaned up) is
// ignored: JUCE would follow it.
void connectPort (LV2_Handle instance, uint32_t port, void* data)
{
    auto* record = instances.find (instance);
    if (record == nullptr)
        return;
    juceDescriptor().connect_port (instance, port, data);
    if (port < numOutputPorts)
        record->outputs[port] = static_cast<float*> (data);
}

// JUCE grows its buffer for a run longer than it prepared for without
// clearing it, and the processor clears only the prepared length of such a
// block, so JUCE's copy back would hand the host whatever memory held. Such
// a run is handed to JUCE with no samples, which still plays its MIDI (a
// note-off in it ends the note), and the host gets silence.
void run (LV2_Handle instance, uint32_t samples)
{
    const auto& juce = juceDescriptor();
    const auto* record = instances.find (instance);
    if (record == nullptr)
        return;
    if (samples <= static_cast<uint32_t> (record->preparedSamples))
    {
        juce.run (instance, samples);
        return;
    }

    juce.run (instance, 0);
    for (auto* output : record->outputs)
        if (output != nullptr)
            std::fill_n (output, samples, 0.0f);
}

void cleanup (LV2_Handle instance)
{
    if (instances.remove (instance))
        juceDescriptor().cleanup (instance);
}

// What JUCE's restore is handed in place of the host's retrieve function.
struct ScreenedRetrieve
{
    LV2_State_Retrieve_Function retrieve;
    LV2_State_Handle handle;
    LV2_URID stateKey;

    static const void* call (LV2_State_Handle self, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
    {
        const auto& screen = *static_cast<const ScreenedRetrieve*> (self);
        const void* value = screen.retrieve (screen.handle, key, size, type, flags);
        // Without a key for the instance, every value is screened.
        const bool isState = screen.stateKey == 0 || key == screen.stateKey;
        if (value == nullptr || ! isState || size == nullptr
            || isSoundBase64Block (static_cast<const char*> (value), *size))
            return value;

        // A state string JUCE cannot safely decode is no state at all.
        *size = 0;
        return nullptr;
    }
};

LV2_State_Status restore (LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                          uint32_t flags, const LV2_Feature* const* features)
{
    const auto* record = instances.find (instance);
    if (record == nullptr || retrieve == nullptr)
        return LV2_STATE_ERR_UNKNOWN;

    ScreenedRetrieve screen { retrieve, handle, record->stateKey };
    return juceState().restore (instance, &ScreenedRetrieve::call, &screen, flags, features);
}

LV2_State_Status save (LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t flags,
                       const LV2_Feature* const* features)
{
    if (instances.find (instance) == nullptr || store == nullptr)
        return LV2_STATE_ERR_UNKNOWN;
    return juceState().save (instance, store, handle, flags, features);
}

const void* extensionData (const char* uri)
{
    static const LV2_State_Interface screenedState { save, restore };
    if (uri == nullptr)
        return nullptr;
    if (std::strcmp (uri, LV2_STATE__interface) == 0)
        return &screenedState;
    return juceDescriptor().extension_data (uri);
}

} // namespace
} // namespace morvint

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    if (index != 0)
        return nullptr;

    static const LV2_Descriptor descriptor = [] {
        auto d = morvint::juceDescriptor();
        d.instantiate = morvint::instantiate;
        d.connect_port = morvint::connectPort;
        d.run = morvint::run;
        d.cleanup = morvint::cleanup;
        d.extension_data = morvint::extensionData;
        return d;
    }();
    return &descriptor;
}
