// Renders the instrument offline to a WAV file: the built-in phrase or a
// standard MIDI file, through the real processor.
#include "OfflineRender.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>

using namespace morvint;

namespace
{
void usage()
{
    std::printf ("usage: esraj_render [options]\n"
                 "  -o, --output FILE    WAV file to write (default esraj-phrase.wav)\n"
                 "  -m, --midi FILE      standard MIDI file to play instead of the built-in phrase\n"
                 "  -r, --rate HZ        sample rate (default 48000)\n"
                 "  -p, --preset NAME    factory preset (default Concert)\n"
                 "  -b, --bits 24|32     24-bit integer or 32-bit float samples (default 24)\n"
                 "  -l, --length SECONDS render this long, repeating the built-in phrase\n"
                 "      --block N        block size (default 512)\n");
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::String output = "esraj-phrase.wav", midiPath, presetName = "Concert";
    double rate = 48000.0, length = 0.0;
    int bits = 24, blockSize = 512;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const auto value = [&] () -> juce::String {
            if (i + 1 >= argc) { usage(); std::exit (2); }
            return juce::String (argv[++i]);
        };
        if (arg == "-o" || arg == "--output") output = value();
        else if (arg == "-m" || arg == "--midi") midiPath = value();
        else if (arg == "-r" || arg == "--rate") rate = value().getDoubleValue();
        else if (arg == "-p" || arg == "--preset") presetName = value();
        else if (arg == "-b" || arg == "--bits") bits = value().getIntValue();
        else if (arg == "-l" || arg == "--length") length = value().getDoubleValue();
        else if (arg == "--block") blockSize = value().getIntValue();
        else if (arg == "-h" || arg == "--help") { usage(); return 0; }
        else { std::fprintf (stderr, "unknown option %s\n", argv[i]); usage(); return 2; }
    }
    if (! (rate >= 8000.0 && rate <= 384000.0) || (bits != 24 && bits != 32) || blockSize < 1)
    {
        std::fprintf (stderr, "rate must be 8000 to 384000 Hz, bits 24 or 32, block at least 1\n");
        return 2;
    }

    // Renders leave the user's presets alone: no preset folder.
    MorvintEsrajProcessor processor (juce::File {});
    if (! render::applyFactoryPreset (processor, presetName))
    {
        std::fprintf (stderr, "no factory preset named \"%s\"\n", presetName.toRawUTF8());
        return 2;
    }

    std::vector<render::TimedMidi> events;
    double seconds = 0.0;
    if (midiPath.isNotEmpty())
    {
        juce::String error;
        events = render::readMidiFile (juce::File::getCurrentWorkingDirectory().getChildFile (midiPath), error);
        if (error.isNotEmpty())
        {
            std::fprintf (stderr, "%s\n", error.toRawUTF8());
            return 1;
        }
        seconds = (events.empty() ? 0.0 : events.back().seconds) + 4.0;
    }
    else
    {
        events = render::builtInPhrase (length);
        seconds = events.back().seconds + 4.0;
    }
    if (length > 0.0)
        seconds = length;

    const auto result = render::renderOffline (processor, events, rate, seconds, blockSize);

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (output);
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    if (auto stream = file.createOutputStream())
    {
        writer.reset (wav.createWriterFor (stream.get(), rate, 2, bits, {}, 0));
        if (writer != nullptr)
            stream.release();
    }
    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (result.audio, 0, result.audio.getNumSamples()))
    {
        std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }
    writer.reset();

    const double duration = result.audio.getNumSamples() / rate;
    std::printf ("wrote %s\n", file.getFullPathName().toRawUTF8());
    std::printf ("  %s, preset \"%s\", %.0f Hz, %d-bit%s stereo\n",
                 midiPath.isNotEmpty() ? midiPath.toRawUTF8() : "built-in phrase", presetName.toRawUTF8(), rate,
                 bits, bits == 32 ? " float" : "");
    std::printf ("  duration %.2f s, peak %.3f (%.1f dBFS)%s\n", duration, result.peak,
                 juce::Decibels::gainToDecibels (result.peak, -200.0f), result.finite ? "" : ", NON-FINITE SAMPLES");
    std::printf ("  rendered in %.2f s: %.1f times real time\n", result.wallSeconds,
                 result.wallSeconds > 0 ? duration / result.wallSeconds : 0.0);
    return result.finite ? 0 : 1;
}
