#include "EsrajEngine.h"

#include <cmath>

namespace morvint
{

namespace
{
// Body resonances: frequency (Hz), Q, gain (dB). Not sorted by frequency;
// the near-pairs are separate modes.
constexpr double bodyTable[9][3] = {
    { 154.0, 10.0, -37.6 }, { 1062.0, 9.0, -14.6 }, { 1064.0, 10.0, 0.4 },
    { 1342.0, 10.0, -1.5 }, { 1341.0, 9.7, -14.9 }, { 2933.0, 9.1, -11.0 },
    { 678.0, 2.4, -31.5 },  { 2149.0, 10.0, -6.5 }, { 3698.0, 10.0, -7.9 },
};

int32_t powerOfTwoAtLeast (int64_t m)
{
    int64_t size = 1;
    while (size < m)
        size <<= 1;
    return static_cast<int32_t> (size);
}

} // namespace

// ---- lifecycle -------------------------------------------------------------

std::unique_ptr<EsrajEngine> EsrajEngine::create (double hostSampleRate, const ParamSnapshot& snapshot)
{
    // A rate that is not a positive number would give NaN coefficients. The
    // reverb and parts of the voice work with the rate as a float: one that
    // is 0 or subnormal there makes them render non-finite samples.
    if (! std::isfinite (hostSampleRate) || hostSampleRate <= 0.0 || hostSampleRate > highestHostRate
        || ! std::isnormal (static_cast<float> (hostSampleRate)))
        return nullptr;

    // The engine stays private to this function until it is complete.
    auto engine = std::make_unique<EsrajEngine>();
    EsrajEngine& e = *engine;

    e.decimator.computeTaps();

    e.hostRate = hostSampleRate;
    e.oversampling = hostSampleRate < 80000.0 ? 2 : 1;
    e.rate = e.oversampling * hostSampleRate;

    // The nut side holds the longest period: the lowest open pitch bent an
    // octave down with vibrato and drift stays above 27.5 Hz.
    const auto n55 = static_cast<int64_t> (std::trunc (e.rate / 55.0));
    const int32_t nutSize = powerOfTwoAtLeast (static_cast<int64_t> (std::trunc (e.rate / 27.5)) + 16);
    const int32_t bridgeSize = powerOfTwoAtLeast ((n55 + 8) / 3 + 8);
    const int32_t tarabSize = powerOfTwoAtLeast (static_cast<int64_t> (std::trunc (e.rate / 120.0)) + 16);

    for (auto& string : e.strings)
    {
        string.nutDelay.allocate (nutSize);
        string.bridgeDelay.allocate (bridgeSize);
    }
    for (auto& tarab : e.tarabs)
        tarab.delay.allocate (tarabSize);

    e.eqRate = hostSampleRate;

    e.reverb = std::make_unique<RoomReverb> (static_cast<float> (hostSampleRate));
    e.lastRoom = -1.0f;
    e.lastBassDb = -100.0f;
    e.lastTrebleDb = -100.0f;

    for (int i = 0; i < 6; ++i)
        e.wanders[i].setRate (e.rate, i < 3 ? 0.8 : 8.0);

    e.smoothedPressureCoeff = static_cast<float> (1.0 - std::exp (-1.0 / (0.05 * e.rate)));

    e.noiseLp.setCutoff (e.rate, 4000.0);
    e.bowNoiseHp.setCutoff (e.rate, 2500.0);
    e.bodyDirectHp.setCutoff (e.rate, 8988.0);
    e.bowNoiseLp.setCutoff (e.rate, 4000.0);
    e.outputLp.setCutoff (e.rate, 12000.0);

    e.bodyHp.setHighpass (e.rate, 450.0);

    for (int i = 0; i < 9; ++i)
        e.bodyModes[i].setResonance (e.rate, bodyTable[i][0], bodyTable[i][1], bodyTable[i][2]);

    e.reset();
    e.paramsSeen = false;
    e.setParameters (snapshot);
    return engine;
}

void EsrajEngine::reset()
{
    for (auto& string : strings)
        string.reset();
    for (auto& mode : bodyModes)
        mode.reset();
    bodyHp.reset();
    for (auto& tarab : tarabs)
        tarab.reset();
    tarabSum = 0.0f;

    bassShelf.reset();
    trebleShelf.reset();
    decimator.reset();
    dcBlocker.reset();
    if (reverb != nullptr)
        reverb->clear();

    // The bow at rest, ready to start a stroke.
    smoothedPressure = 0.0f;
    pressureStage = 0.0f;
    guidePhase = 0.0f;
    bowPressure = 0.0f;
    scratch = 0.0f;
    bowDirection = 1.0f;
    bowTravel = 1.0f;
    bowChangeRamp = 1.0f;
    bowChanging = false;
    releaseLevel[0] = releaseLevel[1] = 0.0f;

    for (auto& wander : wanders)
        wander.reset();
    vibratoPhase = 0.0f;
    noteTime = 0.0f;
    noiseLp.reset();
    bowNoiseHp.reset();
    bowNoiseLp.reset();
    bodyDirectHp.reset();
    outputLp.reset();

    noteCount = 0;
    bowing = false;
    sounding = false;

    // Silence must not depend on the next note event: no pending pressure,
    // no legato entry and no coupling from a string's last sample.
    pressureTarget = 0.0f;
    legato = false;
    lastOutput[0] = lastOutput[1] = 0.0f;

    tuningValid = false;
}

} // namespace morvint
