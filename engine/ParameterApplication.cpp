/*
 * Applies a parameter snapshot to the engine and retunes the strings and tarabs when tuning
 * changes. setParameters rebuilds the pitch map on the first call or when A4, sa, thaat,
 * intonation, offNotes or size differ, and clears tuningValid; reset also clears it, so the next
 * call retunes. The shelves and the room are recomputed only when their value moves by more than
 * 1e-6, with sentinel last values from create forcing a first computation. retune reads both
 * pitchMap and params, so it runs after both are stored.
 */
#include "EsrajEngine.h"

#include <algorithm>
#include <cmath>

namespace morvint
{

namespace
{
// Cent offsets on each tarab's tuned frequency, in tarab order, all within two cents either way.
constexpr float tarabCents[13] = { 1.5f, -2.0f, 0.5f, 2.0f, -1.0f, -0.5f, 1.0f, -1.5f, 2.0f, 0.0f, -2.0f, 1.5f, -0.5f };

bool tuningChanged (const ParamSnapshot& a, const ParamSnapshot& b)
{
    // A NaN A4 on either side counts as a change.
    return ! (a.a4 == b.a4) || a.sa != b.sa || a.thaat != b.thaat || a.intonation != b.intonation
           || a.offNotes != b.offNotes || a.size != b.size;
}

// Shelves are kept below Nyquist so very low host rates stay stable.
double shelfFrequency (double frequency, double rate)
{
    return std::min (frequency, 0.45 * rate);
}
} // namespace

void EsrajEngine::setParameters (const ParamSnapshot& snapshot)
{
    if (! paramsSeen || tuningChanged (snapshot, params))
    {
        // Built in a local and then assigned, so pitchMap changes as a whole.
        PitchMap fresh;
        fresh.build (snapshot);
        pitchMap = fresh;
        tuningValid = false;
    }

    params = snapshot;
    paramsSeen = true;

    // Volume in dB to linear: -6 dB gives 0.22 times about 0.5, near 0.11.
    outputGain = 0.22f * std::pow (10.0f, 0.05f * params.volume);

    if (std::fabs (params.eqLow - lastBassDb) > 1.0e-6f)
    {
        bassShelf.setLowShelf (eqRate, shelfFrequency (150.0, eqRate), params.eqLow);
        lastBassDb = params.eqLow;
    }

    if (std::fabs (params.eqHigh - lastTrebleDb) > 1.0e-6f)
    {
        trebleShelf.setHighShelf (eqRate, shelfFrequency (4000.0, eqRate), params.eqHigh);
        lastTrebleDb = params.eqHigh;
    }

    if (std::fabs (params.room - lastRoom) > 1.0e-6f && reverb != nullptr)
    {
        reverb->setRoom (params.room);
        lastRoom = params.room;
    }

    if (! tuningValid)
    {
        retune();
        tuningValid = true;
    }
}

void EsrajEngine::retune()
{
    const bool just = params.intonation == 0;

    // Open pitches: the lowest playable pitch and a fourth above it.
    openPitch[0] = static_cast<float> (pitchMap.slots[0].hz);
    // The just fourth is 4/3, about 1.3333; the tempered one is about 1.3348.
    const double fourth = just ? 4.0 / 3.0 : std::pow (2.0, 5.0 / 12.0);
    openPitch[1] = static_cast<float> (static_cast<double> (openPitch[0]) * fourth);

    // Tarabs follow the thaat; a chromatic scale tunes them to Bilawal.
    const int thaat = params.thaat;
    // A thaat outside 0..11 falls back to row 0 as well.
    const bool* row = thaatRows[(thaat >= 0 && thaat <= 11 && thaat != chromaticThaat) ? thaat : 0];
    // Tarabs start an octave above the lower open string.
    const double base = 2.0 * static_cast<double> (openPitch[0]);

    const double tarabDamping = onePolePole (std::min (0.45 * rate, 4000.0), rate);
    const float lengthSmoothing = static_cast<float> (1.0 - std::exp (-1.0 / (0.05 * rate)));

    int offset = 0;
    // offset walks up semitone by semitone, skipping degrees the row leaves out, so the 13 tarabs
    // take successive scale notes and cross into higher octaves.
    for (int i = 0; i < 13; ++i, ++offset)
    {
        while (! row[offset % 12])
            ++offset;

        const int octave = offset / 12;
        const int degree = offset - 12 * octave;
        const double ratio = just ? justRatios[degree] : std::pow (2.0, degree / 12.0);
        const float f = static_cast<float> (std::pow (2.0, octave) * base * ratio);
        const float detuned = f * std::pow (2.0f, tarabCents[i] / 1200.0f);

        auto& tarab = tarabs[i];
        const double fd = detuned;
        // Ring-out time in seconds: 6 s at 300 Hz, 3 s at 1200 Hz.
        const double ringOut = 6.0 * std::sqrt (300.0 / fd);
        tarab.damping = static_cast<float> (tarabDamping);

        // Delay line plus damping filter last one period.
        const double tau = onePolePhaseDelay (tarabDamping, twoPi * fd / rate);
        // Period in samples less the damping filter's phase delay, never below 2; at 96000 Hz a
        // 300 Hz tarab gets 320 minus that delay.
        tarab.targetLength = static_cast<float> (std::max (2.0, rate / fd - tau));
        // After fd times ringOut passes the loop has lost 60 dB; at 300 Hz that is 1800 passes at
        // about 0.9962 each.
        tarab.loopGain = static_cast<float> (std::pow (10.0, -3.0 / (fd * ringOut)));
        tarab.lengthSmoothing = lengthSmoothing;
    }

    for (int i = 0; i < 2; ++i)
    {
        auto& string = strings[i];
        const float f = openPitch[i];

        string.rate = rate;
        // A tenth of the open string's period in samples, at least 3.
        string.maxBowDistance = std::max (0.1f * static_cast<float> (rate / f), 3.0f);
        string.friction.arm (junctionSeeds[i]);
        dampedPitch[i] = f;
        string.setDamping (f, true);
        string.tune (f);
    }
}

} // namespace morvint
