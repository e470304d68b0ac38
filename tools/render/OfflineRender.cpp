#include "OfflineRender.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace morvint::render
{

namespace
{
TimedMidi message (double seconds, uint8_t status, uint8_t d1, uint8_t d2)
{
    TimedMidi m;
    m.seconds = seconds;
    m.bytes[0] = status;
    m.bytes[1] = d1;
    m.bytes[2] = d2;
    m.size = 3;
    return m;
}

struct Phrase
{
    std::vector<TimedMidi> events;
    void note (double on, double off, int note, int velocity)
    {
        events.push_back (message (on, 0x90, static_cast<uint8_t> (note), static_cast<uint8_t> (velocity)));
        events.push_back (message (off, 0x80, static_cast<uint8_t> (note), 0));
    }
    void wheel (double from, double to, double start, double end)
    {
        for (int i = 0; i <= 20; ++i)
        {
            const double t = start + (end - start) * i / 20.0;
            events.push_back (
                message (t, 0xB0, 1, static_cast<uint8_t> (std::lround (127.0 * (from + (to - from) * i / 20.0)))));
        }
    }
};

// D3 50, E3 52, F#3 54, G#3 56, A3 57, B3 59, C#4 61, D4 62, E4 64, F#4 66:
// Kalyan in D. The lower string sounds below G3 and the upper string from
// G3 up, so moving between F#3 and A3 crosses strings.
std::vector<TimedMidi> phraseOnce()
{
    Phrase p;
    p.note (0.00, 1.90, 50, 96);  // Sa: a first stroke on the lower string
    p.note (2.00, 2.95, 52, 84);  // Re: a new stroke
    p.note (2.90, 4.40, 54, 80);  // Ga: legato glide from Re
    p.note (4.35, 6.40, 57, 88);  // Pa: legato across to the upper string
    p.wheel (0.0, 0.8, 5.0, 6.3); // vibrato swells on the held Pa
    p.note (6.50, 7.45, 59, 90);  // Dha: new stroke
    p.note (7.40, 8.45, 61, 86);  // Ni: legato
    p.note (8.40, 10.8, 62, 92);  // Sa': legato, long
    p.wheel (0.8, 0.2, 8.6, 10.6);
    p.note (10.9, 11.9, 64, 94);    // Re': new stroke
    p.note (11.85, 13.4, 62, 82);   // meend down to Sa'
    p.note (13.35, 14.6, 59, 78);   // Dha
    p.note (14.55, 15.6, 57, 76);   // Pa
    p.note (15.7, 16.6, 56, 84);    // tivra Ma: new stroke
    p.note (16.55, 17.8, 54, 80);   // Ga: legato back across to the lower string
    p.note (17.9, 18.8, 52, 72);    // Re
    p.note (18.9, 20.3, 54, 88);    // Ga
    p.note (20.25, 21.6, 52, 70);   // Re: legato
    p.note (21.7, 25.8, 50, 100);   // Sa: a long closing stroke
    p.wheel (0.2, 1.0, 22.0, 25.5); // and wide vibrato to the end
    p.events.push_back (message (25.9, 0xB0, 1, 0));
    return p.events;
}

constexpr double phraseLength = 25.9 + ringOutSeconds;
} // namespace

std::vector<TimedMidi> builtInPhrase (double lengthSeconds)
{
    std::vector<TimedMidi> events;
    const auto once = phraseOnce();
    for (double offset = 0.0; events.empty() || offset + phraseLength <= lengthSeconds; offset += phraseLength)
        for (auto m : once)
        {
            m.seconds += offset;
            events.push_back (m);
        }
    std::stable_sort (events.begin(), events.end(),
                      [] (const TimedMidi& a, const TimedMidi& b) { return a.seconds < b.seconds; });
    return events;
}

namespace
{
// JUCE reads these files without complaint, but would play them as nonsense:
// every tick a second, every event at one instant, or a division by zero.
juce::String unplayable (const juce::MidiFile& midi)
{
    const int division = midi.getTimeFormat();
    if (division == 0 || (division < 0 && (division & 0xff) == 0))
        return "has a time division of 0";
    if (division < 0)
    {
        // The high byte holds minus the frames a second; 29 stands for 30 drop-frame.
        const int framesPerSecond = -(division >> 8);
        if (framesPerSecond != 24 && framesPerSecond != 25 && framesPerSecond != 29 && framesPerSecond != 30)
            return "counts time in SMPTE frames at a rate of " + juce::String (framesPerSecond)
                   + " a second: only 24, 25, 29 (30 drop-frame) and 30 are defined";
    }

    bool hasNote = false;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* holder : *midi.getTrack (t))
        {
            const auto& m = holder->message;
            if (m.isMetaEvent() && m.getMetaEventType() == 0x51)
            {
                // JUCE reads three bytes of tempo whatever the event's length.
                if (m.getMetaEventLength() != 3)
                    return "has a tempo event that is not three bytes long";
                if (m.getTempoSecondsPerQuarterNote() <= 0.0)
                    return "sets a tempo of 0";
            }
            hasNote = hasNote || m.isNoteOn();
        }
    if (! hasNote)
        return "has no note to play";
    return {};
}

// Tick times to seconds with the arithmetic of JUCE's
// MidiFile::convertTimestampTicksToSeconds, so that every event lands where it
// always did. JUCE walks the whole tempo map for every event (events times
// tempo events); here the map is walked once, keeping the time reached at each
// of its ticks, and every event looks up its stretch.
class TempoMap
{
public:
    explicit TempoMap (const juce::MidiFile& midi) : division (midi.getTimeFormat())
    {
        if (division < 0)
            return;

        // JUCE's order: the tempo events of every track, then the time
        // signatures, kept in that order where they share a tick. A time
        // signature changes nothing but still splits the sum below.
        struct Change
        {
            double ticks;
            const juce::MidiMessage* tempo;
        };
        std::vector<Change> changes;
        for (const bool tempos : { true, false })
            for (int t = 0; t < midi.getNumTracks(); ++t)
                for (const auto* holder : *midi.getTrack (t))
                {
                    const auto& m = holder->message;
                    if (tempos ? m.isTempoMetaEvent() : m.isTimeSignatureMetaEvent())
                        changes.push_back ({ m.getTimeStamp(), tempos ? &m : nullptr });
                }
        std::stable_sort (changes.begin(), changes.end(),
                          [] (const Change& a, const Change& b) { return a.ticks < b.ticks; });

        const double tickLength = 1.0 / (division & 0x7fff);
        stretches.push_back ({ 0.0, 0.0, 0.5 * tickLength }); // 120 bpm until the first tempo
        for (size_t i = 0; i < changes.size(); ++i)
        {
            const auto& before = stretches.back();
            Stretch next { changes[i].ticks, before.seconds + (changes[i].ticks - before.ticks) * before.secondsPerTick,
                           before.secondsPerTick };
            // Of several tempos at one tick the last one holds.
            for (; i < changes.size() && changes[i].ticks == next.ticks; ++i)
                if (changes[i].tempo != nullptr)
                    next.secondsPerTick = tickLength * changes[i].tempo->getTempoSecondsPerQuarterNote();
            --i;
            stretches.push_back (next);
        }
    }

    double seconds (double ticks) const
    {
        if (division < 0)
            return ticks / (-(division >> 8) * (division & 0xff));
        // The stretch from the last change before `ticks`: one at `ticks`
        // itself counts from there only for later events.
        const auto after = std::lower_bound (stretches.begin() + 1, stretches.end(), ticks,
                                             [] (const Stretch& s, double t) { return s.ticks < t; });
        const auto& s = *(after - 1);
        return s.seconds + (ticks - s.ticks) * s.secondsPerTick;
    }

private:
    struct Stretch
    {
        double ticks, seconds, secondsPerTick;
    };
    int division;
    std::vector<Stretch> stretches;
};

void addPlayable (std::vector<TimedMidi>& events, const juce::MidiMessage& m, double seconds)
{
    // Longer messages (system exclusive, meta events) are not played.
    if (m.getRawDataSize() > 3 || m.isMetaEvent() || m.isSysEx())
        return;
    TimedMidi e;
    e.seconds = seconds;
    e.size = m.getRawDataSize();
    std::copy_n (m.getRawData(), e.size, e.bytes);
    events.push_back (e);
}
} // namespace

