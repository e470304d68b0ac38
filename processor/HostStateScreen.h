#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace morvint
{

// JUCE's format wrappers parse the state a host hands over before the
// processor sees it. The format layers (processor/formats/) screen it first
// with these functions, so that what JUCE parses cannot make it read out of
// bounds, allocate without bound or recurse without bound.

// The largest state block the format layers read from a host. The
// processor's own block is at most 9 bytes more than its 64 KiB text bound,
// and JUCE's VST3 trailer adds a few dozen; anything larger is refused unread.
constexpr size_t maxHostStateBytes = 1024 * 1024;

// The longest block a host may prepare the plug-in for. JUCE's clients
// allocate buffers of the prepared length (a VST3 setup's maxSamplesPerBlock,
// an LV2 host's maxBlockLength) for every channel in both sample sizes: a
// host that announces 2^31-1 would have them allocate tens of gigabytes, and
// one below 1 breaks their buffers. The format layers refuse a length below
// 1 and hand JUCE at most this one (about 22 s at 48 kHz); a longer block
// comes back silent, with its MIDI handled.
constexpr int maxHostBlockSamples = 1 << 20;

// Whether JUCE's MemoryBlock::fromBase64Encoding may be given this text (its
// bytes up to the first zero byte, at most numBytes): a plain decimal length
// of at most maxHostStateBytes, a '.', and after it enough characters to hold
// that many bytes. JUCE allocates the length before it reads the rest, so a
// negative or huge one ("-1.AAAA") throws std::bad_alloc out of the host's
// callback.
bool isSoundBase64Block (const char* text, size_t numBytes);
bool isSoundBase64Block (const juce::String& text);

// A VST3 component state as it may be handed to JUCE's client, or nothing
// when it is refused. JUCE's client writes its own trailer behind the
// processor's block: an int64 0, a value tree named "JUCEPrivateData"
// holding the wrapper's bypass, the int64 size of that tree and the text
// "JUCEPrivateData". It trusts both the size and the tree. A state whose
// trailer declares more than the state holds is refused. A tree other than
// the two JUCE writes (bypass on or off) is dropped: the state comes back
// with an empty trailer, so the processor's block is restored and the bypass
// stays as it was. Anything else comes back as it was.
std::optional<juce::MemoryBlock> screenVst3State (const void* data, size_t numBytes);

// The key under which JUCE's Standalone holder keeps the processor's state,
// in base64, in the app's settings.
inline constexpr const char* standaloneStateKey = "filterState";

// Blanks a saved state in the Standalone app's settings (or in their fallback
// sets, which the holder reads too) that JUCE's holder could not safely
// decode; the app then starts as a new instance does. True when one was.
bool dropUnsoundStandaloneState (juce::PropertySet& settings);

// The Standalone app's settings file is read whole by juce::PropertiesFile as
// soon as the app opens its settings, before any of the above can look at it.
// These bound what it may hold.

// The largest settings file read, and the most its compressed form may
// inflate to. The app writes a few KB and at most about 100 KB: the
// instrument's state (at most 64 KiB) in base64, the audio setup, the window
// position and a few flags.
constexpr size_t maxSettingsBytes = 1024 * 1024;

// The most element starts the settings' XML, and each value in them, may
// hold: it bounds how deep JUCE's parser recurses, on the file when the app
// starts, on the audio setup when the player opens it, and on every value
// when the settings are saved. The app reads them on the message thread
// (8 MiB of stack), where 1,000 levels take about 0.3 MB in a Release build
// and 1.7 MB under AddressSanitizer. The app writes about ten, and one per
// MIDI input in its audio setup.
constexpr int maxSettingsElementStarts = 1000;

// The most values the settings may hold. JUCE keeps them in a
// StringPairArray, which searches its keys from the start at every insertion:
// a binary file of a mebibyte could hold hundreds of thousands. The app
// writes six.
constexpr int maxSettingsValues = 100;

enum class SettingsFileScreen
{
    kept,       // absent, or JUCE can read it safely
    setAside,   // moved aside: the app starts as on a first launch
    leftInPlace // unsound, and it could not be moved: it must not be read
};

// Screens the settings file before juce::PropertiesFile reads it, reading it
// as JUCE does: in one of PropertiesFile's binary forms if it starts with one
// of their magic numbers, otherwise as XML. A file is renamed in its folder
// to "<name>.unreadable" (or "<name>.unreadable-2" and so on, whichever is
// free: nothing is overwritten) when it
// - is not a regular file (a link to one is read; a FIFO is never opened);
// - holds more than maxSettingsBytes, or inflates past them;
// - holds more than maxSettingsValues values;
// - as XML, or in a key or a value, holds text that parseBoundedXml would
//   refuse with maxSettingsElementStarts, or that ends inside a hexadecimal
//   character reference ("&#x4"), past which JUCE's parser reads beyond its
//   text, or whose first 8 KiB, which JUCE parses alone first, end in one;
// - holds a value whose XML has an element after a text among its siblings,
//   which JUCE cannot write back as the single line it reads a value as.
SettingsFileScreen screenSettingsFile (const juce::File& file);

} // namespace morvint
