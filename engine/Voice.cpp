// One oversampled sample of the bowed voice: pressure envelope, bow changes,
// wanders, vibrato, pitch, the two playing strings, the tarabs and the body.
//
// The helpers below are the sections of one tick, in the order the tick
// runs them. Every noise draw and every floating-point operation keeps its
// place, so a tick gives the same bits however it is split up.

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
constexpr auto expOf = [] (float x) { return std::exp (x); };
constexpr auto exp2Of = [] (float x) { return std::exp2 (x); };
constexpr auto logOf = [] (float x) { return std::log (x); };
constexpr auto log2Of = [] (float x) { return std::log2 (x); };

// Bow envelope: the pressure follows its target through two smoothing
// stages, the stroke uses up bow, a used-up bow turns over and the onset
// scratch fades. Returns the bow pressure; rampFactor is 1, or the square
// of the ramp while the bow turns over.
inline float moveBow (EsrajEngine& e, float dt, float& rampFactor)
{
    const ParamSnapshot& s = e.params;

    // Legato notes lean into the bow slowly; attacks follow the Attack and
    // Scratch settings and the velocity, releases the Release setting. A
    // controller on the bow never waits longer than 50 ms.
    float tau;
    if (e.legato && e.pressureTarget > 0.0f)
        tau = 0.4f;
    else if (e.pressureTarget > e.bowPressure)
        tau = 0.06f * s.attack * (1.3f - 0.6f * e.velocity) * e.memos.chiffFactor (1.0f - 2.0f * s.chiff, exp2Of);
    else
        tau = 0.05f * s.release;

    if (s.breath >= 1 && s.breath <= 4 && e.pressureTarget > 0.0f)
        tau = std::min (tau, 0.05f);

    const float k = e.memos.pressureDecay (-2.0f * dt / tau, expOf);
    e.pressureStage += (e.pressureTarget - e.pressureStage) * (1.0f - k);
    e.bowPressure += (e.pressureStage - e.bowPressure) * (1.0f - k);
    const float p = e.bowPressure;

    // A whole stroke lasts 3 s at full pressure.
    e.bowTravel -= dt * p / 3.0f;

    // An automatic bow change runs the ramp from 1 to -1 in 30 ms and flips
    // the direction at its midpoint; the next stroke gets a random length.
    if (! e.bowChanging && e.pressureTarget > 0.0f && e.bowTravel <= 0.0f)
        e.bowChanging = true;

    rampFactor = 1.0f;
    if (e.bowChanging)
    {
        const float old = e.bowChangeRamp;
        e.bowChangeRamp = old - dt / 0.015f;

        if (old > 0.0f && e.bowChangeRamp <= 0.0f)
            e.bowDirection = -e.bowDirection;

        if (e.bowChangeRamp <= -1.0f)
        {
            e.bowChangeRamp = 1.0f;
            e.bowChanging = false;
            e.bowTravel = 1.0f + 0.15f * drawUniform (e.noiseState);
            rampFactor = 1.0f;
        }
        else
        {
            rampFactor = e.bowChangeRamp * e.bowChangeRamp;
        }
    }

    e.scratch *= 0.99985f;
    return p;
}

// Vibrato in cents: the oscillator, whose rate wanders with wander 2, faded
// in from half the vibrato delay to one and a half times it, plus the mod
// wheel's depth at once unless the wheel drives the bow. The shape is a
// parabolic sine reaching +-1 at a quarter and three quarters of a cycle.
inline float vibratoCents (EsrajEngine& e, float dt)
{
    const ParamSnapshot& s = e.params;

    e.noteTime += dt;

    const float w2 = e.wanders[2].process (drawUniform (e.noiseState));
    e.vibratoPhase = fractionalPart (e.vibratoPhase + s.vibRate * (1.0f + 0.1f * w2) * dt);

    float fade = 1.0f;
    if (s.vibDelay > 0.0f)
        fade = std::clamp ((e.noteTime - 0.5f * s.vibDelay) / s.vibDelay, 0.0f, 1.0f);

    const float modWheel = s.breath == 1 ? 0.0f : e.controllers[1];
    const float depth = std::min (fade * s.vibrato + modWheel, 1.0f);

    const float q = e.vibratoPhase < 0.5f ? e.vibratoPhase : e.vibratoPhase - 1.0f;
    const float h = 8.0f * q - 16.0f * q * std::fabs (q);
    const float vib = h + 0.225f * (h * std::fabs (h) - h);
    return 30.0f * vib * depth;
}

