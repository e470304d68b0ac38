// The audio path allocates and frees nothing: every allocation function of
// the C library and of C++ is counted while processBlock runs. The same
// replacements make a chosen allocation fail, for preparation to meet.
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

// glibc's own allocation entry points, so the replacements below can hand the real work on without
// calling themselves again.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

namespace
{
// Thread-local, so only allocations on the thread that holds an AllocationGuard are counted. The
// totals are atomic and shared by all threads.
thread_local bool guarded = false;
std::atomic<int> allocations { 0 };
std::atomic<int> frees { 0 };

// While positive, counts this thread's allocations down; the one that
// brings it to zero fails.
thread_local int allocationsBeforeFailure = 0;

// Counts the allocation; false when it is the one that must fail.
bool noteAllocation()
{
    if (guarded)
        ++allocations;
    // With a countdown of 2, the first allocation takes it to 1 and succeeds, and the second takes
    // it to 0 and fails. Every later one sees 0 and succeeds, so exactly one allocation fails per
    // setting. The countdown applies whether or not a guard is held.
    return allocationsBeforeFailure <= 0 || --allocationsBeforeFailure > 0;
}
// Freeing a null pointer is not counted, so it cannot be mistaken for a real free.
void noteFree (void* p)
{
    if (guarded && p != nullptr)
        ++frees;
}

// Counting lasts for this object's scope. The destructor clears the flag unconditionally.
struct AllocationGuard
{
    AllocationGuard() { guarded = true; }
    ~AllocationGuard() { guarded = false; }
};
} // namespace

extern "C"
{
    void* malloc (size_t n)
    {
        return noteAllocation() ? __libc_malloc (n) : nullptr;
    }
    void* calloc (size_t n, size_t size)
    {
        return noteAllocation() ? __libc_calloc (n, size) : nullptr;
    }
    // Counted as an allocation whatever p is. When chosen to fail, it returns null without
    // touching p.
    void* realloc (void* p, size_t n)
    {
        return noteAllocation() ? __libc_realloc (p, n) : nullptr;
    }
    void free (void* p)
    {
        noteFree (p);
        __libc_free (p);
    }
    void* aligned_alloc (size_t alignment, size_t n)
    {
        return noteAllocation() ? __libc_memalign (alignment, n) : nullptr;
    }
    // Failure is reported through the return code as well as a null *out, so the test can check
    // either.
    int posix_memalign (void** out, size_t alignment, size_t n)
    {
        *out = noteAllocation() ? __libc_memalign (alignment, n) : nullptr;
        return *out != nullptr ? 0 : ENOMEM;
    }
}