std::vector<TimedMidi> readMidiFile (const juce::File& file, juce::String& error)
{
    const auto cannotRead = "cannot read MIDI file " + file.getFullPathName();
    juce::FileInputStream in (file);
    if (! in.openedOk())
    {
        error = cannotRead;
        return {};
    }
    juce::MemoryBlock data;
    in.readIntoMemoryBlock (data, static_cast<ssize_t> (maxMidiFileBytes + 1));
    if (data.getSize() > static_cast<size_t> (maxMidiFileBytes))
    {
        error = "MIDI file " + file.getFullPathName() + " is larger than "
                + juce::String (maxMidiFileBytes / (1024 * 1024)) + " MiB, the most this tool reads";
        return {};
    }

    // Without matching note-offs: JUCE's matching searches ahead from every
    // note-on, which costs the square of the events. The same note-offs are
    // added below in one pass.
    juce::MemoryInputStream stream (data, false);
    juce::MidiFile midi;
    if (! midi.readFrom (stream, false))
    {
        error = cannotRead;
        return {};
    }
    if (const auto problem = unplayable (midi); problem.isNotEmpty())
    {
        error = "MIDI file " + file.getFullPathName() + " " + problem;
        return {};
    }

    const TempoMap tempoMap (midi);
    std::vector<TimedMidi> events;
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        // A note-on that sounds a note of the track still held by an earlier
        // note-on gets a note-off of that note just before it, as JUCE's
        // MidiMessageSequence::updateMatchedPairs adds one.
        std::vector<bool> held (16 * 256, false);
        for (const auto* holder : *midi.getTrack (t))
        {
            const auto& m = holder->message;
            const double seconds = tempoMap.seconds (m.getTimeStamp());
            if (m.isNoteOn() || m.isNoteOff())
            {
                const auto key = static_cast<size_t> ((m.getChannel() - 1) * 256 + m.getNoteNumber());
                if (m.isNoteOn() && held[key])
                    addPlayable (events, juce::MidiMessage::noteOff (m.getChannel(), m.getNoteNumber()), seconds);
                held[key] = m.isNoteOn();
            }
            addPlayable (events, m, seconds);
        }
    }
    std::stable_sort (events.begin(), events.end(),
                      [] (const TimedMidi& a, const TimedMidi& b) { return a.seconds < b.seconds; });
    return events;
}

