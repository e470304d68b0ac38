/*
 * Computes the coefficients of the filter records declared with them: the two shelves, the body
 * resonances, the decimator taps, the noise wander gain, the one-poles and the high-pass biquad.
 * Each setter works in double and stores floats, and none touches a record's state, so
 * coefficients can change between samples while the history carries on. The low and high shelf
 * share one helper for their amplitude, cosine and alpha terms. The decimator's Kaiser window uses
 * the local Bessel series.
 */
#include "Filters.h"

#include <algorithm>
#include <cmath>

namespace morvint
{

namespace
{
// Zeroth-order modified Bessel function of the first kind, power series.
double besselI0 (double x)
{
    double sum = 1.0;
    double root = 1.0; // (x/2)^m / m!
    for (int m = 1; m <= 49; ++m)
    {
        // Each pass multiplies root by (x/2)/m, so squaring it gives the m-th series term; for x =
        // 8 the first pass gives root 4, term 16 and sum 17. The loop stops once a term adds less
        // than 1e-12 of the sum, and never runs past 49 terms.
        root *= (x * 0.5) / m;
        const double term = root * root;
        sum += term;
        if (term < 1.0e-12 * sum)
            break;
    }
    return sum;
}

// The amplitude A, cos w and 2 sqrt(A) alpha of a cookbook shelf with
// slope 1.
struct ShelfTerms
{
    double A, c, k;
};

ShelfTerms shelfTerms (double rate, double frequency, double gainDb)
{
    // A is the square root of the linear gain: +6 dB gives A of about 1.41, 0 dB gives exactly 1.
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w = twoPi * frequency / rate;
    // With shelf slope 1, alpha reduces to sin w over sqrt 2.
    const double alpha = std::sin (w) / std::sqrt (2.0);
    const double c = std::cos (w);
    return { A, c, 2.0 * std::sqrt (A) * alpha };
}
} // namespace

void ShelfFilter::setLowShelf (double rate, double frequency, double gainDb)
{
    const auto [A, c, k] = shelfTerms (rate, frequency, gainDb);
    // Every coefficient is divided by a0, so the stored form has a leading denominator of 1 and a0
    // itself is not kept.
    const double a0 = (A + 1.0) + (A - 1.0) * c + k;
    b0 = static_cast<float> (A * ((A + 1.0) - (A - 1.0) * c + k) / a0);
    b1 = static_cast<float> (2.0 * A * ((A - 1.0) - (A + 1.0) * c) / a0);
    b2 = static_cast<float> (A * ((A + 1.0) - (A - 1.0) * c - k) / a0);
    a1 = static_cast<float> (-2.0 * ((A - 1.0) + (A + 1.0) * c) / a0);
    a2 = static_cast<float> (((A + 1.0) + (A - 1.0) * c - k) / a0);
}

void ShelfFilter::setHighShelf (double rate, double frequency, double gainDb)
{
    const auto [A, c, k] = shelfTerms (rate, frequency, gainDb);
    const double a0 = (A + 1.0) - (A - 1.0) * c + k;
    b0 = static_cast<float> (A * ((A + 1.0) + (A - 1.0) * c + k) / a0);
    b1 = static_cast<float> (-2.0 * A * ((A - 1.0) + (A + 1.0) * c) / a0);
    b2 = static_cast<float> (A * ((A + 1.0) + (A - 1.0) * c - k) / a0);
    a1 = static_cast<float> (2.0 * ((A - 1.0) - (A + 1.0) * c) / a0);
    a2 = static_cast<float> (((A + 1.0) - (A - 1.0) * c - k) / a0);
}

void BodyMode::setResonance (double rate, double frequency, double q, double gainDb)
{
    // A mode above 0.45 of the rate is pulled down to it: at a rate of 6000 Hz the 3698 Hz mode
    // sits at 2700 Hz.
    const double f = std::min (frequency, 0.45 * rate);
    const double w = twoPi * f / rate;
    // Pole radius from the bandwidth w/q; a higher q brings r closer to 1 and the mode rings
    // longer.
    const double r = std::exp (-w / (2.0 * q));
    const double g = std::pow (10.0, gainDb / 20.0);
    // Scaling by (1 - r squared) / 2 normalises the peak before the linear gain g; -6 dB gives g
    // of about 0.5.
    b0 = static_cast<float> (0.5 * (1.0 - r * r) * g);
    a1 = static_cast<float> (2.0 * r * std::cos (w));
    a2 = static_cast<float> (-r * r);
}

void HalfbandDecimator::computeTaps()
{
    double raw[63];
    double sum = 0.0;
    // Dividing by I0(beta) makes the window 1 at the centre tap.
    const double i0Beta = besselI0 (8.0);

    for (int n = 0; n < 63; ++n)
    {
        const int k = n - 31;
        // The centre tap is 0.5; for other even k the sine is zero up to rounding, giving the
        // half-band pattern.
        const double ideal = k == 0 ? 0.5 : std::sin (pi * k / 2.0) / (pi * k);
        const double ratio = k / 31.0;
        const double window = besselI0 (8.0 * std::sqrt (std::max (0.0, 1.0 - ratio * ratio))) / i0Beta;
        raw[n] = ideal * window;
        sum += raw[n];
    }

    // Dividing by the sum of the raw taps gives the filter a DC gain of exactly 1 before rounding
    // to float.
    for (int n = 0; n < 63; ++n)
        taps[n] = static_cast<float> (raw[n] / sum);
}

void NoiseWander::setRate (double rate, double frequency)
{
    coeff = static_cast<float> (1.0 - onePolePole (frequency, rate));
    const double c = coeff;
    const double a = 1.0 - c;
    const double oneMinusA2 = 1.0 - a * a;
    // Two cascaded one-poles of uniform noise (variance 1/3) to unit RMS.
    gain = static_cast<float> (
        1.0 / std::sqrt ((1.0 + a * a) * c * c * c * c / (3.0 * oneMinusA2 * oneMinusA2 * oneMinusA2)));
}

void OnePoleLowpass::setCutoff (double rate, double frequency)
{
    // The low-pass weights its held state by this pole and the input by one minus it.
    coeff = static_cast<float> (onePolePole (frequency, rate));
}

void OnePoleHighpass::setCutoff (double rate, double frequency)
{
    coeff = static_cast<float> (onePolePole (frequency, rate));
}

void Biquad::setHighpass (double rate, double frequency)
{
    // Kept below Nyquist, as every other filter, so very low rates stay stable.
    const double w = twoPi * std::min (frequency, 0.45 * rate) / rate;
    const double alpha = std::sin (w) / std::sqrt (2.0);
    const double c = std::cos (w);
    const double a0 = 1.0 + alpha;
    // b0 and b2 equal (1 + c) / 2 / a0 and b1 is twice their negative, so the three zeros cancel
    // at DC.
    const double nb0 = (1.0 + c) / 2.0 / a0;
    b0 = static_cast<float> (nb0);
    b1 = static_cast<float> (-(1.0 + c) / a0);
    b2 = static_cast<float> (nb0);
    a1 = static_cast<float> (-2.0 * c / a0);
    a2 = static_cast<float> ((1.0 - alpha) / a0);
}

} // namespace morvint