// A zero-size request takes one byte, so each new returns a distinct non-null pointer. Both the
// chosen failure and a null from the C library throw std::bad_alloc.
void* operator new (size_t n)
{
    if (noteAllocation())
        if (void* p = __libc_malloc (n == 0 ? 1 : n))
            return p;
    throw std::bad_alloc();
}
// The array and nothrow forms forward to a single counted form, so each request is counted once.
void* operator new[] (size_t n)
{
    return operator new (n);
}
void* operator new (size_t n, const std::nothrow_t&) noexcept
{
    return noteAllocation() ? __libc_malloc (n == 0 ? 1 : n) : nullptr;
}
void* operator new[] (size_t n, const std::nothrow_t&) noexcept
{
    return operator new (n, std::nothrow);
}
void* operator new (size_t n, std::align_val_t a)
{
    if (noteAllocation())
        if (void* p = __libc_memalign (static_cast<size_t> (a), n == 0 ? 1 : n))
            return p;
    throw std::bad_alloc();
}
void* operator new[] (size_t n, std::align_val_t a)
{
    return operator new (n, a);
}
// Every sized and aligned delete below funnels here, so each free is counted once. All new forms
// allocate through __libc_malloc or __libc_memalign, so __libc_free releases them all.
void operator delete (void* p) noexcept
{
    noteFree (p);
    __libc_free (p);
}
void operator delete[] (void* p) noexcept
{
    operator delete (p);
}
void operator delete (void* p, size_t) noexcept
{
    operator delete (p);
}
void operator delete[] (void* p, size_t) noexcept
{
    operator delete (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    operator delete (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    operator delete (p);
}
void operator delete (void* p, size_t, std::align_val_t) noexcept
{
    operator delete (p);
}
void operator delete[] (void* p, size_t, std::align_val_t) noexcept
{
    operator delete (p);
}

namespace morvint::test
{

TEST (Realtime, TheGuardSeesEveryKindOfAllocation)
{
    allocations = 0;
    frees = 0;
    {
        AllocationGuard guard;
        // Five allocations in all: new, malloc, calloc, realloc of null, and posix_memalign. Each
        // is freed once.
        delete new int (1);
        std::free (std::malloc (8));
        std::free (std::calloc (2, 8));
        std::free (std::realloc (nullptr, 8));
        void* p = nullptr;
        if (posix_memalign (&p, 64, 64) == 0)
            std::free (p);
    }
    EXPECT_EQ (allocations.load(), 5);
    EXPECT_EQ (frees.load(), 5);

    // The chosen allocation fails, whatever its kind; the others succeed.
    allocationsBeforeFailure = 1;
    EXPECT_EQ (std::malloc (8), nullptr);
    allocationsBeforeFailure = 2;
    void* first = std::malloc (8);
    // The second allocation is the one that fails, so new throws before delete runs.
    EXPECT_THROW (delete new int (1), std::bad_alloc);
    void* third = std::malloc (8);
    EXPECT_TRUE (first != nullptr && third != nullptr);
    EXPECT_EQ (allocationsBeforeFailure, 0);
    std::free (first);
    std::free (third);
}

// Preparation that runs out of memory while it builds the engine, at each of
// its allocations in turn: nothing escapes, the old engine is gone, blocks
// are silent, and a later preparation plays.
TEST (Realtime, PreparationThatRunsOutOfMemoryLeavesSilenceUntilTheNext)
{
    juce::ScopedJuceInitialiser_GUI gui;
    MorvintEsrajProcessor p (juce::File {});
    juce::AudioBuffer<float> buffer (2, 256);
    // Plays note 62 for 30 blocks of 256 samples. The note-on is only in the first block, because
    // the buffer is cleared after it. The result is the largest magnitude on either channel.
    const auto peakOfANote = [&p, &buffer] {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 62, static_cast<juce::uint8> (100)), 0);
        float peak = 0.0f;
        for (int block = 0; block < 30; ++block)
        {
            p.processBlock (buffer, midi);
            midi.clear();
            peak = std::max ({ peak, buffer.getMagnitude (0, 0, 256), buffer.getMagnitude (1, 0, 256) });
        }
        return peak;
    };

    int failures = 0;
    for (int nth = 1;; ++nth)
    {
        // A full preparation first, so each failure is tested against a processor that was
        // playing.
        p.prepareToPlay (48000.0, 256);
        ASSERT_GT (peakOfANote(), 1.0e-3f) << "before allocation " << nth << " fails";

        allocationsBeforeFailure = nth;
        EXPECT_NO_THROW (p.prepareToPlay (48000.0, 256)) << "allocation " << nth;
        // Zero means the nth allocation happened and failed. A positive count means preparation
        // made fewer than nth allocations, so every one of them has now been tried.
        const bool failed = allocationsBeforeFailure == 0;
        // Reset before anything else allocates, so test code after this point is never the one to
        // fail.
        allocationsBeforeFailure = 0;
        if (! failed)
            break; // preparation needs fewer allocations
        ++failures;
        EXPECT_EQ (p.engine, nullptr) << "allocation " << nth;
        EXPECT_EQ (peakOfANote(), 0.0f) << "allocation " << nth;
    }
    // failures equals the number of allocations preparation made, so this asks for at least 21.
    EXPECT_GT (failures, 20) << "every ring and the reverb's buffers";
}

TEST (Realtime, ProcessBlockAllocatesNothing)
{
    juce::ScopedJuceInitialiser_GUI gui;
    MorvintEsrajProcessor p (juce::File {});
    constexpr int blockSize = 256, blocks = 400;
    p.prepareToPlay (48000.0, blockSize);

    // Every block's MIDI is built beforehand: notes, legato, controllers,
    // pressure, bend, all-notes-off, system exclusive and bytes no note has.
    std::vector<juce::MidiBuffer> midi (blocks);
    const juce::uint8 sysex[] = { 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0xF7 };
    const juce::uint8 noteBeyond[] = { 0x90, 0xC8, 0x64 };
    const juce::uint8 shortNote[] = { 0x90 };
    for (int b = 0; b < blocks; ++b)
    {
        auto& m = midi[static_cast<size_t> (b)];
        // Notes run through 50 to 81 in steps of 7 modulo 32; for example, block 5 gives 50 + 35 %
        // 32 = 53.
        const int note = 50 + (b * 7) % 32;
        // The channel cycles through 1 to 16, velocity through 40 to 119, and the sample position
        // is b % 256.
        m.addEvent (juce::MidiMessage::noteOn (1 + b % 16, note, static_cast<juce::uint8> (40 + b % 80)),
                    b % blockSize);
        // The note-off is for a note 7 below this block's note, at (b * 13) % 256; block 20 puts
        // it at sample 4.
        m.addEvent (juce::MidiMessage::noteOff (1, note - 7), (b * 13) % blockSize);
        m.addEvent (juce::MidiMessage::controllerEvent (1, (int[]) { 1, 2, 11, 7, 64 }[b % 5], b % 128), 17);
        m.addEvent (juce::MidiMessage::channelPressureChange (1, b % 128), 31);
        // Bend values stay within 0..16383.
        m.addEvent (juce::MidiMessage::pitchWheel (1, (b * 997) % 16384), 45);
        // Raw byte events are added unchanged on every tenth, eleventh and twelfth block.
        if (b % 10 == 0)
            m.addEvent (sysex, static_cast<int> (sizeof sysex), 60);
        if (b % 11 == 0)
            m.addEvent (noteBeyond, 3, 70);
        if (b % 12 == 0)
            m.addEvent (shortNote, 1, 80);
        if (b % 50 == 49)
            m.addEvent (juce::MidiMessage::allNotesOff (1), 90);
        if (b % 70 == 69)
            m.addEvent (juce::MidiMessage::allSoundOff (1), 91);
    }

    juce::AudioBuffer<float> buffer (2, blockSize);
    auto& params = p.getParameters();
    // Reset after preparation and after all MIDI is built, since MidiBuffer::addEvent allocates.
    allocations = 0;
    frees = 0;
    for (int b = 0; b < blocks; ++b)
    {
        // Between blocks, as a host and the editor would.
        params[b % params.size()]->setValueNotifyingHost (static_cast<float> ((b * 37) % 100) / 100.0f);
        // Every third block pushes a key: 0.0 on blocks divisible by 6, 0.7 on the others.
        if (b % 3 == 0)
            p.keyboardQueue.push (55 + b % 20, b % 6 == 0 ? 0.0f : 0.7f);

        // The guard covers only processBlock. Parameter changes and keyboard pushes above it are
        // not counted.
        AllocationGuard guard;
        p.processBlock (buffer, midi[static_cast<size_t> (b)]);
    }
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (frees.load(), 0);
    // Shows the blocks really handled notes, so zero allocations does not come from doing nothing.
    EXPECT_GT (p.heldNotes.getChangeCount(), 0);
}

// The editor opened, resized, switched and closed again and again on the
// message thread while the audio thread renders: the audio thread still
// allocates nothing, and what it renders is what it renders without an editor.
TEST (Realtime, AnEditorAtWorkLeavesTheAudioThreadAlone)
{
    juce::ScopedJuceInitialiser_GUI gui;
    constexpr int blockSize = 256, blocks = 300, cycles = 8, stepsPerCycle = 5;

    // Builds a fresh processor for each run, so the runs with and without an editor start from the
    // same state.
    const auto render = [&] (bool withEditor, int& audioAllocations) {
        MorvintEsrajProcessor p (juce::File {});
        p.prepareToPlay (48000.0, blockSize);
        std::vector<juce::MidiBuffer> midi (blocks);
        // A note every 25 blocks, so 12 notes with pitches 55 to 66 at sample 13, and a modulation
        // change at sample 100.
        for (int b = 0; b < blocks; b += 25)
        {
            midi[static_cast<size_t> (b)].addEvent (
                juce::MidiMessage::noteOn (1, 55 + (b / 25) % 12, static_cast<juce::uint8> (90)), 13);
            midi[static_cast<size_t> (b)].addEvent (juce::MidiMessage::controllerEvent (1, 1, (b * 3) % 128), 100);
        }

        // Block b's left channel lands at 2 * b * 256 and its right at (2 * b + 1) * 256.
        std::vector<float> out (static_cast<size_t> (2 * blockSize * blocks));
        std::atomic<int> steps { 0 };
        constexpr int totalSteps = cycles * stepsPerCycle;
        // Only the audio thread holds a guard, so the editor's allocations on this thread are
        // never counted.
        allocations = 0;

        std::thread audio ([&] {
            juce::AudioBuffer<float> buffer (2, blockSize);
            for (int b = 0; b < blocks; ++b)
            {
                // Keep pace with the editor's work, so the two overlap.
                while (withEditor && steps.load() < b * totalSteps / blocks)
                    std::this_thread::yield();
                {
                    AllocationGuard guard;
                    p.processBlock (buffer, midi[static_cast<size_t> (b)]);
                }
                std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize,
                           out.begin() + 2 * b * blockSize);
                std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + blockSize,
                           out.begin() + (2 * b + 1) * blockSize);
            }
        });

        if (withEditor)
        {
            for (int cycle = 0; cycle < cycles; ++cycle)
            {
                // createEditor's result is cast to the concrete editor so its content can be
                // reached.
                std::unique_ptr<MorvintEsrajEditor> editor (dynamic_cast<MorvintEsrajEditor*> (p.createEditor()));
                ++steps;
                editor->setSize (1200, 797);
                ++steps;
                editor->content.setKeyboardShown (cycle % 2 == 0);
                ++steps;
                juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
                juce::Graphics g (image);
                editor->paintEntireComponent (g, true);
                ++steps;
                p.editorBeingDeleted (editor.get());
                editor.reset();
                ++steps;
            }
        }
        // Joined before reading the count, so every block's allocations are in it.
        audio.join();
        audioAllocations = allocations.load();
        return out;
    };

    // Starting at -1 makes a value the render never set fail the checks.
    int quietAllocations = -1, busyAllocations = -1;
    const auto quiet = render (false, quietAllocations);
    const auto busy = render (true, busyAllocations);
    EXPECT_EQ (quietAllocations, 0);
    EXPECT_EQ (busyAllocations, 0);
    ASSERT_EQ (quiet.size(), busy.size());
    // Exact equality: the editor's work may not change a single sample.
    EXPECT_TRUE (quiet == busy);
    float peak = 0.0f;
    for (const float x : quiet)
        peak = std::max (peak, std::abs (x));
    // Keeps the equality from passing on two silent renders.
    EXPECT_GT (peak, 0.01f);
}

} // namespace morvint::test
