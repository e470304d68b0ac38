// The LV2 module's entry point: JUCE's descriptor with a layer in front of it.
// JUCE's client follows every pointer a host passes without a look, and
// decodes a state string by allocating the length written at its start. The
// layer refuses the null pointers and hands JUCE only a state string that
// passes the screen. The instance handle stays JUCE's own, since JUCE's
// editor reaches the instance through it.
#include "HostStateScreen.h"

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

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

// What the layer knows of one instance.
struct Record
{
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

    // Before JUCE frees the instance, whose address a new one may then get.
    void remove (LV2_Handle handle)
    {
        if (auto* slot = slotOf (handle))
            slot->handle.store (removed(), std::memory_order_release);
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

// Whatever descriptor the host passes (JUCE reads none), the instance is the
// plug-in's, and its state key comes from the plug-in's own URI.
LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char* bundle, const LV2_Feature* const* features)
{
    if (features == nullptr)
        return nullptr;
    const auto* map = featureData<LV2_URID_Map> (features, LV2_URID__map);
    if (map == nullptr)
        return nullptr;

    const auto& juce = juceDescriptor();
    auto* instance = juce.instantiate (&juce, rate, bundle, features);
    if (instance == nullptr)
        return nullptr;

    Record record;
    record.stateKey = map->map (map->handle, (std::string (juce.URI) + ":StateString").c_str());
    if (instances.add (instance, record) == nullptr)
    {
        juce.cleanup (instance);
        return nullptr;
    }
    return instance;
}

void cleanup (LV2_Handle instance)
{
    instances.remove (instance);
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
    if (instance == nullptr || store == nullptr)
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

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    if (index != 0)
        return nullptr;

    static const LV2_Descriptor descriptor = [] {
        auto d = morvint::juceDescriptor();
        d.instantiate = morvint::instantiate;
        d.cleanup = morvint::cleanup;
        d.extension_data = morvint::extensionData;
        return d;
    }();
    return &descriptor;
}
