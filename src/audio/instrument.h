// One polyphonic subtractive patch of 99 parameters with 16 voices:
// drawn waveform oscillators with unison and octave layers, band-filtered
// noise, two filters, two envelopes, two LFOs and a ten-slot modulation matrix.
#pragma once

#include <cstdint>

#include "base/array.h"

namespace valcor {

namespace lanes {
class VoicePool;
}
class StateWriter;
class StateReader;

inline constexpr int InstrumentParameterCount = 99;
inline constexpr int VoiceCount = 16;
inline constexpr int OscillatorStateCount = 30;
inline constexpr int ModulationSlotCount = 10;
inline constexpr int NoiseTableSize = 65536;
// The four-pole low-pass keeps its input and stage values within this bound,
// so that resonance near the top cannot run away; a filter whose values stay
// inside it behaves as if there were none.
inline constexpr float LadderStateBound = 16.0f;

// f(n) = 8.175798915636872 x 1.059463094359^n Hz for n = 0 ... 127.
const float* noteTable();
// 65536 values drawn after seeding the generator with 1.
const float* noiseTable();
// Builds both tables once (thread-safe); the first instrument does this.
void buildSynthesizerTables();

// Biquad (direct form I) or four-pole ladder; two channels each.
struct VoiceFilter {
  float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  float x1[2] = {0, 0}, x2[2] = {0, 0}, y1[2] = {0, 0}, y2[2] = {0, 0};
  int32_t kind = 0;  // 0 biquad, 1 four-pole
  float k = 0, p = 0, r = 0;
  // Per channel: last input, then the four stage outputs.
  float ladder[2][5] = {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}};
  // The set-up the coefficients were made for (kind -1: none yet): a set-up
  // repeated block after block is not computed again.
  struct Setting {
    int32_t kind = -1;
    float cutoff = 0, resonance = 0;
    int32_t sampleRate = 0;
  } made;

  void setLowPass(float cutoff, float resonance, int32_t sampleRate);
  void setHighPass(float cutoff, float resonance, int32_t sampleRate);
  void clearHistory();
  // No history: silence in gives silence out.
  bool isQuiet() const;
  void run(float* left, float* right, int32_t count);
};

struct WaveShape {
  int32_t pointCount = 0;
  struct Point {
    float x, y;
  } points[6] = {};
  int32_t segmentType[6] = {};
  float splineCubic[6] = {}, splineQuadratic[6] = {}, splineLinear[6] = {};
  // Every segment type as one cubic in d = phase - start x, made per block:
  // a step is the constant start y, a line its slope.
  float curveCubic[6] = {}, curveQuadratic[6] = {}, curveLinear[6] = {}, curveStartY[6] = {}, curveStartX[6] = {};
};

struct OscillatorState {
  int32_t segment[2];
  float phase[2];
  float increment[2];
  float gain[2];
};

struct NoiseState {
  int32_t position[2];
  bool filtered;
  VoiceFilter highPass;
  VoiceFilter lowPass;
};

struct Envelope {
  float level = 0;
  int32_t stage = 4;
};

struct Lfo {
  float increment = 0;
  float phase = 0;
};

struct ModulationSlot {
  int32_t source = 0;
  int32_t destination = 0;
  float amount = 0;
  float value = 1;
};

struct ModulationState {
  Envelope envelope1, envelope2;
  Lfo lfo1, lfo2;
  float lfo1Value = 0, lfo2Value = 0, env1Value = 0, env2Value = 0;
  ModulationSlot slots[ModulationSlotCount];
};

struct Voice {
  OscillatorState oscillators[OscillatorStateCount] = {};
  VoiceFilter filterB, filterA;
  NoiseState noise = {};
  ModulationState modulation;
  float noteValues[4] = {1, 1, 1, 1};
  int32_t note = 0;
  int32_t velocity = 0;
  float randomPitch = 0;
  bool gate = false;
  bool sounding = false;
  uint32_t age = 0;
};

// One control-rate step: level and stage of an envelope after one block.
void stepEnvelope(Envelope& envelope, int32_t count, float attack, float decay, float sustain, float release,
                  float curve, int32_t sampleRate);
// The LFO's output for its phase, then the phase advances by the increment.
float stepLfo(Lfo& lfo, float depth, float shape);

// Per-frame tables the voices read, rebuilt each block.
void rebuildShape(WaveShape& shape, const float* params, const float* breakpointModulation);

class Instrument {
 public:
  Instrument();
  Instrument(const Instrument&) = delete;
  Instrument& operator=(const Instrument&) = delete;

