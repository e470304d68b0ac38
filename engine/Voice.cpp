// One oversampled sample of the bowed voice: pressure envelope, bow changes,
// wanders, vibrato, pitch, the two playing strings, the tarabs and the body.

#include "Voice.h"

#include <algorithm>
#include <cmath>

namespace morvint
{

namespace
{
constexpr float ln2 = 0.69314718055994530942f;

inline float fractionalPart (float x)
{
    return x - std::floor (x);
}

// The float functions of the voice's formulas, for the memos.
inline float expOf (float x) { return std::exp (x); }
inline float exp2Of (float x) { return std::exp2 (x); }
inline float logOf (float x) { return std::log (x); }
inline float log2Of (float x) { return std::log2 (x); }
} // namespace

float EsrajEngine::tickVoice()
{
    const float dt = (float) (1.0 / rate);
    const int active = activeString;
    const int other = 1 - active;
    BowedString& bowed = strings[active];
    BowedString& ringing = strings[other];
    const ParamSnapshot& s = params;

    // 1. Pressure time constant.
    float tau;
    if (legato && pressureTarget > 0.0f)
        tau = 0.4f;
    else if (pressureTarget > bowPressure)
        tau = 0.06f * s.attack * (1.3f - 0.6f * velocity) * memos.chiffFactor (1.0f - 2.0f * s.chiff, exp2Of);
    else
        tau = 0.05f * s.release;

    if (s.breath >= 1 && s.breath <= 4 && pressureTarget > 0.0f)
        tau = std::min (tau, 0.05f);

    // 2. Two-stage smoothing.
    const float k = memos.pressureDecay (-2.0f * dt / tau, expOf);
    pressureStage += (pressureTarget - pressureStage) * (1.0f - k);
    bowPressure += (pressureStage - bowPressure) * (1.0f - k);
    const float p = bowPressure;

    // 3. A whole stroke lasts 3 s at full pressure.
    bowTravel -= dt * p / 3.0f;

    // 4. Automatic bow change: the direction flips at the ramp's midpoint.
    if (! bowChanging && pressureTarget > 0.0f && bowTravel <= 0.0f)
        bowChanging = true;

    float rampFactor = 1.0f;
    if (bowChanging)
    {
        const float old = bowChangeRamp;
        bowChangeRamp = old - dt / 0.015f;

        if (old > 0.0f && bowChangeRamp <= 0.0f)
            bowDirection = -bowDirection;

        if (bowChangeRamp <= -1.0f)
        {
            bowChangeRamp = 1.0f;
            bowChanging = false;
            bowTravel = 1.0f + 0.15f * drawUniform (noiseState);
            rampFactor = 1.0f;
        }
        else
        {
            rampFactor = bowChangeRamp * bowChangeRamp;
        }
    }

    // 5. The onset scratch fades.
    scratch *= 0.99985f;

    // 6. Wanders in their fixed draw order.
    const float w0 = wanders[0].process (drawUniform (noiseState));
    const float w3 = wanders[3].process (drawUniform (noiseState));
    const float w4 = wanders[4].process (drawUniform (noiseState));
    const float w1 = wanders[1].process (drawUniform (noiseState));
    const float w5 = wanders[5].process (drawUniform (noiseState));

    // 7. Bow factors; the bow position is the one the previous tick tuned.
    const float toneGain = memos.toneGain (s.tone / 2.0f, exp2Of);
    const float positionFactor = 1.0f / std::sqrt (bowed.bowRatio / 0.1f);
    const float bias = bowing ? 0.0f : 0.085f;
    const float soundingFactor = sounding ? 1.0f : 0.0f;

    // 8. Time since the stroke began.
    noteTime += dt;

    // 9. Vibrato oscillator.
    const float w2 = wanders[2].process (drawUniform (noiseState));
    vibratoPhase = fractionalPart (vibratoPhase + s.vibRate * (1.0f + 0.1f * w2) * dt);

    // 10. Fade-in from half the delay to one and a half times it.
    float fade = 1.0f;
    if (s.vibDelay > 0.0f)
        fade = std::clamp ((noteTime - 0.5f * s.vibDelay) / s.vibDelay, 0.0f, 1.0f);

    // 11. The mod wheel adds unfaded depth unless it drives the bow.
    const float modWheel = s.breath == 1 ? 0.0f : controllers[1];
    const float depth = std::min (fade * s.vibrato + modWheel, 1.0f);

    // 12. Parabolic sine.
    const float q = vibratoPhase < 0.5f ? vibratoPhase : vibratoPhase - 1.0f;
    const float h = 8.0f * q - 16.0f * q * std::fabs (q);
    const float vib = h + 0.225f * (h * std::fabs (h) - h);

    // 13. Pitch approach in log frequency.
    const float logTarget = memos.logTarget (targetHz, logOf);
    if (gliding)
    {
        const float glideTime = std::max (0.001f * s.glide, 0.002f);
        logHz += (1.0f - memos.glideDecay (-3.0f * dt / glideTime, expOf)) * (logTarget - logHz);
    }
    else if (snapRate > 0.0f)
    {
        logHz += std::min (3.0f * snapRate * dt, 1.0f) * (logTarget - logHz);
    }
    else
    {
        logHz = logTarget;
    }

    // 14. Slow pressure for the bowing detune.
    smoothedPressure += (p - smoothedPressure) * smoothedPressureCoeff;
    const float ps = smoothedPressure;

    // 15. Bowing detune, cents: pressure and height above the open string.
    const float semis = 12.0f * memos.heightOctaves (std::max (targetHz / openPitch[active], 1.0f), log2Of);
    const float detune = (1.0f - s.helmholtzGuide) * (1.0f + 0.15f * semis) * ps * ps / 0.44f;

    // 27, first part: each tarab's read and damping need nothing of this
    // tick's strings, so they run ahead of the strings' long chain of exp,
    // sin, cos and atan2 instead of waiting behind it.
    float tarabOut[13];
    float tarabTotal = 0.0f;
    for (int i = 0; i < 13; ++i)
    {
        tarabOut[i] = tarabs[i].advance();
        tarabTotal += tarabOut[i];
    }

    // 16. Frequency.
    const float f = std::exp (logHz + bend * s.bendRange / 12.0f * ln2
                              + (30.0f * vib * depth + 1.5f * w1 + w5 + detune) * ln2 / 1200.0f);

    // 17. The bowed string's damping follows its pitch; a stopped note gets
    // a darker, lossier nut end than the open string.
    if (std::fabs (f - dampedPitch[active]) > 1e-4f * f)
    {
        dampedPitch[active] = f;
        const bool open = std::fabs (logHz - std::log (openPitch[active])) < 0.003f;
        bowed.setDamping (f, open);
    }

    // 18. Tuning and the white-noise sample.
    bowed.tune (f);
    const float lowNoteSpread = 300.0f / f;
    bowed.friction.breakawaySpread = 0.5f * s.air * std::min (lowNoteSpread * lowNoteSpread, 1.0f);
    ringing.tune (dampedPitch[other]);

    const float n = drawUniform (noiseState);
    noiseLp.process (n);

    // 19. Released strings lose their resting bow over 0.3 s.
    for (float& level : releaseLevel)
        if (level > 0.0f)
            level = std::max (level - dt / 0.3f, 0.0f);

    // 20. Bow velocity.
    const float bowVelocity = bowDirection * p * rampFactor * (1.0f + 0.03f * w0 + 0.1f * w3);

    // 21. Bow force; after note-off the bias keeps the bow on the string
    // while its speed falls with the pressure.
    const float bowForce = soundingFactor * std::max (0.0f, 1.0f + 0.1f * w4) * (0.5f + 0.5f * rampFactor)
                           * (1.0f + 2.0f * scratch) * 6.0f * toneGain * positionFactor * (p + bias);

    // 22. Slip noise amount.
    const float noiseAmount = 0.25f * s.air * noiseLp.state;

    // 23. Helmholtz guide at the pitch without the bowing detune.
    const float guideWeight = s.helmholtzGuide;
    bool guideStick = false;
    if (guideWeight > 0.0f)
    {
        guidePhase = fractionalPart (guidePhase + f * memos.guideRatio (-detune / 1200.0f, exp2Of) / (float) rate);
        guideStick = guidePhase < 1.0f - bowed.bowRatio;
    }

    // 24-26. The bowed string, then the other one with a resting bow while
    // it is being released; each hears a trace of the other.
    const float outA = bowed.tick (guideStick, bowVelocity, bowForce, 0.005f * lastOutput[other], noiseAmount,
                                   guideWeight);
    const float restingForce = releaseLevel[other] > 0.0f ? 0.5f : 0.0f;
    const float outB = ringing.tick (false, 0.0f, restingForce, 0.005f * lastOutput[active], 0.0f, 0.0f);
    lastOutput[active] = outA;
    lastOutput[other] = outB;
    const float strum = outA + outB;

    // 27, second part: the tarabs hear this tick's strings.
    for (int i = 0; i < 13; ++i)
        tarabs[i].delay.push (0.02f * strum + tarabOut[i]);
    tarabSum = tarabTotal;

    // 28-32. Body input and body.
    const float voice = runBody (*this, strum + s.tarab * tarabSum);

    // 33. Bow-noise band from the same white-noise sample.
    const float band = bowNoiseLp.process (bowNoiseHp.process (n));

    // 34. Once the bow has left and everything has rung out, stop sounding.
    if (! bowing && pressureTarget <= 0.0f && p < 1e-4f)
    {
        float energy = std::fabs (strings[0].nutState) + std::fabs (strings[0].bridgeOut)
                       + std::fabs (strings[1].nutState) + std::fabs (strings[1].bridgeOut);
        for (const TarabString& t : tarabs)
            energy += std::fabs (t.dampingState);

        if (energy < 1e-6f)
            sounding = false;
    }

    // 35. Bow noise goes in after the output low-pass.
    return voice + band * s.air * 0.2f * p * std::sqrt (std::max (0.0f, bowForce));
}

float runBody (EsrajEngine& e, float x)
{
    // 29. Body modes.
    float body = 0.0f;
    for (BodyMode& m : e.bodyModes)
        body += m.process (x);

    // 30. Direct path, -18.7 dB.
    body += 0.11614484f * e.bodyDirectHp.process (x);

    // 31. Body high-pass.
    const float z = e.bodyHp.process (body);

    // 32. Output low-pass.
    return e.outputLp.process (z);
}

} // namespace morvint