// Moves logHz toward the target: a glide covers 95 % of the interval in the
// glide time (2 ms at least), a legato snap at snapRate, otherwise a jump.
inline void approachPitch (EsrajEngine& e, float dt)
{
    const float logTarget = e.memos.logTarget (e.targetHz, logOf);
    if (e.gliding)
    {
        const float glideTime = std::max (0.001f * e.params.glide, 0.002f);
        e.logHz += (1.0f - e.memos.glideDecay (-3.0f * dt / glideTime, expOf)) * (logTarget - e.logHz);
    }
    else if (e.snapRate > 0.0f)
    {
        e.logHz += std::min (3.0f * e.snapRate * dt, 1.0f) * (logTarget - e.logHz);
    }
    else
    {
        e.logHz = logTarget;
    }
}

// Bowing detune in cents: a string bowed hard sounds sharp, the more so the
// higher the note stands above the open string. It follows the pressure
// through a 50 ms smoother; the Helmholtz guide takes it away.
inline float bowingDetune (EsrajEngine& e, float p)
{
    e.smoothedPressure += (p - e.smoothedPressure) * e.smoothedPressureCoeff;
    const float ps = e.smoothedPressure;

    const float height = std::max (e.targetHz / e.openPitch[e.activeString], 1.0f);
    const float semis = 12.0f * e.memos.heightOctaves (height, log2Of);
    return (1.0f - e.params.helmholtzGuide) * (1.0f + 0.15f * semis) * ps * ps / 0.44f;
}

// Each tarab's read and damping need nothing of this tick's strings, so
// they run ahead of the strings' long chain of exp, sin, cos and atan2
// instead of waiting behind it. Returns the sum of the outputs.
inline float advanceTarabs (EsrajEngine& e, float (&out)[13])
{
    float total = 0.0f;
    for (int i = 0; i < 13; ++i)
    {
        out[i] = e.tarabs[i].advance();
        total += out[i];
    }
    return total;
}

// The bowed string's damping follows its pitch, recomputed only once the
// pitch has moved by more than 0.01 %; a note within 0.003 (natural log)
// of the open pitch is the open string.
inline void followPitchWithDamping (EsrajEngine& e, float f)
{
    const int active = e.activeString;
    if (std::fabs (f - e.dampedPitch[active]) > 1e-4f * f)
    {
        e.dampedPitch[active] = f;
        const bool open = std::fabs (e.logHz - std::log (e.openPitch[active])) < 0.003f;
        e.strings[active].setDamping (f, open);
    }
}

// Once the bow has left and strings and tarabs have rung out, the voice
// stops sounding.
inline void stopSoundingOnceQuiet (EsrajEngine& e, float p)
{
    if (! e.bowing && e.pressureTarget <= 0.0f && p < 1e-4f)
    {
        float energy = std::fabs (e.strings[0].nutState) + std::fabs (e.strings[0].bridgeOut)
                       + std::fabs (e.strings[1].nutState) + std::fabs (e.strings[1].bridgeOut);
        for (const TarabString& t : e.tarabs)
            energy += std::fabs (t.dampingState);

        if (energy < 1e-6f)
            e.sounding = false;
    }
}
} // namespace