size_t collectBlockEvents (const std::vector<TimedMidi>& events, size_t next, int64_t blockStart, int numSamples,
                           double rate, juce::MidiBuffer& midi)
{
    // MidiBuffer::addEvent searches from the buffer's start for the place of
    // every event, so a block of many events would cost their number squared.
    // These come in time order, where addEvent would put each after all the
    // others: each is made alone in `one` and its record appended to the
    // buffer's bytes, which hold the events' records one after another.
    juce::MidiBuffer one;
    for (; next < events.size(); ++next)
    {
        // Far beyond any render: also keeps the rounding below within 64 bits.
        const double at = events[next].seconds * rate;
        if (! (at < 1.0e15))
            break;
        const auto position = static_cast<int64_t> (std::llround (at)) - blockStart;
        if (position >= numSamples)
            break;
        one.clear();
        one.addEvent (events[next].bytes, events[next].size, static_cast<int> (std::max<int64_t> (0, position)));
        midi.data.addArray (one.data);
    }
    return next;
}

int64_t samplesFor (double seconds, double rate)
{
    return static_cast<int64_t> (std::ceil (seconds * rate));
}

bool renderBlocks (MorvintEsrajProcessor& processor, const std::vector<TimedMidi>& events, double rate,
                   int64_t totalSamples, int blockSize, const BlockSink& sink, RenderStats& stats)
{
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    size_t next = 0;

    const auto start = juce::Time::getMillisecondCounterHiRes();
    bool complete = true;
    for (int64_t done = 0; done < totalSamples; done += blockSize)
    {
        const int n = static_cast<int> (std::min<int64_t> (blockSize, totalSamples - done));
        midi.clear();
        next = collectBlockEvents (events, next, done, n, rate, midi);
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, n);
        processor.processBlock (view, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                const float s = view.getSample (c, i);
                if (! std::isfinite (s))
                    stats.finite = false;
                else
                    stats.peak = std::max (stats.peak, std::abs (s));
            }

        if (! sink (view, done))
        {
            complete = false;
            break;
        }
    }
    stats.wallSeconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    return complete;
}

Result renderOffline (MorvintEsrajProcessor& processor, const std::vector<TimedMidi>& events, double rate,
                      double seconds, int blockSize)
{
    const auto total = samplesFor (seconds, rate);
    jassert (total <= std::numeric_limits<int>::max()); // longer renders go through renderBlocks
    Result result;
    result.audio.setSize (2, static_cast<int> (total));
    renderBlocks (
        processor, events, rate, total, blockSize,
        [&result] (const juce::AudioBuffer<float>& block, int64_t at) {
            for (int c = 0; c < 2; ++c)
                result.audio.copyFrom (c, static_cast<int> (at), block, c, 0, block.getNumSamples());
            return true;
        },
        result);
    return result;
}

const Preset* findPresetNamed (const PresetLibrary& presets, const juce::String& name)
{
    if (const auto* preset = presets.findByKey ("factory/" + name))
        return preset;
    return presets.findByKey ("user/" + name);
}

} // namespace morvint::render
