// Restoring a saved state from arbitrary bytes. Afterwards every parameter is
// finite and in range, the state saves as a well-formed block, and that block
// is accepted and restores to exactly itself; a block that is rejected (no preset-changed
// callback) changes nothing at all. Each input runs on a thread with a
// host's smallest stack, so that text nesting too deep for it crashes.
//
// Most seeds are states the processor saved; the custom mutator mutates the
// XML inside such a block and rewrites the length field, so that mutations
// get past the wrapper check and reach the XML and the restore.

#include "FuzzSupport.h"

#include <cstring>

using namespace morvint;
using namespace morvint::fuzz;

namespace
{
constexpr uint8_t magic[4] { 0x56, 0x43, 0x32, 0x21 };

MorvintEsrajProcessor* processor = nullptr;
juce::MemoryBlock* freshState = nullptr;
int restores = 0;

juce::MemoryBlock save (MorvintEsrajProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

uint32_t readLength (const uint8_t* bytes)
{
    return static_cast<uint32_t> (bytes[4]) | static_cast<uint32_t> (bytes[5]) << 8
           | static_cast<uint32_t> (bytes[6]) << 16 | static_cast<uint32_t> (bytes[7]) << 24;
}

juce::String xmlOf (const juce::MemoryBlock& block)
{
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8,
                                   static_cast<int> (block.getSize()) - 9);
}

void checkBlock (const juce::MemoryBlock& block)
{
    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    const auto size = block.getSize();
    require (size > 9, "saved block size", juce::String (static_cast<juce::int64> (size)));
    require (std::memcmp (bytes, magic, 4) == 0, "saved block magic");
    require (readLength (bytes) == size - 9, "saved block length field");
    require (bytes[size - 1] == 0, "saved block ends with a zero byte");
    require (std::memchr (bytes + 8, 0, size - 9) == nullptr, "saved XML holds a zero byte");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    initialiseJuce();
    processor = new MorvintEsrajProcessor (juce::File {});
    freshState = new juce::MemoryBlock (save (*processor));
    processor->onPresetChanged = [] { ++restores; };
    return 0;
}

extern "C" size_t LLVMFuzzerMutate (uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator (uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    const bool wrapped = size > 8 && maxSize > 9 && std::memcmp (data, magic, 4) == 0;
    if (! wrapped || seed % 8 == 0)
        return LLVMFuzzerMutate (data, size, maxSize);

    auto body = LLVMFuzzerMutate (data + 8, size - 8, maxSize - 8);
    const auto length = static_cast<uint32_t> (body > 0 && data[8 + body - 1] == 0 ? body - 1 : body);
    for (int i = 0; i < 4; ++i)
        data[4 + i] = static_cast<uint8_t> (length >> (8 * i));
    return 8 + body;
}

namespace
{
void restoreAndCheck (const uint8_t* data, size_t size)
{
    auto& p = *processor;

    // Each input starts from the state of a fresh processor.
    p.setStateInformation (freshState->getData(), static_cast<int> (freshState->getSize()));

    const int restoresBefore = restores;
    p.setStateInformation (data, static_cast<int> (size));
    checkParameters (p);
    require (p.getPresetKey().getNumBytesAsUTF8() <= static_cast<size_t> (maxPresetKeyBytes),
             "preset key within its bound");

    const auto first = save (p);
    checkBlock (first);
    if (restores == restoresBefore && first != *freshState)
        fail ("a rejected block changes nothing", xmlOf (first));

    const int restoresBeforeSaved = restores;
    p.setStateInformation (first.getData(), static_cast<int> (first.getSize()));
    require (restores == restoresBeforeSaved + 1, "a state the plug-in saved restores", xmlOf (first));
    checkParameters (p);

    const auto second = save (p);
    if (first != second)
        fail ("a saved state restores to itself", "\nfirst:  " + xmlOf (first) + "\nsecond: " + xmlOf (second));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    runOnHostStack ([=] { restoreAndCheck (data, size); });
    return 0;
}
