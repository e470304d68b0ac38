#include "HostStateScreen.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <cstring>

namespace morvint
{

bool isSoundBase64Block (const char* text, size_t numBytes)
{
    if (text == nullptr)
        return false;

    const auto* zero = static_cast<const char*> (std::memchr (text, 0, numBytes));
    const auto* end = zero != nullptr ? zero : text + numBytes;

    size_t length = 0;
    const auto* p = text;
    for (; p < end && *p >= '0' && *p <= '9'; ++p)
    {
        length = length * 10 + static_cast<size_t> (*p - '0');
        if (length > maxHostStateBytes)
            return false;
    }

    if (p == text || p == end || *p != '.')
        return false;

    // Each character after the '.' carries six bits.
    const auto characters = static_cast<size_t> (end - (p + 1));
    return length * 4 <= characters * 3;
}

bool isSoundBase64Block (const juce::String& text)
{
    return isSoundBase64Block (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

namespace
{
constexpr char trailerMagic[] = "JUCEPrivateData";
constexpr size_t magicBytes = sizeof (trailerMagic) - 1;
constexpr size_t int64Bytes = 8;

// The private tree as JUCE's client writes it: the bypass and nothing else.
const juce::MemoryBlock& privateTree (bool bypassed)
{
    static const auto trees = [] {
        std::array<juce::MemoryBlock, 2> written;
        for (const bool on : { false, true })
        {
            juce::ValueTree tree (trailerMagic);
            tree.setProperty ("Bypass", on, nullptr);
            juce::MemoryOutputStream out;
            tree.writeToStream (out);
            written[on ? 1 : 0] = out.getMemoryBlock();
        }
        return written;
    }();
    return trees[bypassed ? 1 : 0];
}
} // namespace

std::optional<juce::MemoryBlock> screenVst3State (const void* data, size_t numBytes)
{
    if (numBytes > maxHostStateBytes || (data == nullptr && numBytes > 0))
        return std::nullopt;

    const auto* bytes = static_cast<const char*> (data);
    const juce::MemoryBlock whole (data, numBytes);
    if (numBytes < magicBytes + int64Bytes
        || std::memcmp (bytes + numBytes - magicBytes, trailerMagic, magicBytes) != 0)
        return whole;

    // The processor's block, an int64 0, the tree, its int64 size, the magic.
    const size_t sizeAt = numBytes - magicBytes - int64Bytes;
    const auto treeBytes = static_cast<juce::uint64> (juce::ByteOrder::littleEndianInt64 (bytes + sizeAt));
    if (sizeAt < int64Bytes || treeBytes > sizeAt - int64Bytes)
        return std::nullopt;

    const auto* tree = bytes + sizeAt - treeBytes;
    if (treeBytes == 0)
        return whole;
    for (const bool bypassed : { false, true })
        if (privateTree (bypassed).matches (tree, static_cast<size_t> (treeBytes)))
            return whole;

    juce::MemoryOutputStream out;
    out.write (bytes, static_cast<size_t> (sizeAt - treeBytes - int64Bytes));
    out.writeInt64 (0);
    out.writeInt64 (0);
    out.write (trailerMagic, magicBytes);
    return out.getMemoryBlock();
}

bool dropUnsoundStandaloneState (juce::PropertySet& settings)
{
    const auto state = settings.getValue (standaloneStateKey);
    if (state.isEmpty() || isSoundBase64Block (state))
        return false;

    // An empty state, which the holder skips, also hides one in a fallback
    // set: JUCE's settings common to all users are the same file on Linux.
    settings.setValue (standaloneStateKey, juce::String());
    return true;
}

} // namespace morvint