float EsrajEngine::tickVoice()
{
    const float dt = static_cast<float> (1.0 / rate);
    const int active = activeString;
    const int other = 1 - active;
    BowedString& bowed = strings[active];
    BowedString& ringing = strings[other];
    const ParamSnapshot& s = params;

    float rampFactor;
    const float p = moveBow (*this, dt, rampFactor);

    // Wanders in their fixed draw order; the vibrato draws its own last.
    const float w0 = wanders[0].process (drawUniform (noiseState));
    const float w3 = wanders[3].process (drawUniform (noiseState));
    const float w4 = wanders[4].process (drawUniform (noiseState));
    const float w1 = wanders[1].process (drawUniform (noiseState));
    const float w5 = wanders[5].process (drawUniform (noiseState));

    // Bow factors; the bow position is the one the previous tick tuned.
    const float toneGain = memos.toneGain (s.tone / 2.0f, exp2Of);
    const float positionFactor = 1.0f / std::sqrt (bowed.bowRatio / 0.1f);
    const float bias = bowing ? 0.0f : 0.085f;
    const float soundingFactor = sounding ? 1.0f : 0.0f;

    const float vibrato = vibratoCents (*this, dt);
    approachPitch (*this, dt);
    const float detune = bowingDetune (*this, p);

    float tarabOut[13];
    const float tarabTotal = advanceTarabs (*this, tarabOut);

    // The sounding pitch: bend, vibrato, the pitch wanders and the detune.
    const float f =
        std::exp (logHz + bend * s.bendRange / 12.0f * ln2 + (vibrato + 1.5f * w1 + w5 + detune) * ln2 / 1200.0f);
    followPitchWithDamping (*this, f);

    // Both strings tuned, the bowed one at its pitch; low notes get a wider
    // spread of breakaway thresholds.
    bowed.tune (f);
    const float lowNoteSpread = 300.0f / f;
    bowed.friction.breakawaySpread = 0.5f * s.air * std::min (lowNoteSpread * lowNoteSpread, 1.0f);
    ringing.tune (dampedPitch[other]);

    // The tick's white-noise sample feeds the slip noise and the bow noise.
    const float n = drawUniform (noiseState);
    noiseLp.process (n);

    // Released strings lose their resting bow over 0.3 s.
    for (float& level : releaseLevel)
        if (level > 0.0f)
            level = std::max (level - dt / 0.3f, 0.0f);

    const float bowVelocity = bowDirection * p * rampFactor * (1.0f + 0.03f * w0 + 0.1f * w3);

    // After note-off the bias keeps the bow on the string while its speed
    // falls with the pressure.
    const float bowForce = soundingFactor * std::max (0.0f, 1.0f + 0.1f * w4) * (0.5f + 0.5f * rampFactor)
                           * (1.0f + 2.0f * scratch) * 6.0f * toneGain * positionFactor * (p + bias);

    const float noiseAmount = 0.25f * s.air * noiseLp.state;

    // The Helmholtz guide runs at the pitch without the bowing detune and
    // asks for stick over the part of its period the bow ratio leaves.
    const float guideWeight = s.helmholtzGuide;
    bool guideStick = false;
    if (guideWeight > 0.0f)
    {
        guidePhase =
            fractionalPart (guidePhase + f * memos.guideRatio (-detune / 1200.0f, exp2Of) / static_cast<float> (rate));
        guideStick = guidePhase < 1.0f - bowed.bowRatio;
    }

    // The bowed string, then the other one with a resting bow while it is
    // being released; each hears a trace of the other's last sample.
    const float outA =
        bowed.tick (guideStick, bowVelocity, bowForce, 0.005f * lastOutput[other], noiseAmount, guideWeight);
    const float restingForce = releaseLevel[other] > 0.0f ? 0.5f : 0.0f;
    const float outB = ringing.tick (false, 0.0f, restingForce, 0.005f * lastOutput[active], 0.0f, 0.0f);
    lastOutput[active] = outA;
    lastOutput[other] = outB;
    const float strum = outA + outB;

    // The tarabs hear this tick's strings.
    for (int i = 0; i < 13; ++i)
        tarabs[i].delay.push (0.02f * strum + tarabOut[i]);
    tarabSum = tarabTotal;

    const float voice = runBody (*this, strum + s.tarab * tarabSum);
    const float band = bowNoiseLp.process (bowNoiseHp.process (n));

    stopSoundingOnceQuiet (*this, p);

    // Bow noise goes in after the output low-pass, louder with pressure and
    // force.
    return voice + band * s.air * 0.2f * p * std::sqrt (std::max (0.0f, bowForce));
}

float runBody (EsrajEngine& e, float x)
{
    // Nine resonances, a -18.7 dB bright direct path, the body high-pass and
    // the output low-pass.
    float body = 0.0f;
    for (BodyMode& m : e.bodyModes)
        body += m.process (x);
    body += 0.11614484f * e.bodyDirectHp.process (x);

    const float z = e.bodyHp.process (body);
    return e.outputLp.process (z);
}

} // namespace morvint
