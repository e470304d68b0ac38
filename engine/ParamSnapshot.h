#pragma once

#include <cstdint>

namespace morvint
{

class MorvintEsrajProcessor;

// Every parameter value at one moment, in the units the engine reads.
// Choice parameters arrive as indices; "bowing" arrives inverted as the
// Helmholtz guide amount.
struct ParamSnapshot
{
    float a4 = 440.0f;
    float air = 0.5f;
    float tone = 0.0f;
    float vibrato = 0.15f;
    float reverb = 0.25f;
    float room = 0.45f;
    float glide = 150.0f;
    float attack = 1.0f;
    float release = 1.0f;
    float chiff = 0.2f;
    float vibRate = 5.5f;
    float vibDelay = 0.3f;
    float velCurve = 0.0f;
    float volume = 0.0f;
    float eqLow = 0.0f;
    float eqHigh = 0.0f;
    float bendRange = 2.0f;
    int32_t sa = 2;
    int32_t thaat = 10;
    int32_t intonation = 0;
    int32_t offNotes = 0;
    int32_t size = 0;
    float tarab = 0.6f;
    float helmholtzGuide = 0.0f;
    int32_t breath = 0;

    // Defined with the processor, which owns the parameter tree.
    static ParamSnapshot capture (const MorvintEsrajProcessor& processor);
};

} // namespace morvint
