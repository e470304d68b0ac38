#include "EsrajEngine.h"

#include <algorithm>
#include <cmath>

namespace morvint
{

namespace
{
constexpr double pi = 3.14159265358979323846264338327950288;
constexpr double twoPi = 2.0 * pi;

// Body resonances: frequency (Hz), Q, gain (dB). Not sorted by frequency;
// the near-pairs are separate modes.
constexpr double bodyTable[9][3] = {
    { 154.0, 10.0, -37.6 }, { 1062.0, 9.0, -14.6 }, { 1064.0, 10.0, 0.4 },
    { 1342.0, 10.0, -1.5 }, { 1341.0, 9.7, -14.9 }, { 2933.0, 9.1, -11.0 },
    { 678.0, 2.4, -31.5 },  { 2149.0, 10.0, -6.5 }, { 3698.0, 10.0, -7.9 },
};

// Beyond this no ring size can be indexed by 32-bit positions.
constexpr double highestHostRate = 1.0e9;

int32_t powerOfTwoAtLeast (int64_t m)
{
    int64_t size = 1;
    while (size < m)
        size <<= 1;
    return static_cast<int32_t> (size);
}

// Zeroth-order modified Bessel function of the first kind, power series.
double besselI0 (double x)
{
    double sum = 1.0;
    double root = 1.0; // (x/2)^m / m!
    for (int m = 1; m <= 49; ++m)
    {
        root *= (x * 0.5) / m;
        const double term = root * root;
        sum += term;
        if (term < 1.0e-12 * sum)
            break;
    }
    return sum;
}
} // namespace

// ---- small records ---------------------------------------------------------

void ShelfFilter::setLowShelf (double rate, double frequency, double gainDb)
{
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w = twoPi * frequency / rate;
    const double alpha = std::sin (w) / std::sqrt (2.0);
    const double c = std::cos (w);
    const double k = 2.0 * std::sqrt (A) * alpha;

    const double a0 = (A + 1.0) + (A - 1.0) * c + k;
    b0 = static_cast<float> (A * ((A + 1.0) - (A - 1.0) * c + k) / a0);
    b1 = static_cast<float> (2.0 * A * ((A - 1.0) - (A + 1.0) * c) / a0);
    b2 = static_cast<float> (A * ((A + 1.0) - (A - 1.0) * c - k) / a0);
    a1 = static_cast<float> (-2.0 * ((A - 1.0) + (A + 1.0) * c) / a0);
    a2 = static_cast<float> (((A + 1.0) + (A - 1.0) * c - k) / a0);
}

void ShelfFilter::setHighShelf (double rate, double frequency, double gainDb)
{
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w = twoPi * frequency / rate;
    const double alpha = std::sin (w) / std::sqrt (2.0);
    const double c = std::cos (w);
    const double k = 2.0 * std::sqrt (A) * alpha;

    const double a0 = (A + 1.0) - (A - 1.0) * c + k;
    b0 = static_cast<float> (A * ((A + 1.0) + (A - 1.0) * c + k) / a0);
    b1 = static_cast<float> (-2.0 * A * ((A - 1.0) + (A + 1.0) * c) / a0);
    b2 = static_cast<float> (A * ((A + 1.0) + (A - 1.0) * c - k) / a0);
    a1 = static_cast<float> (2.0 * ((A - 1.0) - (A + 1.0) * c) / a0);
    a2 = static_cast<float> (((A + 1.0) - (A - 1.0) * c - k) / a0);
}

void BodyMode::setResonance (double rate, double frequency, double q, double gainDb)
{
    const double f = std::min (frequency, 0.45 * rate);
    const double w = twoPi * f / rate;
    const double r = std::exp (-w / (2.0 * q));
    const double g = std::pow (10.0, gainDb / 20.0);
    b0 = static_cast<float> (0.5 * (1.0 - r * r) * g);
    a1 = static_cast<float> (2.0 * r * std::cos (w));
    a2 = static_cast<float> (-r * r);
}

void HalfbandDecimator::computeTaps()
{
    double raw[63];
    double sum = 0.0;
    const double i0Beta = besselI0 (8.0);

    for (int n = 0; n < 63; ++n)
    {
        const int k = n - 31;
        const double ideal = k == 0 ? 0.5 : std::sin (pi * k / 2.0) / (pi * k);
        const double ratio = k / 31.0;
        const double window = besselI0 (8.0 * std::sqrt (std::max (0.0, 1.0 - ratio * ratio))) / i0Beta;
        raw[n] = ideal * window;
        sum += raw[n];
    }

    for (int n = 0; n < 63; ++n)
        taps[n] = static_cast<float> (raw[n] / sum);
}

void NoiseWander::setRate (double rate, double frequency)
{
    coeff = static_cast<float> (1.0 - std::exp (-twoPi * frequency / rate));
    const double c = coeff;
    const double a = 1.0 - c;
    const double oneMinusA2 = 1.0 - a * a;
    // Two cascaded one-poles of uniform noise (variance 1/3) to unit RMS.
    gain = static_cast<float> (1.0 / std::sqrt ((1.0 + a * a) * c * c * c * c / (3.0 * oneMinusA2 * oneMinusA2 * oneMinusA2)));
}

void OnePoleLowpass::setCutoff (double rate, double frequency)
{
    coeff = static_cast<float> (std::exp (-twoPi * frequency / rate));
}

void OnePoleHighpass::setCutoff (double rate, double frequency)
{
    coeff = static_cast<float> (std::exp (-twoPi * frequency / rate));
}

void Biquad::setHighpass (double rate, double frequency)
{
    // Kept below Nyquist, as every other filter, so very low rates stay stable.
    const double w = twoPi * std::min (frequency, 0.45 * rate) / rate;
    const double alpha = std::sin (w) / std::sqrt (2.0);
    const double c = std::cos (w);
    const double a0 = 1.0 + alpha;
    const double nb0 = (1.0 + c) / 2.0 / a0;
    b0 = static_cast<float> (nb0);
    b1 = static_cast<float> (-(1.0 + c) / a0);
    b2 = static_cast<float> (nb0);
    a1 = static_cast<float> (-2.0 * c / a0);
    a2 = static_cast<float> ((1.0 - alpha) / a0);
}

// ---- lifecycle -------------------------------------------------------------

std::unique_ptr<EsrajEngine> EsrajEngine::create (double hostSampleRate, const ParamSnapshot& snapshot)
{
    // A rate that is not a positive number would give NaN coefficients.
    if (! std::isfinite (hostSampleRate) || hostSampleRate <= 0.0 || hostSampleRate > highestHostRate)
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
    {
        string.nutDelay.clear();
        string.bridgeDelay.clear();
        string.bridgeState = 0.0f;
        string.nutState = 0.0f;
        string.bridgeOut = 0.0f;
        string.friction = FrictionJunction {};
    }

    for (auto& mode : bodyModes)
        mode.x1 = mode.x2 = mode.y1 = mode.y2 = 0.0f;
    bodyHp.x1 = bodyHp.x2 = bodyHp.y1 = bodyHp.y2 = 0.0f;

    for (auto& tarab : tarabs)
    {
        tarab.delay.clear();
        tarab.dampingState = 0.0f;
        tarab.length = tarab.targetLength;
    }
    tarabSum = 0.0f;

    for (auto* shelf : { &bassShelf, &trebleShelf })
        for (auto& lane : shelf->lanes)
            lane = ShelfFilter::Lane {};

    for (auto& v : decimator.ring)
        v = 0.0f;
    decimator.position = 0;

    if (reverb != nullptr)
        reverb->clear();

    smoothedPressure = 0.0f;
    pressureStage = 0.0f;
    guidePhase = 0.0f;
    bowPressure = 0.0f;
    scratch = 0.0f;
    bowDirection = 1.0f;
    bowTravel = 1.0f;
    bowChangeRamp = 1.0f;
    bowChanging = false;
    for (auto& wander : wanders)
        wander.s1 = wander.s2 = 0.0f;
    noiseLp.state = 0.0f;
    bowNoiseHp.state = bowNoiseHp.lastInput = 0.0f;
    bodyDirectHp.state = bodyDirectHp.lastInput = 0.0f;
    outputLp.state = 0.0f;
    bowNoiseLp.state = 0.0f;
    releaseLevel[0] = releaseLevel[1] = 0.0f;
    noteCount = 0;
    bowing = false;
    sounding = false;
    dcX1 = dcY1 = 0.0f;
    vibratoPhase = 0.0f;
    noteTime = 0.0f;

    // Silence must not depend on the next note event: no pending pressure,
    // no legato entry and no coupling from a string's last sample.
    pressureTarget = 0.0f;
    legato = false;
    lastOutput[0] = lastOutput[1] = 0.0f;

    tuningValid = false;
}

} // namespace morvint
