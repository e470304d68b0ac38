#pragma once

#include "BowedString.h"
#include "Filters.h"
#include "Memo.h"
#include "ParamSnapshot.h"
#include "PitchMap.h"
#include "RoomReverb.h"

#include <cstdint>
#include <memory>

namespace morvint
{

struct HeldNotes;

struct NoteEntry
{
    int32_t note = 0;
    float velocity = 0.0f;
};

// One sympathetic string. Invariant: 2 <= length < ring size - 1.
struct TarabString
{
    FractionalDelay delay;
    float damping = 0.0f;
    float loopGain = 0.0f;
    float dampingState = 0.0f;
    float length = 100.0f;
    float targetLength = 100.0f;
    float lengthSmoothing = 0.0f;

    // Glides the length toward its tuning, reads the loop and damps it;
    // returns this tick's output. The loop's input is pushed separately,
    // once the playing strings of the tick are known.
    float advance() noexcept
    {
        length += (targetLength - length) * lengthSmoothing;
        const float r = delay.read (length);
        dampingState = (1.0f - damping) * r + damping * dampingState;
        return loopGain * dampingState;
    }

    // Silence at the tuned length.
    void reset() noexcept
    {
        delay.clear();
        dampingState = 0.0f;
        length = targetLength;
    }
};

// The whole synthesis state of one instrument instance.
struct EsrajEngine
{
    PitchMap pitchMap;
    ParamSnapshot params;
    bool paramsSeen = false;
    bool tuningValid = false;
    ShelfFilter bassShelf;
    ShelfFilter trebleShelf;
    std::unique_ptr<RoomReverb> reverb;
    double eqRate = 0.0;
    float lastRoom = -1.0f;
    float lastBassDb = -100.0f;
    float lastTrebleDb = -100.0f;
    BowedString strings[2];
    BodyMode bodyModes[9];
    TarabString tarabs[13];
    float tarabSum = 0.0f;
    uint32_t noiseState = 59296;
    HalfbandDecimator decimator;
    NoteEntry noteStack[16];
    float controllers[5] = { 0.0f, 0.0f, 0.0f, 1.0f, 0.0f };
    DcBlocker dcBlocker;
    float openPitch[2] = {};
    float dampedPitch[2] = {};
    float releaseLevel[2] = {};
    float lastOutput[2] = {};
    double hostRate = 0.0;
    double rate = 0.0;
    int32_t oversampling = 1;
    int32_t noteCount = 0;
    int32_t activeString = 0;
    bool bowing = false;
    bool sounding = false;
    bool gliding = false;
    bool legato = false;
    float targetHz = 440.0f;
    float logHz = 6.0f;
    float bend = 0.0f;
    float velocity = 0.6f;
    float snapRate = 0.0f;
    float smoothedPressure = 0.0f;
    float smoothedPressureCoeff = 0.0f;
    float pressureStage = 0.0f;
    float guidePhase = 0.0f;
    float bowPressure = 0.0f;
    float pressureTarget = 0.0f;
    float scratch = 0.0f;
    float bowDirection = 1.0f;
    float bowTravel = 1.0f;
    float bowChangeRamp = 1.0f;
    bool bowChanging = false;
    NoiseWander wanders[6];
    float vibratoPhase = 0.0f;
    float noteTime = 0.0f;
    OnePoleLowpass noiseLp;
    OnePoleHighpass bowNoiseHp;
    OnePoleHighpass bodyDirectHp;
    OnePoleLowpass outputLp;
    float outputGain = 0.22f;
    OnePoleLowpass bowNoiseLp;
    Biquad bodyHp;

    // The voice's exp, log and power evaluations whose arguments stay put
    // for long stretches (parameters, the target pitch, settled pressure).
    struct VoiceMemos
    {
        FloatMemo chiffFactor;
        FloatMemo pressureDecay;
        FloatMemo toneGain;
        FloatMemo logTarget;
        FloatMemo glideDecay;
        FloatMemo heightOctaves;
        FloatMemo guideRatio;
    };
    VoiceMemos memos;

    // ---- lifecycle -------------------------------------------------------

    // The highest host rate an engine is built for, in Hz. The rings grow
    // with the rate: far beyond it they would take gigabytes.
    static constexpr double highestHostRate = 768000.0;

    // Builds a complete engine for the host rate: rings, reverb, filters,
    // reset and the snapshot applied. Nothing of it is visible to anyone
    // before it is returned, so the caller installs only a finished engine.
    // A rate that is not a finite positive number, lies above the highest,
    // or is not a positive normal number as a float (below about 1.2e-38 Hz)
    // gives no engine. Running out of memory throws std::bad_alloc and leaves
    // nothing behind.
    static std::unique_ptr<EsrajEngine> create (double hostSampleRate, const ParamSnapshot& snapshot);

    // Back to silence; the next setParameters retunes the strings.
    void reset();

    // ---- parameter application (audio thread, start of every block) ------

    void setParameters (const ParamSnapshot& snapshot);

    // Open pitches, tarab tuning and string retune from the current map.
    void retune();

    // ---- performance control (audio thread) ------------------------------

    // One raw MIDI message (status byte first); held notes are reported to
    // heldNotes.
    void handleMidiEvent (const uint8_t* data, int numBytes, HeldNotes& heldNotes);
    void setController (int index, float value);
    void updatePressureTarget();
    void removeNote (int note);
    void setTargetPitch (float frequency, bool legato);

    // ---- voice and output (audio thread) ---------------------------------

    // One mono voice sample at the oversampled rate.
    float tickVoice();

    // numSamples host samples into both channels, overwriting them.
    void render (float* left, float* right, int numSamples);
};

} // namespace morvint
