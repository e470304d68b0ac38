#pragma once

// What the format-layer tests share: sample buffers that end where memory
// ends, so that a write past them faults at once, and a loaded module.
#include <cstddef>
#include <cstdio>
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

namespace morvint::test
{

// Samples whose last one lies just before a page that may not be touched, as
// a host's buffer may: writing one sample more ends the program.
template <typename Sample>
class GuardedSamples
{
public:
    explicit GuardedSamples (size_t count) : count (count)
    {
        const auto page = static_cast<size_t> (sysconf (_SC_PAGESIZE));
        const auto bytes = count * sizeof (Sample);
        mappedBytes = (bytes + page - 1) / page * page + page;
        mapped = mmap (nullptr, mappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
        {
            mapped = nullptr;
            return;
        }
        auto* guard = static_cast<char*> (mapped) + mappedBytes - page;
        mprotect (guard, page, PROT_NONE);
        samples = reinterpret_cast<Sample*> (guard - bytes);
    }

    ~GuardedSamples()
    {
        if (mapped != nullptr)
            munmap (mapped, mappedBytes);
    }

    GuardedSamples (const GuardedSamples&) = delete;
    GuardedSamples& operator= (const GuardedSamples&) = delete;

    Sample* data() const { return samples; }
    size_t size() const { return count; }
    Sample* begin() const { return samples; }
    Sample* end() const { return samples + count; }

private:
    size_t count;
    size_t mappedBytes = 0;
    void* mapped = nullptr;
    Sample* samples = nullptr;
};

// A plug-in module, loaded for the whole test program: JUCE keeps state of
// its own in a module until the process ends.
inline void* loadModule (const char* path)
{
    static_cast<void> (dlerror());
    auto* module = dlopen (path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        std::fprintf (stderr, "cannot load %s: %s\n", path, dlerror());
    return module;
}

} // namespace morvint::test
