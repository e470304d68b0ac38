// The LV2 module's entry point: JUCE's descriptor with a layer in front of its
// state restore. JUCE's client decodes the state string a host (or a preset
// bundle) hands over with MemoryBlock::fromBase64Encoding, which allocates
// the length written at its start before it reads anything else; the layer
// hands JUCE only a state string that passes the screen. The instance handle
// stays JUCE's own, since JUCE's editor reaches the instance through it.
#include "HostStateScreen.h"

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstring>
#include <mutex>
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

// The key, as each instance's host maps it, under which JUCE keeps the
// processor's state ("<plug-in URI>:StateString"). Learnt when the instance
// is made; every use is on the host's non-real-time threads.
class StateKeys
{
public:
    void add (LV2_Handle instance, LV2_URID key)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        keys.emplace_back (instance, key);
    }

    void remove (LV2_Handle instance)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        keys.erase (
            std::remove_if (keys.begin(), keys.end(), [instance] (const auto& k) { return k.first == instance; }),
            keys.end());
    }

    LV2_URID find (LV2_Handle instance)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        for (const auto& [handle, key] : keys)
            if (handle == instance)
                return key;
        return 0;
    }

private:
    std::mutex mutex;
    std::vector<std::pair<LV2_Handle, LV2_URID>> keys;
};

StateKeys& stateKeys()
{
    static StateKeys keys;
    return keys;
}

LV2_Handle instantiate (const LV2_Descriptor* descriptor, double rate, const char* bundle,
                        const LV2_Feature* const* features)
{
    const auto& juce = juceDescriptor();
    auto* instance = juce.instantiate (&juce, rate, bundle, features);
    if (instance == nullptr || features == nullptr)
        return instance;

    for (auto* const* feature = features; *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, LV2_URID__map) == 0 && (*feature)->data != nullptr)
        {
            const auto* map = static_cast<const LV2_URID_Map*> ((*feature)->data);
            const auto uri = std::string (descriptor->URI) + ":StateString";
            stateKeys().add (instance, map->map (map->handle, uri.c_str()));
        }
    return instance;
}

void cleanup (LV2_Handle instance)
{
    stateKeys().remove (instance);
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
    if (retrieve == nullptr)
        return juceState().restore (instance, retrieve, handle, flags, features);

    ScreenedRetrieve screen { retrieve, handle, stateKeys().find (instance) };
    return juceState().restore (instance, &ScreenedRetrieve::call, &screen, flags, features);
}

const void* extensionData (const char* uri)
{
    static const LV2_State_Interface screenedState { juceState().save, restore };
    if (uri != nullptr && std::strcmp (uri, LV2_STATE__interface) == 0)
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