  void setParameter(int32_t index, float value);
  float parameterValue(int32_t index) const { return index >= 0 && index < InstrumentParameterCount ? params[index] : 0; }
  void noteOn(int32_t note, int32_t velocity, int32_t noteValueIndex, float noteValue);
  void noteOff(int32_t note);
  void reset();
  ~Instrument();
  // Adds count frames of every active voice into the destination; returns 0.
  float render(float* left, float* right, int32_t count);
  // render in two halves around a pass over a pool the voices of many
  // instruments share: beginRender places this instrument's voices in the
  // pool (or renders them on their own when they cannot be pooled),
  // pool.run() plays them, endRender adds them into the destination.
  void beginRender(lanes::VoicePool& pool, int32_t count);
  void endRender(lanes::VoicePool& pool, float* left, float* right, int32_t count);

  // What a block depends on besides the song: the patch, the wave shape, the
  // LFO phases and every voice. Restoring a saved state gives the same
  // samples as never having stopped; false when the bytes do not fit.
  void saveState(StateWriter& out) const;
  bool restoreState(StateReader& in);
  // No voice holds a note or still sounds: it renders silence until a note.
  bool isSilent() const;

  const Voice& voice(int32_t i) const { return voices[i]; }
  const WaveShape& waveShape() const { return shape; }
  int32_t usableVoices() const;

  float params[InstrumentParameterCount] = {};
  int32_t sampleRate = 44100;
  float inverseSampleRate = 1.0f / 44100.0f;
  float lastLfo1Phase = 0;
  float lastLfo2Phase = 0;
  // How the voices are computed; every engine gives the same samples. Wide
  // runs sixteen voice channels per pass where the processor can (AVX-512 or
  // AVX2; otherwise it is FourStates), FourStates four oscillator states of
  // one voice, OneState one at a time.
  enum class Engine { OneState, FourStates, Wide };
  Engine engine = Engine::Wide;

 private:
  bool controlStep(Voice& voice, int32_t count);
  float mod(const Voice& voice, int32_t destination) const;
  // True when it wrote anything.
  bool renderNoise(Voice& voice, int32_t count, float velocityFactor);
  void renderOscillators(Voice& voice, int32_t count, float frequency, float velocityFactor);
  struct OscillatorCall {
    OscillatorState* state;
    float start[2];
    float step[2];
  };
  // Sets up the gain ramp towards the targets; false when the state is silent.
  bool startOscillator(OscillatorCall& call, float targetLeft, float targetRight, int32_t count);
  void renderOscillator(const OscillatorCall& call, float drive, float offset, int32_t count);
  // Up to four states at once, one per SIMD lane.
  void renderOscillatorBatch(const OscillatorCall* calls, int32_t n, float drive, float offset, int32_t count);
  int32_t batchWidth() const { return engine == Engine::OneState ? 1 : 4; }

  // The block values of a voice's oscillator bank; false when it is silent.
  struct Bank {
    float level, detune, drive, offset, spread, fL, fR, gL, gR;
    int32_t layers, unisons;
  };
  bool setUpBank(Voice& voice, float frequency, float velocityFactor, Bank& bank);
  // Calls each(state, increment left, right, target left, right) for every
  // state of the bank in playing order.
  template <class Each>
  void forEachState(Voice& voice, Bank& bank, Each each);
  // Replaces samples that are not finite by 0; a voice that made one starts
  // its filters afresh. True when it did.
  bool scrubVoice(Voice& voice, float* left, float* right, int32_t count);
  struct PlannedCall {
    OscillatorState* state;
    float increment[2], start[2], step[2];
  };
  Array<PlannedCall> plannedCalls;
  // The voices of the block being rendered, in voice order, and where their
  // lanes are while the block is pooled.
  struct ActiveVoice {
    int32_t index;
    int32_t group, lane;
    uint32_t callBegin, callEnd;
  };
  ActiveVoice active[VoiceCount];
  int32_t activeCount = 0;
  bool pooled = false;
  lanes::VoicePool* ownPool = nullptr;

  WaveShape shape;
  Voice voices[VoiceCount];
  // Per voice and channel, then one spare block.
  Array<float> scratch, batchScratch;
  int32_t scratchLength = 0;
  float* voiceLeft = nullptr;
  float* voiceRight = nullptr;
};

// Samples that are not finite become 0; true when there were any.
bool scrubNonFinite(float* left, float* right, int32_t count);

// Gain of the level law shared by instruments and the dry mix: (2 level)^2
// up to 0.5 (unity), then 1 + 20 (level - 0.5).
float levelGain(float level);
void mixAdd(float* destinationLeft, float* destinationRight, const float* sourceLeft, const float* sourceRight,
            int32_t count, float level);

}  // namespace valcor
