#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <string>
#include <vector>

namespace morvint::render
{

// Stereo WAV laid out as JUCE's writer lays it out, so files match those the
// tool always wrote: "RIFF", "WAVE", a 52-byte "JUNK" chunk, a 16-byte
// "fmt " chunk (integer PCM or IEEE float), then "data".
constexpr int wavHeaderBytes = 104;

// The most stereo frames of `bits`-bit samples (24: integer, 32: float) that
// such a file holds: its RIFF and data chunk sizes are 32-bit numbers.
int64_t maxWavFrames (int bits);

// Why a render may not be written to `target`; empty when it may. Only a
// missing path or a regular file that the user may write is replaced: a
// folder, FIFO, device or symbolic link (even to a regular file) is left alone.
juce::String checkOutputPath (const juce::File& target);

// A WAV file of a known length, streamed block by block to a temporary file
// beside its target. Only once every byte is written and on disk does it
// replace the target, so any failure leaves the target as it was; a target
// replaced keeps its permission bits.
class WavOutput
{
public:
    WavOutput (juce::File target, int rate, int bits, int64_t frames);
    ~WavOutput(); // removes the temporary file unless committed

    // Creates the temporary file and writes the header.
    bool open();
    // Appends a block of two channels.
    bool write (const juce::AudioBuffer<float>& block);
    // Checks the length, flushes to disk and renames the file into place.
    bool commit();

    // What went wrong, once a call returned false.
    const juce::String& getError() const { return error; }
    // The temporary file, while there is one.
    const std::string& getTemporaryPath() const { return temporaryPath; }

private:
    bool writeBytes (const uint8_t* data, size_t size);
    bool fail (const juce::String& what, int errorNumber);
    void discard();

    juce::File target;
    int rate, bits;
    int64_t frames, framesWritten = 0;
    int fd = -1;
    std::string temporaryPath;
    std::vector<uint8_t> bytes;
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE (WavOutput)
};

} // namespace morvint::render
