/*
 * Turns notes and a flat array of parameters into stereo audio, one block at a time. A note claims
 * a voice and resets its oscillators and filters; each block then steps that voice's modulation,
 * adds noise, draws the oscillators from a curve through breakpoints and filters the result.
 * Rendering comes in two halves: beginRender either renders the voices itself or loads them into a
 * pool, and endRender adds their blocks to the output. When the pool is used it must run between
 * the two, because endRender copies phases and filter histories back from its lanes.
 */
#include "audio/instrument.h"

#include <xmmintrin.h>
#include <emmintrin.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "audio/state_bytes.h"
#include "audio/voice_lanes.h"
#include "base/scalar.h"
#include "runtime/runtime.h"

namespace valcor {

namespace {

float noteFrequencies[128];
float* noiseValues = nullptr;
std::once_flag tablesOnce;

// Indexed by round(8 * parameter 24), so index 4, a parameter of 0.5, leaves the note's pitch
// unchanged, index 0 is four octaves up and index 8 four octaves down.
constexpr float OctaveFactors[9] = {16.0f, 8.0f, 4.0f, 2.0f, 1.0f, 0.5f, 0.25f, 0.125f, 0.0625f};

// Indices and counts read from parameters that may reach 2.55.
int32_t clampInt(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
float clampFloat(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
int32_t roundProduct(float a, double b) { return roundToInt(double(a) * b); }

// A phase past 1 loses one cycle; increments of a cycle or more (extreme
// fixed frequencies) still leave it inside the waveform.
float wrapPhase(float phase) {
  // A phase of 1.25 becomes 0.25. A phase of 3.5 first becomes 2.5, is still past 1, and the floor
  // brings it to 0.5.
  phase -= 1.0f;
  if (phase > 1.0f) phase -= std::floor(phase);
  return phase;
}

}  // namespace

void buildSynthesizerTables() {
  // The table starts at MIDI note 0 and multiplies by the semitone ratio at each step, in long
  // double so that the rounding error stays small over 127 products. Note 69 comes out at 440 Hz.
  // The once flag lets several instruments be constructed at the same time without filling the
  // tables twice.
  std::call_once(tablesOnce, [] {
    long double f = 8.175798915636872L;
    for (int n = 0; n < 128; ++n) {
      noteFrequencies[n] = float(f);
      f *= 1.059463094359L;
    }
    noiseValues = static_cast<float*>(allocate(sizeof(float) * NoiseTableSize));
    if (noiseValues == nullptr) outOfMemory(sizeof(float) * NoiseTableSize);
    // Seeding right before the fill makes the noise table come out the same on each run. The
    // scaling below maps u = 0 to about -0.99997 and u = 1 to about 1.00015.
    seedRandom(1);
    for (int i = 0; i < NoiseTableSize; ++i) {
      double u = randomFloat();
      noiseValues[i] = float((6.0 * 10923.0 * u - 3.0 * 10922.0) / 32767.0);
    }
  });
}

const float* noteTable() {
  buildSynthesizerTables();
  return noteFrequencies;
}

const float* noiseTable() {
  buildSynthesizerTables();
  return noiseValues;
}

float levelGain(float level) {
  if (level <= 0.5f) {
    float g = 2.0f * level;
    return g * g;
  }
  return 1.0f + 20.0f * (level - 0.5f);
}

// Adds to the destination and does not clear it, so several voices can be summed into one block.
void mixAdd(float* destinationLeft, float* destinationRight, const float* sourceLeft, const float* sourceRight,
            int32_t count, float level) {
  float g = levelGain(level);
  for (int32_t k = 0; k < count; ++k) {
    destinationLeft[k] += sourceLeft[k] * g;
    destinationRight[k] += sourceRight[k] * g;
  }
}

// ---- Filters ------------------------------------------------------------

namespace {

// The four-pole low-pass history within its bound; NaN becomes the bound.
// The comparisons are those of the vector code's min and max.
inline float ladderBound(float v) {
  // The strict comparison is false for NaN, so the bound is picked. Writing it as v > bound would
  // let NaN through.
  float m = v < LadderStateBound ? v : LadderStateBound;
  return m > -LadderStateBound ? m : -LadderStateBound;
}

// The order of the operands matters: _mm_min_ps returns its second operand when either one is NaN,
// so v has to come first for NaN to turn into the bound as in the scalar version.
inline __m128 ladderBound(__m128 v) {
  return _mm_max_ps(_mm_min_ps(v, _mm_set1_ps(LadderStateBound)), _mm_set1_ps(-LadderStateBound));
}

}  // namespace

// Recomputes the coefficients only when an argument differs from the last setting, and leaves the
// history alone so that a moving cutoff does not interrupt the sound. Cutoff 0.5 gives fc = 5030
// Hz; at 44100 Hz that makes k about -0.262 and p about 0.369. The feedback r is the resonance
// times a factor that rises from 1 at p = 1 to nearly 4 at p = 0.
void VoiceFilter::setLowPass(float cutoff, float resonance, int32_t sampleRate) {
  if (made.kind == 1 && made.cutoff == cutoff && made.resonance == resonance && made.sampleRate == sampleRate) {
    kind = 1;
    return;
  }
  made = Setting{1, cutoff, resonance, sampleRate};
  double c = clampFloat(cutoff, 0.0f, 1.0f);
  double q = clampFloat(resonance, 0.0f, 0.95f);
  double fc = c * c * 20000.0 + 30.0;
  double f = 2.0 * fc / double(sampleRate);
  double kk = 3.6 * f - 1.6 * f * f - 1.0;
  double pp = (kk + 1.0) * 0.5;
  kind = 1;
  k = float(kk);
  p = float(pp);
  r = float(q * std::exp((1.0 - pp) * 1.386249));
}

// A second-order section with all its coefficients divided by a0. b0 + b1 + b2 is zero, so a
// constant input is removed. More resonance makes s and with it alpha smaller, which sharpens the
// peak. Cutoff 0.5 gives 2530 Hz, and a negative cutoff, which renderNoise can pass, is clamped to
// 30 Hz. That floor also keeps w above zero, so w / sw is not 0 / 0.
void VoiceFilter::setHighPass(float cutoff, float resonance, int32_t sampleRate) {
  if (made.kind == 0 && made.cutoff == cutoff && made.resonance == resonance && made.sampleRate == sampleRate) {
    kind = 0;
    return;
  }
  made = Setting{0, cutoff, resonance, sampleRate};
  double c = clampFloat(cutoff, 0.0f, 1.0f);
  double q = clampFloat(resonance, 0.0f, 0.95f);
  double fc = c * c * 10000.0 + 30.0;
  double w = 2.0 * M_PI * fc / double(sampleRate);
  double s = 1.0 - q;
  double sw = std::sin(w), cw = std::cos(w);
  double alpha = sw * std::sinh(std::log10(2.0) / 2.0 * s * w / sw);
  double a0 = 1.0 + alpha;
  kind = 0;
  b0 = float((1.0 + cw) / 2.0 / a0);
  b1 = float(-(1.0 + cw) / a0);
  b2 = b0;
  a1 = float(-2.0 * cw / a0);
  a2 = float((1.0 - alpha) / a0);
}

// Clears only the signal history. The coefficients and the remembered setting stay valid, so the
// next setter call with the same arguments can still return early.
void VoiceFilter::clearHistory() {
  for (int c = 0; c < 2; ++c) {
    x1[c] = x2[c] = y1[c] = y2[c] = 0;
    for (float& v : ladder[c]) v = 0;
  }
}

// Tests for exact zeros, because renderNoise uses the answer to skip the filters completely, and
// any remaining tail would be cut off. A NaN in the history compares unequal to zero and counts as
// not quiet.
bool VoiceFilter::isQuiet() const {
  for (int c = 0; c < 2; ++c) {
    if (x1[c] != 0 || x2[c] != 0 || y1[c] != 0 || y2[c] != 0) return false;
    for (float v : ladder[c])
      if (v != 0) return false;
  }
  return true;
}

// Both channels in one pass: two independent recursions per sample.
void VoiceFilter::run(float* left, float* right, int32_t count) {
  // Four one-pole stages in series, each computing p * (input + previous input) - k * previous
  // output. The feedback uses the fourth stage's output from the previous sample. Stages one to
  // three are bounded only when they are stored, while n4 is bounded before it is used; the vector
  // version must do the same to produce equal samples.
  if (kind == 1) {
    float uL = ladder[0][0], aL = ladder[0][1], bL = ladder[0][2], cL = ladder[0][3], dL = ladder[0][4];
    float uR = ladder[1][0], aR = ladder[1][1], bR = ladder[1][2], cR = ladder[1][3], dR = ladder[1][4];
    for (int32_t i = 0; i < count; ++i) {
      float inL = left[i] - r * dL;
      float inR = right[i] - r * dR;
      float n1L = p * inL + p * uL - k * aL;
      float n1R = p * inR + p * uR - k * aR;
      float n2L = p * n1L + p * aL - k * bL;
      float n2R = p * n1R + p * aR - k * bR;
      float n3L = p * n2L + p * bL - k * cL;
      float n3R = p * n2R + p * bR - k * cR;
      float n4L = ladderBound(p * n3L + p * cL - k * dL);
      float n4R = ladderBound(p * n3R + p * cR - k * dR);
      // The soft clip x - x^3 / 6 shapes only what is written out: 1 becomes about 0.833. The
      // value fed back through dL is the unshaped n4.
      left[i] = n4L - n4L * n4L * n4L / 6.0f;
      right[i] = n4R - n4R * n4R * n4R / 6.0f;
      uL = ladderBound(inL), aL = ladderBound(n1L), bL = ladderBound(n2L), cL = ladderBound(n3L), dL = n4L;
      uR = ladderBound(inR), aR = ladderBound(n1R), bR = ladderBound(n2R), cR = ladderBound(n3R), dR = n4R;
    }
    ladder[0][0] = uL, ladder[0][1] = aL, ladder[0][2] = bL, ladder[0][3] = cL, ladder[0][4] = dL;
    ladder[1][0] = uR, ladder[1][1] = aR, ladder[1][2] = bR, ladder[1][3] = cR, ladder[1][4] = dR;
    return;
  }
  // The high-pass keeps two past inputs and two past outputs per channel. Nothing bounds them
  // here, so a NaN that gets in feeds itself into later outputs until the history is cleared.
  float xaL = x1[0], xbL = x2[0], yaL = y1[0], ybL = y2[0];
  float xaR = x1[1], xbR = x2[1], yaR = y1[1], ybR = y2[1];
  for (int32_t i = 0; i < count; ++i) {
    float inL = left[i], inR = right[i];
    float yL = b0 * inL + b1 * xaL + b2 * xbL - a1 * yaL - a2 * ybL;
    float yR = b0 * inR + b1 * xaR + b2 * xbR - a1 * yaR - a2 * ybR;
    xbL = xaL, xaL = inL, ybL = yaL, yaL = yL;
    xbR = xaR, xaR = inR, ybR = yaR, yaR = yR;
    left[i] = yL;
    right[i] = yR;
  }
  x1[0] = xaL, x2[0] = xbL, y1[0] = yaL, y2[0] = ybL;
  x1[1] = xaR, x2[1] = xbR, y1[1] = yaR, y2[1] = ybR;
}

// ---- Control-rate pieces ----------------------------------------------------

void stepEnvelope(Envelope& envelope, int32_t count, float attack, float decay, float sustain, float release,
                  float curve, int32_t sampleRate) {
  // Times above 1 would turn the logarithms' signs and let the level run
  // away; the usual range 0 ... 1 is kept.
  double a = clampFloat(attack, 0.0f, 1.0f), d = clampFloat(decay, 0.0f, 1.0f);
  double rl = clampFloat(release, 0.0f, 1.0f);
  double c = curve;
  // The steps grow with the block length, since this runs once per block. At 44100 Hz and 256
  // frames k is 0.128.
  double k = double(sampleRate) * double(count) * (1.0 / 44100.0) * 0.0005;
  // Each stage takes the one step it uses (the logarithms are the costly
  // part of a voice's control work).
  auto attackStep = [&] {
    // With k = 0.128 an attack of 0.5 adds about 0.119 per block and an attack of 1 about 0.0034.
    // The floor of 1e-9 keeps the logarithm finite at an attack of 0, where the step of about 1.16
    // finishes the stage in one block.
    double a3 = a * a * a;
    return -std::log10(0.94 * std::max(a3, 1e-9)) * k;
  };
  auto decayStep = [&] {
    double d3 = d * d * d;
    // The result is negative, unlike the attack step. A decay of 0 has no finite logarithm and
    // returns -1, which covers the whole range at once.
    return d3 > 0.0 ? 0.25 * std::log10(0.94 * d3) * k : -1.0;
  };
  auto releaseStep = [&] {
    double r3 = rl * rl * rl;
    return 0.25 * std::log10(0.94 * std::max(r3, 1e-9)) * k;
  };
  double s = clampFloat(sustain, 0.0f, 1.0f);
  double level = envelope.level;
  switch (envelope.stage) {
    case 0:
      level += attackStep();
      if (level >= 1.0) {
        level = 1.0;
        envelope.stage = 1;
      }
      break;
    case 1:
      if (s >= 1.0) {
        // Nothing to decay to: the curve's denominator would be zero.
        level = s;
        envelope.stage = 2;
        break;
      }
      // The curve exponent shapes the step by how much of the distance to the sustain level is
      // left. The added 0.01 keeps the base above zero as the level arrives there, so with a
      // positive curve the steps do not shrink to nothing before the level reaches s.
      level += decayStep() * std::pow((level - s + 0.01) / (1.0 - s), c);
      if (level <= s) {
        level = s;
        envelope.stage = 2;
      }
      break;
    case 2: {
      // The sustain parameter can change while a note is held, so the level follows it at the
      // decay's speed. The comparisons stop it exactly at s instead of letting it step back and
      // forth around it.
      double step = std::fabs(decayStep());
      if (level > s)
        level = level - step < s ? s : level - step;
      else if (level < s)
        level = level + step > s ? s : level + step;
      break;
    }
    case 3:
      // With a positive curve the steps get smaller as the level falls, so the stage is ended at
      // 0.001 rather than at zero. Stage 4 means finished, which controlStep reads to let the
      // voice go.
      level += releaseStep() * std::pow(std::max(level, 0.0), c);
      if (level <= 0.001) {
        level = 0.0;
        envelope.stage = 4;
      }
      break;
    default:
      break;
  }
  envelope.level = float(level);
}

// Returns the value at the current phase and then advances, so a phase reset to 0 is heard in the
// first block. The sine repeats every 2 units of phase, the falling and rising ramps every pi.
// Depth acts on the sine only: with depth 1 it gives 0.5 at phase 0 and 1 at phase 0.5.
float stepLfo(Lfo& lfo, float depth, float shape) {
  float out;
  if (shape < 0.33f)
    out = float((std::sin(double(lfo.phase) * M_PI) * double(depth) + 1.0) * 0.5);
  else if (shape < 0.66f)
    out = float(1.0 - std::fmod(double(lfo.phase), M_PI) / M_PI);
  else
    out = float(std::fmod(double(lfo.phase), M_PI) / M_PI);
  lfo.phase += lfo.increment;
  return out;
}

namespace {
// Natural cubic spline: second derivatives zero at both ends.
void computeSpline(WaveShape& shape) {
  // There are three to six points, since rebuildShape makes one to four breakpoints and adds both
  // ends. The points must have strictly rising x, or an h of zero would be divided by below.
  int32_t m = shape.pointCount;
  double h[6], second[6] = {0, 0, 0, 0, 0, 0}, diag[6], rhs[6];
  for (int32_t j = 0; j + 1 < m; ++j) h[j] = double(shape.points[j + 1].x) - double(shape.points[j].x);
  for (int32_t j = 1; j + 1 < m; ++j) {
    diag[j] = 2.0 * (h[j - 1] + h[j]);
    rhs[j] = 6.0 * ((double(shape.points[j + 1].y) - shape.points[j].y) / h[j] -
                    (double(shape.points[j].y) - shape.points[j - 1].y) / h[j - 1]);
  }
  // The equations for the inner points are tridiagonal: this pass eliminates the entries below the
  // diagonal, and the next loop solves from the last inner point back to the first.
  for (int32_t j = 2; j + 1 < m; ++j) {
    double f = h[j - 1] / diag[j - 1];
    diag[j] -= f * h[j - 1];
    rhs[j] -= f * rhs[j - 1];
  }
  for (int32_t j = m - 2; j >= 1; --j) second[j] = (rhs[j] - (j + 1 < m - 1 ? h[j] * second[j + 1] : 0.0)) / diag[j];
  // The coefficients are for the distance from the segment's left point. Segment j + 1 runs from
  // point j to point j + 1, which is why the results are stored one index higher.
  for (int32_t j = 0; j + 1 < m; ++j) {
    double dy = double(shape.points[j + 1].y) - shape.points[j].y;
    shape.splineCubic[j + 1] = float((second[j + 1] - second[j]) / (6.0 * h[j]));
    shape.splineQuadratic[j + 1] = float(second[j] / 2.0);
    shape.splineLinear[j + 1] = float(dy / h[j] - h[j] * (2.0 * second[j] + second[j + 1]) / 6.0);
  }
}
}  // namespace

// Builds the waveform for one cycle from p[0] to p[13]. Breakpoint i takes its x, y and segment
// type from p[3i - 2], p[3i - 1] and p[3i], and its x and y are each scaled by one modulation
// factor. The curve starts at (0, 0) and ends at (1, 0).
void rebuildShape(WaveShape& shape, const float* p, const float* breakpointModulation) {
  WaveShape::Point before[6];
  // The old points have to be copied before they are overwritten below, as the comparison that
  // decides on a new spline needs them.
  std::memcpy(before, shape.points, sizeof(before));
  int32_t previousCount = shape.pointCount;

  int32_t n = clampInt(roundProduct(p[0], 3.0) + 1, 1, 4);
  shape.pointCount = n + 2;
  shape.points[0] = {0.0f, 0.0f};
  shape.points[n + 1] = {1.0f, 0.0f};
  // The last segment, from the final breakpoint to the end of the cycle, takes its type from p[13]
  // whatever the number of breakpoints.
  shape.segmentType[n + 1] = clampInt(roundProduct(p[13], 2.0), 0, 2);
  float x0 = 0.0f;
  for (int32_t i = 1; i <= n; ++i) {
    // Each x is a fraction of the distance left to the end of the cycle, so the breakpoints rise
    // in order whatever the parameters say. Two breakpoints at 0.5 land at 0.5 and 0.75. The
    // limits 0.01 and 0.99 keep the segments from having zero width. The y parameter maps 0 ... 1
    // to -1 ... 1 when unmodulated.
    float x = clampFloat(p[3 * i - 2] * breakpointModulation[2 * i - 2], 0.01f, 0.99f);
    float xi = x0 + x * (1.0f - x0);
    x0 = xi;
    shape.points[i] = {xi, p[3 * i - 1] * breakpointModulation[2 * i - 1] * 2.0f - 1.0f};
    shape.segmentType[i] = clampInt(roundProduct(p[3 * i], 2.0), 0, 2);
  }

  bool countChanged = previousCount != shape.pointCount;
  bool pointsChanged = std::memcmp(before, shape.points, sizeof(WaveShape::Point) * size_t(shape.pointCount)) != 0;
  bool anyCubic = false;
  for (int32_t i = 1; i < shape.pointCount; ++i) anyCubic |= shape.segmentType[i] == 2;
  if (countChanged || (pointsChanged && anyCubic)) computeSpline(shape);

  for (int32_t seg = 1; seg < shape.pointCount; ++seg) {
    const WaveShape::Point& a = shape.points[seg - 1];
    const WaveShape::Point& b = shape.points[seg];
    shape.curveStartX[seg] = a.x;
    shape.curveStartY[seg] = a.y;
    // Every segment is stored as a cubic, so the renderers need no branch on the type. With all
    // three coefficients at zero, type 0 holds the start point's y; type 1 sets only the slope,
    // and type 2 copies the spline.
    shape.curveCubic[seg] = shape.curveQuadratic[seg] = shape.curveLinear[seg] = 0.0f;
    if (shape.segmentType[seg] == 1) {
      shape.curveLinear[seg] = float((double(b.y) - a.y) / (double(b.x) - a.x));
    } else if (shape.segmentType[seg] == 2) {
      shape.curveCubic[seg] = shape.splineCubic[seg];
      shape.curveQuadratic[seg] = shape.splineQuadratic[seg];
      shape.curveLinear[seg] = shape.splineLinear[seg];
    }
  }
}

// ---- Instrument -------------------------------------------------------------

Instrument::Instrument() { buildSynthesizerTables(); }

// An index outside the array is ignored. The value is stored unclamped, so the code that turns
// parameters into counts or indices has to clamp them itself.
void Instrument::setParameter(int32_t index, float value) {
  if (index >= 0 && index < InstrumentParameterCount) params[index] = value;
}

// Parameter 18 at 0 allows one voice and at 1 sixteen, never more than VoiceCount. Lowering it
// only narrows the choice in noteOn; higher voices already sounding play on to their end.
int32_t Instrument::usableVoices() const { return clampInt(roundProduct(params[18], 15.0) + 1, 1, VoiceCount); }

// Takes the first free voice among the usable ones. If there is none it takes the one with the
// largest age, which beginRender counts in blocks since the note began; on equal ages the lowest
// index wins.
void Instrument::noteOn(int32_t note, int32_t velocity, int32_t noteValueIndex, float noteValue) {
  int32_t usable = usableVoices();
  int32_t chosen = -1;
  for (int32_t i = 0; i < usable && chosen < 0; ++i)
    if (!voices[i].gate && !voices[i].sounding) chosen = i;
  if (chosen < 0) {
    chosen = 0;
    for (int32_t i = 1; i < usable; ++i)
      if (voices[i].age > voices[chosen].age) chosen = i;
  }
  Voice& v = voices[chosen];
  // Below 0.5 these parameters let the LFO carry on from the phase of the voice rendered last, so
  // that it runs on across notes; otherwise it restarts with the note.
  v.modulation.lfo1.phase = params[63] < 0.5f ? lastLfo1Phase : 0.0f;
  v.modulation.lfo2.phase = params[67] < 0.5f ? lastLfo2Phase : 0.0f;
  // Only indices 1 to 4 name a slot. Any other index leaves the voice's earlier note values in
  // place.
  if (noteValueIndex >= 1 && noteValueIndex <= 4) v.noteValues[noteValueIndex - 1] = noteValue;
  v.note = note;
  v.velocity = velocity;
  v.randomPitch = randomFloat() * 2.0f - 1.0f;
  v.gate = true;
  v.age = 0;
  for (int32_t s = 0; s < OscillatorStateCount; ++s) {
    OscillatorState& o = v.oscillators[s];
    // The segment must go back to 1 together with the phase: the renderers only search forwards,
    // so a leftover later segment would be evaluated at a phase that lies before its start.
    o.segment[0] = o.segment[1] = 1;
    if (s == 0) {
      o.phase[0] = o.phase[1] = 0.0f;
    } else {
      // The extra states start at random phases in each channel, so layered and unison copies do
      // not begin in step with each other. State 0 starts at the beginning of the waveform.
      o.phase[0] = randomFloat();
      o.phase[1] = randomFloat();
    }
    o.increment[0] = o.increment[1] = 0.0f;
    // Starting from a gain of zero makes startOscillator ramp the first block up from silence.
    o.gain[0] = o.gain[1] = 0.0f;
  }
  v.noise.position[0] = int32_t(random() % 32768u);
  v.noise.position[1] = int32_t(random() % 32768u);
  v.filterA.clearHistory();
  v.filterB.clearHistory();
  v.noise.lowPass.clearHistory();
  v.noise.highPass.clearHistory();
  // Only the stage is reset. A stolen voice begins its attack from the level it still had, while a
  // finished envelope has already been left at zero.
  v.modulation.envelope1.stage = 0;
  v.modulation.envelope2.stage = 0;
}

namespace {
// The voice is not silenced here. It keeps being rendered through its sounding flag until its
// envelope has run out.
void releaseVoice(Voice& v) {
  v.gate = false;
  v.modulation.envelope1.stage = 3;
  v.modulation.envelope2.stage = 3;
}
}  // namespace

void Instrument::noteOff(int32_t note) {
  for (Voice& v : voices)
    if (v.note == note && v.gate) releaseVoice(v);
}

// Releases the held voices as noteOff would, so their tails are still heard after this call.
void Instrument::reset() {
  for (Voice& v : voices)
    if (v.gate) releaseVoice(v);
}

// Multiplies all slots aimed at one destination: 0.5 and 0.8 give 0.4, and a destination without a
// slot gives 1. The slots are filled by controlStep, which therefore has to run before the rest of
// the block's work on that voice.
float Instrument::mod(const Voice& voice, int32_t destination) const {
  float product = 1.0f;
  for (const ModulationSlot& slot : voice.modulation.slots)
    if (slot.destination == destination) product *= slot.value;
  return product;
}

// Fills the voice's modulation slots for this block and returns whether it should go on sounding.
// The answer comes from the envelope stepped last, taken before its step, so the block in which a
// release ends still counts as sounding. A voice with no envelope in its slots returns false and
// lives only as long as its gate is open.
bool Instrument::controlStep(Voice& voice, int32_t count) {
  ModulationState& m = voice.modulation;
  const float* p = params;
  // One LFO or envelope may feed several slots. These flags make it advance once per block, and
  // later slots reuse the stored value.
  bool lfoStepped[2] = {false, false};
  bool envelopeStepped[2] = {false, false};
  bool notFinished = false;
  for (int32_t k = 0; k < ModulationSlotCount; ++k) {
    ModulationSlot& slot = m.slots[k];
    slot.source = roundProduct(p[68 + 3 * k], 9.0);
    slot.destination = roundProduct(p[70 + 3 * k], 25.0);
    // The square makes the amount symmetrical around 0.5: 0.55 and 0.45 both give 1, 0.5 gives 0
    // and 1 gives 100.
    float a = 20.0f * (p[69 + 3 * k] - 0.5f);
    slot.amount = a * a;
    slot.value = 1.0f;
    switch (slot.source) {
      case 1:
      case 2: {
        int32_t i = slot.source - 1;
        Lfo& lfo = i == 0 ? m.lfo1 : m.lfo2;
        float& value = i == 0 ? m.lfo1Value : m.lfo2Value;
        const float* lp = p + 60 + 4 * i;
        if (!lfoStepped[i]) {
          // The rate is squared and scaled to the block. At rate 1, 44100 Hz and 441 frames the
          // phase moves 0.5 per block, or 50 per second, which is 25 cycles of the sine.
          lfo.increment = float(double(lp[0]) * lp[0] / double(sampleRate) * count * 50.0);
          value = stepLfo(lfo, lp[1], lp[2]);
          lfoStepped[i] = true;
        }
        slot.value = value * slot.amount;
        break;
      }
      case 3:
      case 4: {
        int32_t i = slot.source - 3;
        Envelope& envelope = i == 0 ? m.envelope1 : m.envelope2;
        float& value = i == 0 ? m.env1Value : m.env2Value;
        const float* ep = p + 50 + 5 * i;
        if (!envelopeStepped[i]) {
          bool wasRunning = envelope.stage != 4;
          // The decay's modulation is read while the slots are still being filled: slots before
          // this one already hold this block's values, later ones still those of the previous
          // block.
          stepEnvelope(envelope, count, ep[0], ep[1] * mod(voice, 24 + i), ep[2], ep[3], ep[4], sampleRate);
          value = envelope.level;
          notFinished = wasRunning;
          envelopeStepped[i] = true;
        }
        slot.value = value * slot.amount;
        break;
      }
      default:
        break;
    }
  }
  return notFinished;
}

// Returns true when the voice's block holds noise or a filter tail that must be kept. The low-pass
// sits at p[36] + p[37] and the high-pass at p[36] - p[37], so p[37] widens the band around p[36];
// from 0.99 upwards the filters are left out.
bool Instrument::renderNoise(Voice& voice, int32_t count, float velocityFactor) {
  NoiseState& noise = voice.noise;
  const float* p = params;
  noise.filtered = p[37] < 0.99f;
  if (noise.filtered) {
    noise.lowPass.setLowPass(p[36] + p[37], 0.05f, sampleRate);
    noise.highPass.setHighPass(p[36] - p[37], 0.05f, sampleRate);
  }
  float level = mod(voice, 15) * p[35] * velocityFactor;
  // Silence through filters at rest stays silence: the common patch without
  // noise skips both.
  bool silentInput = !(level > 0.01f) && noise.lowPass.isQuiet() && noise.highPass.isQuiet();
  // When the noise is silent the block is left untouched, with old samples in it. The false result
  // tells beginRender to clear it or to report it to the pool as empty.
  if (!silentInput) {
    std::memset(voiceLeft, 0, sizeof(float) * size_t(count));
    std::memset(voiceRight, 0, sizeof(float) * size_t(count));
  }
  if (level > 0.01f) {
    const float* table = noiseTable();
    // The masks wrap the read positions at 65536, so the noise table must hold at least that many
    // values. noteOn starts both channels at separate places within the first 32768.
    int32_t l = noise.position[0] & 0xFFFF, r = noise.position[1] & 0xFFFF;
    float* outL = voiceLeft;
    float* outR = voiceRight;
    for (int32_t i = 0; i < count; ++i) {
      outL[i] += level * table[l];
      outR[i] += level * table[r];
      l = (l + 1) & 0xFFFF;
      r = (r + 1) & 0xFFFF;
    }
    noise.position[0] = l;
    noise.position[1] = r;
  }
  if (noise.filtered && !silentInput) {
    noise.lowPass.run(voiceLeft, voiceRight, count);
    noise.highPass.run(voiceLeft, voiceRight, count);
    // True even when the level is too low to add noise, because the filters may still be ringing
    // from earlier blocks.
    return true;
  }
  return level > 0.01f;
}

// Plans a straight gain ramp over the block, from the gain the last block ended with to the new
// target. From 0 to 0.5 in 256 frames the step is about 0.00195. The target is stored at once, so
// the next block continues from there. The result is false when the state starts near silence and
// does not rise, and callers then skip it.
bool Instrument::startOscillator(OscillatorCall& call, float targetLeft, float targetRight, int32_t count) {
  OscillatorState& state = *call.state;
  call.step[0] = (targetLeft - state.gain[0]) / float(count);
  call.step[1] = (targetRight - state.gain[1]) / float(count);
  call.start[0] = state.gain[0];
  call.start[1] = state.gain[1];
  state.gain[0] = targetLeft;
  state.gain[1] = targetRight;
  return !(call.start[0] < 0.001f && call.start[1] < 0.001f && !(call.step[0] >= 0.00001f) &&
           !(call.step[1] >= 0.00001f));
}

void Instrument::renderOscillator(const OscillatorCall& call, float drive, float offset, int32_t count) {
  // Both channels advance together: two independent chains per frame.
  OscillatorState& state = *call.state;
  const WaveShape& s = shape;
  const int32_t lastPoint = s.pointCount - 1;
  float* outL = voiceLeft;
  float* outR = voiceRight;
  float gainL = call.start[0], gainR = call.start[1];
  const float stepL = call.step[0], stepR = call.step[1];
  float phaseL = state.phase[0], phaseR = state.phase[1];
  const float incL = state.increment[0], incR = state.increment[1];
  // The saved segment may come from a block whose shape had more points, so it is limited to the
  // present ones before it is used as an index.
  int32_t segL = clampInt(state.segment[0], 1, lastPoint), segR = clampInt(state.segment[1], 1, lastPoint);
  for (int32_t i = 0; i < count; ++i) {
    while (segL < lastPoint && s.points[segL].x < phaseL) ++segL;
    while (segR < lastPoint && s.points[segR].x < phaseR) ++segR;
    float dL = phaseL - s.curveStartX[segL];
    float dR = phaseR - s.curveStartX[segR];
    float wL = ((s.curveCubic[segL] * dL + s.curveQuadratic[segL]) * dL + s.curveLinear[segL]) * dL + s.curveStartY[segL];
    float wR = ((s.curveCubic[segR] * dR + s.curveQuadratic[segR]) * dR + s.curveLinear[segR]) * dR + s.curveStartY[segR];
    float vL = (wL + offset) * drive;
    float vR = (wR + offset) * drive;
    // Only the upper side is clipped. The comparison also turns a NaN into 1, matching _mm_min_ps
    // with one as its second operand in runLanes.
    outL[i] += (vL < 1.0f ? vL : 1.0f) * gainL;
    outR[i] += (vR < 1.0f ? vR : 1.0f) * gainR;
    gainL += stepL;
    gainR += stepR;
    phaseL += incL;
    phaseR += incR;
    // After a wrap the phase lies near the start again, and as the segment search only moves
    // forwards it has to restart from segment 1.
    if (phaseL > 1.0f) {
      phaseL = wrapPhase(phaseL);
      segL = 1;
    }
    if (phaseR > 1.0f) {
      phaseR = wrapPhase(phaseR);
      segR = 1;
    }
  }
  state.phase[0] = phaseL;
  state.phase[1] = phaseR;
  state.segment[0] = segL;
  state.segment[1] = segR;
}

namespace {

// One channel of up to four oscillator states, one state per lane. Segment
// changes and wraps are rare and handled lane by lane; the lane values are
// the same float operations as the one-state loop, so both give equal sound.
struct LaneSet {
  alignas(16) float phase[4], increment[4], gain[4], step[4];
  alignas(16) float cubic[4], quadratic[4], linear[4], startY[4], startX[4], endX[4];
  int32_t segment[4];
  int32_t lanes;

  // Must follow every change of a lane's segment, since the vector loop reads these copies and not
  // the shape. The last segment gets an infinite end, so the comparison in runLanes does not ask
  // for a segment beyond it.
  void refresh(const WaveShape& s, int32_t lane) {
    int32_t seg = segment[lane];
    cubic[lane] = s.curveCubic[seg];
    quadratic[lane] = s.curveQuadratic[seg];
    linear[lane] = s.curveLinear[seg];
    startY[lane] = s.curveStartY[seg];
    startX[lane] = s.curveStartX[seg];
    endX[lane] = seg < s.pointCount - 1 ? s.points[seg].x : INFINITY;
  }
};

// The segment search of every lane whose phase passed its segment's end.
void advanceLanes(LaneSet& l, __m128& phase, const WaveShape& s, int mask) {
  // The search needs the phases as single values. They are only read here, so unlike in wrapLanes
  // the register does not have to be loaded again.
  _mm_store_ps(l.phase, phase);
  const int32_t lastPoint = s.pointCount - 1;
  for (int32_t lane = 0; lane < 4; ++lane) {
    if (!(mask & (1 << lane))) continue;
    while (l.segment[lane] < lastPoint && s.points[l.segment[lane]].x < l.phase[lane]) ++l.segment[lane];
    l.refresh(s, lane);
  }
}

void wrapLanes(LaneSet& l, __m128& phase, const WaveShape& s, int mask) {
  _mm_store_ps(l.phase, phase);
  for (int32_t lane = 0; lane < 4; ++lane) {
    if (!(mask & (1 << lane))) continue;
    l.phase[lane] = wrapPhase(l.phase[lane]);
    l.segment[lane] = 1;
    l.refresh(s, lane);
  }
  phase = _mm_load_ps(l.phase);
}

// Every frame of one channel's lanes. The curve of the current segments
// stays in registers and is reloaded only after a lane changed segment.
void runLanes(LaneSet& l, const WaveShape& s, float offset, float drive, float* out, int32_t count) {
  const __m128 one = _mm_set1_ps(1.0f), off = _mm_set1_ps(offset), drv = _mm_set1_ps(drive);
  __m128 phase = _mm_load_ps(l.phase), gain = _mm_load_ps(l.gain);
  const __m128 increment = _mm_load_ps(l.increment), step = _mm_load_ps(l.step);
  __m128 cubic = _mm_load_ps(l.cubic), quadratic = _mm_load_ps(l.quadratic), linear = _mm_load_ps(l.linear);
  __m128 startY = _mm_load_ps(l.startY), startX = _mm_load_ps(l.startX), endX = _mm_load_ps(l.endX);
  auto reload = [&] {
    cubic = _mm_load_ps(l.cubic);
    quadratic = _mm_load_ps(l.quadratic);
    linear = _mm_load_ps(l.linear);
    startY = _mm_load_ps(l.startY);
    startX = _mm_load_ps(l.startX);
    endX = _mm_load_ps(l.endX);
  };
  for (int32_t i = 0; i < count; ++i) {
    // Yields one bit per lane whose phase has passed its segment's end. The check comes before the
    // curve is evaluated, so it also handles a lane that a wrap in the previous frame put back on
    // segment 1.
    int advance = _mm_movemask_ps(_mm_cmplt_ps(endX, phase));
    if (__builtin_expect(advance != 0, 0)) {
      advanceLanes(l, phase, s, advance);
      reload();
    }
    __m128 d = _mm_sub_ps(phase, startX);
    __m128 w = _mm_add_ps(_mm_mul_ps(cubic, d), quadratic);
    w = _mm_add_ps(_mm_mul_ps(w, d), linear);
    w = _mm_add_ps(_mm_mul_ps(w, d), startY);
    __m128 value = _mm_min_ps(_mm_mul_ps(_mm_add_ps(w, off), drv), one);
    // Output is interleaved by lane: frame i, lane k lands at out[4 * i + k]. This is an aligned
    // store, so out must lie on a 16-byte boundary.
    _mm_store_ps(out + 4 * i, _mm_mul_ps(value, gain));
    gain = _mm_add_ps(gain, step);
    phase = _mm_add_ps(phase, increment);
    int wrap = _mm_movemask_ps(_mm_cmpgt_ps(phase, one));
    if (__builtin_expect(wrap != 0, 0)) {
      wrapLanes(l, phase, s, wrap);
      reload();
    }
  }
  _mm_store_ps(l.phase, phase);
}

}  // namespace

void Instrument::renderOscillatorBatch(const OscillatorCall* calls, int32_t n, float drive, float offset,
                                       int32_t count) {
  // Expects one to four calls. A single call is cheaper in the scalar loop, which adds straight
  // into the voice's block.
  if (n == 1) {
    renderOscillator(calls[0], drive, offset, count);
    return;
  }
  const WaveShape& s = shape;
  const int32_t lastPoint = s.pointCount - 1;
  LaneSet sets[2];
  for (int c = 0; c < 2; ++c) {
    LaneSet& l = sets[c];
    l.lanes = n;
    for (int32_t lane = 0; lane < 4; ++lane) {
      if (lane < n) {
        const OscillatorState& st = *calls[lane].state;
        l.phase[lane] = st.phase[c];
        l.increment[lane] = st.increment[c];
        l.gain[lane] = calls[lane].start[c];
        l.step[lane] = calls[lane].step[c];
        l.segment[lane] = clampInt(st.segment[c], 1, lastPoint);
      } else {
        // Unused lanes stand still at phase 0 in the last segment with zero gain, so they trigger
        // neither a segment search nor a wrap.
        l.phase[lane] = l.increment[lane] = l.gain[lane] = l.step[lane] = 0.0f;
        l.segment[lane] = lastPoint;
      }
      l.refresh(s, lane);
    }
  }
  // Four lanes for each of two channels make 8 floats per frame. The right channel starts 4 *
  // count floats in, a multiple of 16 bytes, so it is aligned whenever the left one is.
  if (batchScratch.size() < uint32_t(8 * count)) batchScratch.resize(uint32_t(8 * count));
  float* lanesOut[2] = {batchScratch.data, batchScratch.data + 4 * count};
  runLanes(sets[0], s, offset, drive, lanesOut[0], count);
  runLanes(sets[1], s, offset, drive, lanesOut[1], count);
  // The states' contributions are added in call order, as one state at a time would.
  float* outputs[2] = {voiceLeft, voiceRight};
  for (int c = 0; c < 2; ++c) {
    for (int32_t lane = 0; lane < n; ++lane) {
      calls[lane].state->phase[c] = sets[c].phase[lane];
      calls[lane].state->segment[c] = sets[c].segment[lane];
    }
    float* out = outputs[c];
    const float* in = lanesOut[c];
    int32_t i = 0;
    // Four frames at a time: transposed, lane k of frames i ... i + 3 is one
    // vector, added in lane order, so every frame sums exactly as above.
    for (; i + 4 <= count; i += 4) {
      __m128 r0 = _mm_load_ps(in + 4 * i), r1 = _mm_load_ps(in + 4 * i + 4);
      __m128 r2 = _mm_load_ps(in + 4 * i + 8), r3 = _mm_load_ps(in + 4 * i + 12);
      _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
      __m128 sum = _mm_add_ps(_mm_add_ps(_mm_loadu_ps(out + i), r0), r1);
      if (n > 2) sum = _mm_add_ps(sum, r2);
      if (n > 3) sum = _mm_add_ps(sum, r3);
      _mm_storeu_ps(out + i, sum);
    }
    for (; i < count; ++i) {
      float sum = out[i];
      for (int32_t lane = 0; lane < n; ++lane) sum += in[4 * i + lane];
      out[i] = sum;
    }
  }
}

// Works out what is common to all oscillator states of the voice. It returns false when the voice
// is too quiet to play, before the costlier shape work; the bank is then only partly filled and
// must not be used.
bool Instrument::setUpBank(Voice& voice, float frequency, float velocityFactor, Bank& b) {
  const float* p = params;
  if (!(p[14] * velocityFactor > 0.01f)) return false;
  b.level = p[14] * velocityFactor * mod(voice, 9);
  if (!(b.level > 0.01f)) return false;

  float detuneBase = mod(voice, 12) * p[17];
  // Frequencies here are in cycles per frame. Full detune without modulation is 0.0002, about 8.8
  // Hz at 44100 Hz, raised on the left and lowered on the right.
  b.detune = detuneBase * detuneBase * detuneBase * 0.0002f;
  b.drive = 1.0f + 32.0f * mod(voice, 14) * p[23];
  float fixedBase = mod(voice, 10) * p[15];
  float fixed = fixedBase * fixedBase * 0.01f;
  float spreadBase = mod(voice, 13) * p[20];
  b.spread = spreadBase * spreadBase * spreadBase * spreadBase * 0.0001f;
  b.offset = (p[25] - 0.5f) * 2.0f;
  float pan = mod(voice, 11) * p[16];

  float f = frequency * OctaveFactors[clampInt(roundProduct(p[24], 8.0), 0, 8)];
  b.fL = f + b.detune, b.fR = f - b.detune;
  // A fixed frequency replaces both the note and the detune. At parameter 15 = 1, unmodulated, it
  // is 0.01 cycles per frame, or 441 Hz at 44100 Hz.
  if (p[15] >= 0.00001f) b.fL = b.fR = fixed;

  float breakpointModulation[8];
  for (int32_t d = 1; d <= 8; ++d) breakpointModulation[d - 1] = mod(voice, d);
  // The shape belongs to the instrument while the modulation belongs to the voice, so each voice
  // overwrites it. The unpooled path therefore has to finish a voice's oscillators before the next
  // voice is set up.
  rebuildShape(shape, p, breakpointModulation);

  b.gL = 1.0f, b.gR = 1.0f;
  // At 0.5 both sides have full gain, and moving away lowers only the opposite side: 0.25 gives a
  // right gain of 0.5, and 1 silences the left.
  if (pan < 0.5f) {
    b.gR = 2.0f * pan;
  } else if (pan > 0.5f) {
    b.gL = 2.0f * (1.0f - pan);
  }
  b.layers = clampInt(roundProduct(p[21], 5.0) + 1, 1, OscillatorStateCount);
  b.unisons = clampInt(roundProduct(p[19], 15.0) + 1, 1, OscillatorStateCount);
  return true;
}

// Calls `each` for every oscillator state the bank plays, layer by layer, with its increments and
// target gains. State indices are layer + 3 * unison, so three layers fit side by side; layer 3 of
// unison 0 is index 3, the same state as layer 0 of unison 1. Callers have to handle such repeats.
template <class Each>
void Instrument::forEachState(Voice& voice, Bank& b, Each each) {
  float level = b.level, fL = b.fL, fR = b.fR;
  for (int32_t layer = 0; layer < b.layers; ++layer) {
    for (int32_t u = 0; u < b.unisons; ++u) {
      int32_t index = layer + 3 * u;
      // Only 30 states exist; combinations past them are not played.
      if (index >= OscillatorStateCount) break;
      each(voice.oscillators[index], fL + float(u) * b.spread, fR - float(u) * b.spread, b.gL * level, b.gR * level);
    }
    // Each further layer is about an octave higher at half the level, so three layers play at 1,
    // 0.5 and 0.25 of the bank's level. The detune also bends the octave slightly, in opposite
    // directions for the two channels.
    level *= 0.5f;
    fL *= 2.0f - b.detune;
    fR *= 2.0f + b.detune;
  }
}

void Instrument::renderOscillators(Voice& voice, int32_t count, float frequency, float velocityFactor) {
  Bank bank;
  if (!setUpBank(voice, frequency, velocityFactor, bank)) return;
  OscillatorCall calls[4];
  int32_t pending = 0;
  forEachState(voice, bank, [&](OscillatorState& state, float incrementL, float incrementR, float targetL,
                                float targetR) {
    // A state used twice (more than three layers) must finish its first
    // run before the second starts.
    for (int32_t j = 0; j < pending; ++j) {
      if (calls[j].state == &state) {
        renderOscillatorBatch(calls, pending, bank.drive, bank.offset, count);
        pending = 0;
        break;
      }
    }
    // These must be written after the check above: a waiting call reads its increments from the
    // state when the batch runs, so writing earlier would change the pitch of the first run.
    state.increment[0] = incrementL;
    state.increment[1] = incrementR;
    calls[pending].state = &state;
    if (!startOscillator(calls[pending], targetL, targetR, count)) return;
    // The batch width may not exceed 4, the size of the calls array. A state that was skipped
    // leaves its slot to be reused by the next one.
    if (++pending == batchWidth()) {
      renderOscillatorBatch(calls, pending, bank.drive, bank.offset, count);
      pending = 0;
    }
  });
  if (pending != 0) renderOscillatorBatch(calls, pending, bank.drive, bank.offset, count);
}

namespace {

// One filter kind over up to four voices at once: lanes (left, right) of two
// voices per vector, two vectors in flight. Each lane runs the same float
// operations as VoiceFilter::run, so the samples are the same.
struct FilterLanes {
  alignas(16) float c[5][8];      // per lane: k, p, r (ladder) or b0, b1, b2, a1, a2 (biquad)
  alignas(16) float state[5][8];  // ladder: u, s1 ... s4; biquad: x1, x2, y1, y2
  float* buffers[8];
};

void runLadderLanes(FilterLanes& f, int32_t count) {
  __m128 k[2], p[2], r[2], u[2], s1[2], s2[2], s3[2], s4[2];
  for (int v = 0; v < 2; ++v) {
    k[v] = _mm_load_ps(f.c[0] + 4 * v);
    p[v] = _mm_load_ps(f.c[1] + 4 * v);
    r[v] = _mm_load_ps(f.c[2] + 4 * v);
    u[v] = _mm_load_ps(f.state[0] + 4 * v);
    s1[v] = _mm_load_ps(f.state[1] + 4 * v);
    s2[v] = _mm_load_ps(f.state[2] + 4 * v);
    s3[v] = _mm_load_ps(f.state[3] + 4 * v);
    s4[v] = _mm_load_ps(f.state[4] + 4 * v);
  }
  const __m128 sixth = _mm_set1_ps(6.0f);
  alignas(16) float out[8];
  for (int32_t i = 0; i < count; ++i) {
    for (int v = 0; v < 2; ++v) {
      float* const* b = f.buffers + 4 * v;
      __m128 x = _mm_setr_ps(b[0][i], b[1][i], b[2][i], b[3][i]);
      __m128 in = _mm_sub_ps(x, _mm_mul_ps(r[v], s4[v]));
      __m128 n1 = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(p[v], in), _mm_mul_ps(p[v], u[v])), _mm_mul_ps(k[v], s1[v]));
      __m128 n2 = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(p[v], n1), _mm_mul_ps(p[v], s1[v])), _mm_mul_ps(k[v], s2[v]));
      __m128 n3 = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(p[v], n2), _mm_mul_ps(p[v], s2[v])), _mm_mul_ps(k[v], s3[v]));
      __m128 n4 = ladderBound(
          _mm_sub_ps(_mm_add_ps(_mm_mul_ps(p[v], n3), _mm_mul_ps(p[v], s3[v])), _mm_mul_ps(k[v], s4[v])));
      // The operations are grouped as in the scalar filter, including the division by 6.
      // Multiplying by a sixth instead would round differently and the two paths would no longer
      // agree.
      _mm_store_ps(out + 4 * v, _mm_sub_ps(n4, _mm_div_ps(_mm_mul_ps(_mm_mul_ps(n4, n4), n4), sixth)));
      u[v] = ladderBound(in);
      s1[v] = ladderBound(n1);
      s2[v] = ladderBound(n2);
      s3[v] = ladderBound(n3);
      s4[v] = n4;
    }
    // The samples are written back only after both vectors have been computed, since input and
    // output share the same buffers.
    for (int lane = 0; lane < 8; ++lane) f.buffers[lane][i] = out[lane];
  }
  for (int v = 0; v < 2; ++v) {
    _mm_store_ps(f.state[0] + 4 * v, u[v]);
    _mm_store_ps(f.state[1] + 4 * v, s1[v]);
    _mm_store_ps(f.state[2] + 4 * v, s2[v]);
    _mm_store_ps(f.state[3] + 4 * v, s3[v]);
    _mm_store_ps(f.state[4] + 4 * v, s4[v]);
  }
}

void runBiquadLanes(FilterLanes& f, int32_t count) {
  __m128 b0[2], b1[2], b2[2], a1[2], a2[2], xa[2], xb[2], ya[2], yb[2];
  for (int v = 0; v < 2; ++v) {
    b0[v] = _mm_load_ps(f.c[0] + 4 * v);
    b1[v] = _mm_load_ps(f.c[1] + 4 * v);
    b2[v] = _mm_load_ps(f.c[2] + 4 * v);
    a1[v] = _mm_load_ps(f.c[3] + 4 * v);
    a2[v] = _mm_load_ps(f.c[4] + 4 * v);
    xa[v] = _mm_load_ps(f.state[0] + 4 * v);
    xb[v] = _mm_load_ps(f.state[1] + 4 * v);
    ya[v] = _mm_load_ps(f.state[2] + 4 * v);
    yb[v] = _mm_load_ps(f.state[3] + 4 * v);
  }
  alignas(16) float out[8];
  for (int32_t i = 0; i < count; ++i) {
    for (int v = 0; v < 2; ++v) {
      float* const* b = f.buffers + 4 * v;
      __m128 in = _mm_setr_ps(b[0][i], b[1][i], b[2][i], b[3][i]);
      __m128 y = _mm_add_ps(_mm_mul_ps(b0[v], in), _mm_mul_ps(b1[v], xa[v]));
      y = _mm_add_ps(y, _mm_mul_ps(b2[v], xb[v]));
      y = _mm_sub_ps(y, _mm_mul_ps(a1[v], ya[v]));
      y = _mm_sub_ps(y, _mm_mul_ps(a2[v], yb[v]));
      // The older values must be taken over before the newer ones are replaced, otherwise both
      // taps would hold the same sample.
      xb[v] = xa[v];
      xa[v] = in;
      yb[v] = ya[v];
      ya[v] = y;
      _mm_store_ps(out + 4 * v, y);
    }
    for (int lane = 0; lane < 8; ++lane) f.buffers[lane][i] = out[lane];
  }
  for (int v = 0; v < 2; ++v) {
    _mm_store_ps(f.state[0] + 4 * v, xa[v]);
    _mm_store_ps(f.state[1] + 4 * v, xb[v]);
    _mm_store_ps(f.state[2] + 4 * v, ya[v]);
    _mm_store_ps(f.state[3] + 4 * v, yb[v]);
  }
}

// Runs the filters of `n` voices (all of one kind) over their buffers.
void runFilters(VoiceFilter* const* filters, float* const (*buffers)[2], int32_t n, int32_t count, float* spare) {
  // Works in groups of four voices, and a voice left alone in its group uses the scalar filter.
  // Five voices thus make one vector run and one scalar run. The kind is read from the first
  // filter of each group, so mixing kinds in one call would load the wrong coefficients.
  for (int32_t g = 0; g < n; g += 4) {
    int32_t m = n - g < 4 ? n - g : 4;
    if (m == 1) {
      filters[g]->run(buffers[g][0], buffers[g][1], count);
      continue;
    }
    FilterLanes f{};
    bool ladder = filters[g]->kind == 1;
    for (int32_t j = 0; j < 4; ++j) {
      for (int c = 0; c < 2; ++c) {
        int lane = 2 * j + c;
        if (j >= m) {
          // Unused lanes filter a spare block with zero coefficients.
          f.buffers[lane] = spare;
          continue;
        }
        const VoiceFilter& vf = *filters[g + j];
        f.buffers[lane] = buffers[g + j][c];
        if (ladder) {
          f.c[0][lane] = vf.k;
          f.c[1][lane] = vf.p;
          f.c[2][lane] = vf.r;
          for (int q = 0; q < 5; ++q) f.state[q][lane] = vf.ladder[c][q];
        } else {
          f.c[0][lane] = vf.b0;
          f.c[1][lane] = vf.b1;
          f.c[2][lane] = vf.b2;
          f.c[3][lane] = vf.a1;
          f.c[4][lane] = vf.a2;
          f.state[0][lane] = vf.x1[c];
          f.state[1][lane] = vf.x2[c];
          f.state[2][lane] = vf.y1[c];
          f.state[3][lane] = vf.y2[c];
        }
      }
    }
    if (ladder)
      runLadderLanes(f, count);
    else
      runBiquadLanes(f, count);
    // Only the first m voices get their history back; the remaining lanes have no filter behind
    // them.
    for (int32_t j = 0; j < m; ++j) {
      VoiceFilter& vf = *filters[g + j];
      for (int c = 0; c < 2; ++c) {
        int lane = 2 * j + c;
        if (ladder) {
          for (int q = 0; q < 5; ++q) vf.ladder[c][q] = f.state[q][lane];
        } else {
          vf.x1[c] = f.state[0][lane];
          vf.x2[c] = f.state[1][lane];
          vf.y1[c] = f.state[2][lane];
          vf.y2[c] = f.state[3][lane];
        }
      }
    }
  }
}

}  // namespace

bool scrubNonFinite(float* l, float* r, int32_t count) {
  // x - x is +0 (all bits clear) for every finite x and NaN otherwise: one
  // sweep the compiler vectorises finds whether the block needs mending.
  uint32_t probe = 0;
  for (int32_t i = 0; i < count; ++i) {
    // This relies on IEEE arithmetic. Under options such as -ffast-math a compiler may fold x - x
    // to zero, and the sweep would then find nothing.
    float a = l[i] - l[i], b = r[i] - r[i];
    uint32_t ua, ub;
    std::memcpy(&ua, &a, sizeof(ua));
    std::memcpy(&ub, &b, sizeof(ub));
    probe |= ua | ub;
  }
  if (probe == 0) return false;
  for (int32_t i = 0; i < count; ++i) {
    if (!std::isfinite(l[i])) l[i] = 0.0f;
    if (!std::isfinite(r[i])) r[i] = 0.0f;
  }
  return true;
}

namespace {

void clearVoiceFilters(Voice& voice) {
  voice.filterA.clearHistory();
  voice.filterB.clearHistory();
  voice.noise.lowPass.clearHistory();
  voice.noise.highPass.clearHistory();
}

}  // namespace

// Mends the block and also clears all four filters of the voice. A NaN or infinity left in a
// recursive filter's history would spoil the following blocks as well.
bool Instrument::scrubVoice(Voice& voice, float* l, float* r, int32_t count) {
  if (!scrubNonFinite(l, r, count)) return false;
  clearVoiceFilters(voice);
  return true;
}

Instrument::~Instrument() { delete ownPool; }

bool Instrument::isSilent() const {
  for (const Voice& v : voices)
    if (v.gate || v.sounding) return false;
  return true;
}

// Values are written in a fixed order that restoreState must repeat exactly. Voices and shape go
// out as plain bytes, which the assertion guards: a member that is not trivially copyable would
// stop the build. The work buffers are not saved, as each block prepares them anew.
void Instrument::saveState(StateWriter& out) const {
  static_assert(std::is_trivially_copyable_v<Voice> && std::is_trivially_copyable_v<WaveShape>);
  out.value(params);
  out.value(sampleRate);
  out.value(inverseSampleRate);
  out.value(lastLfo1Phase);
  out.value(lastLfo2Phase);
  out.value(shape);
  out.value(voices);
}

bool Instrument::restoreState(StateReader& in) {
  // Reading stops at the first value that fails. Fields before it have then already been read in,
  // so after a false result the instrument holds a mixture of old and new state.
  return in.value(params) && in.value(sampleRate) && in.value(inverseSampleRate) && in.value(lastLfo1Phase) &&
         in.value(lastLfo2Phase) && in.value(shape) && in.value(voices);
}

// Prepares each sounding voice and fills the list of active voices that endRender walks, so both
// calls need the same pool and count. In pooled mode it only loads lanes; otherwise each voice's
// block is finished here, filters included.
void Instrument::beginRender(lanes::VoicePool& pool, int32_t count) {
  activeCount = 0;
  if (count <= 0) return;
  enableFlushToZero();
  if (count != scratchLength) {
    // One block per voice and channel, and a spare for unused filter lanes.
    scratch.resize(uint32_t((2 * VoiceCount + 1) * count));
    scratchLength = count;
  }
  // A state played twice in a block (more than three layers over unison)
  // must end its first run before the second starts: such patches render
  // state by state.
  int32_t layers = clampInt(roundProduct(params[21], 5.0) + 1, 1, OscillatorStateCount);
  int32_t unisons = clampInt(roundProduct(params[19], 15.0) + 1, 1, OscillatorStateCount);
  pooled = engine == Engine::Wide && lanes::available() && !(layers > 3 && unisons > 1);
  plannedCalls.clear();
  const bool filterA = params[38] > 0.5f, filterB = params[41] > 0.5f;
  const float* notes = noteTable();
  for (int32_t v = 0; v < VoiceCount; ++v) {
    Voice& voice = voices[v];
    if (!voice.gate && !voice.sounding) continue;
    voice.age += 1;
    // Has to come first, because everything below reads its modulation through mod(). A voice
    // whose gate is closed and whose step returns false is still rendered in this block and
    // skipped from the next one on.
    voice.sounding = controlStep(voice, count);
    lastLfo1Phase = voice.modulation.lfo1.phase;
    lastLfo2Phase = voice.modulation.lfo2.phase;
    voiceLeft = scratch.data + size_t(2 * v) * size_t(count);
    voiceRight = voiceLeft + count;
    float velocityFactor = float(voice.velocity) / 128.0f;
    // A pooled voice's block is written whole by the pool; it starts from
    // silence here only when something is added into it first.
    bool noisy = renderNoise(voice, count, velocityFactor);
    if (!noisy && !pooled) {
      std::memset(voiceLeft, 0, sizeof(float) * size_t(count));
      std::memset(voiceRight, 0, sizeof(float) * size_t(count));
    }
    float p26 = params[26];
    // The result is in cycles per frame: note 69 at 44100 Hz gives about 0.00998. Random pitch
    // shifts it by up to 8 Hz at parameter 26 = 1 for a randomPitch of 1. The mask keeps the index
    // inside the 128 entries.
    float frequency = (notes[voice.note & 127] + p26 * p26 * p26 * voice.randomPitch * 8.0f) / float(sampleRate);
    ActiveVoice& a = active[activeCount++];
    a.index = v;
    // The voice's calls are kept as a range of indices, because plannedCalls may move in memory as
    // later voices append to it.
    a.callBegin = a.callEnd = plannedCalls.size();
    if (!pooled) {
      renderOscillators(voice, count, frequency, velocityFactor);
      continue;
    }
    // The states the voice plays are noted here and run in the pool's pass.
    Bank bank;
    bool playing = setUpBank(voice, frequency, velocityFactor, bank);
    if (playing) {
      forEachState(voice, bank, [&](OscillatorState& state, float incrementL, float incrementR, float targetL,
                                    float targetR) {
        state.increment[0] = incrementL;
        state.increment[1] = incrementR;
        OscillatorCall call{&state, {}, {}};
        if (!startOscillator(call, targetL, targetR, count)) return;
        plannedCalls.append(PlannedCall{&state, {incrementL, incrementR}, {call.start[0], call.start[1]},
                                        {call.step[0], call.step[1]}});
      });
      a.callEnd = plannedCalls.size();
    }
    // A voice takes two neighbouring lanes, left at a.lane and right at a.lane + 1. Without
    // oscillator calls no shape is handed over.
    a.group = pool.place(a.callEnd > a.callBegin ? &shape : nullptr, voiceLeft, voiceRight, noisy, &a.lane);
    lanes::Group& g = pool.group(a.group);
    const int32_t lastPoint = shape.pointCount - 1;
    for (int c = 0; c < 2; ++c) {
      const int32_t lane = a.lane + c;
      for (uint32_t r = 0; r < a.callEnd - a.callBegin; ++r) {
        const PlannedCall& call = plannedCalls[a.callBegin + r];
        lanes::RankLanes& rank = g.ranks[r];
        rank.phase[lane] = call.state->phase[c];
        rank.increment[lane] = call.increment[c];
        rank.gain[lane] = call.start[c];
        rank.step[lane] = call.step[c];
        rank.segment[lane] = clampInt(call.state->segment[c], 1, lastPoint);
        rank.active |= 1u << lane;
        // Written as a negated comparison so that a NaN increment sets the flag too, along with
        // increments of half a cycle or more.
        if (!(std::fabs(call.increment[c]) < 0.5f)) g.farIncrements = true;
      }
      if (playing) {
        g.drive[lane] = bank.drive;
        g.offset[lane] = bank.offset;
      }
    }
    // The voices in a group may play different numbers of states, so the group keeps the largest.
    if (int32_t(a.callEnd - a.callBegin) > g.rankCount) g.rankCount = int32_t(a.callEnd - a.callBegin);
    if (filterA) {
      voice.filterA.setLowPass(params[39] * mod(voice, 16), params[40] * mod(voice, 17), sampleRate);
      const VoiceFilter& f = voice.filterA;
      for (int c = 0; c < 2; ++c) {
        const int32_t lane = a.lane + c;
        // The lanes work on copies of the coefficients and history. The bit set in the mask tells
        // endRender which histories to copy back into the voice.
        g.k[lane] = f.k, g.p[lane] = f.p, g.r[lane] = f.r;
        for (int q = 0; q < 5; ++q) g.ladder[q][lane] = f.ladder[c][q];
        g.ladderLanes |= 1u << lane;
      }
    }
    if (filterB) {
      voice.filterB.setHighPass(params[42] * mod(voice, 18), params[43] * mod(voice, 19), sampleRate);
      const VoiceFilter& f = voice.filterB;
      for (int c = 0; c < 2; ++c) {
        const int32_t lane = a.lane + c;
        g.b0[lane] = f.b0, g.b1[lane] = f.b1, g.b2[lane] = f.b2, g.a1[lane] = f.a1, g.a2[lane] = f.a2;
        g.biquad[0][lane] = f.x1[c], g.biquad[1][lane] = f.x2[c];
        g.biquad[2][lane] = f.y1[c], g.biquad[3][lane] = f.y2[c];
        g.biquadLanes |= 1u << lane;
      }
    }
  }
  if (pooled) return;

  float* blocks[VoiceCount][2];
  for (int32_t j = 0; j < activeCount; ++j) {
    Voice& voice = voices[active[j].index];
    blocks[j][0] = scratch.data + size_t(2 * active[j].index) * size_t(count);
    blocks[j][1] = blocks[j][0] + count;
    // Comes before the filters so that a NaN or infinity from the oscillators or the noise does
    // not enter their histories.
    scrubVoice(voice, blocks[j][0], blocks[j][1], count);
  }
  // The filters of all sounding voices run together; each voice's block is
  // filtered exactly as on its own.
  float* spare = scratch.data + size_t(2 * VoiceCount) * size_t(count);
  VoiceFilter* filters[VoiceCount];
  if (filterA) {
    for (int32_t j = 0; j < activeCount; ++j) {
      Voice& voice = voices[active[j].index];
      voice.filterA.setLowPass(params[39] * mod(voice, 16), params[40] * mod(voice, 17), sampleRate);
      filters[j] = &voice.filterA;
    }
    runFilters(filters, blocks, activeCount, count, spare);
  }
  // Runs on the blocks the low-pass has already processed, so with both switched on the two
  // filters are in series.
  if (filterB) {
    for (int32_t j = 0; j < activeCount; ++j) {
      Voice& voice = voices[active[j].index];
      voice.filterB.setHighPass(params[42] * mod(voice, 18), params[43] * mod(voice, 19), sampleRate);
      filters[j] = &voice.filterB;
    }
    runFilters(filters, blocks, activeCount, count, spare);
  }
}

// Takes over the pool's results if it was used, then adds each active voice to left and right. It
// must follow beginRender, and in pooled mode the pool's run, before the voices change again,
// since the planned calls point into them.
void Instrument::endRender(lanes::VoicePool& pool, float* left, float* right, int32_t count) {
  if (count <= 0) return;
  for (int32_t j = 0; j < activeCount; ++j) {
    const ActiveVoice& a = active[j];
    Voice& voice = voices[a.index];
    float* out[2] = {scratch.data + size_t(2 * a.index) * size_t(count), nullptr};
    out[1] = out[0] + count;
    if (pooled) {
      const lanes::Group& g = pool.group(a.group);
      for (int c = 0; c < 2; ++c) {
        const int32_t lane = a.lane + c;
        for (uint32_t r = 0; r < a.callEnd - a.callBegin; ++r) {
          OscillatorState& state = *plannedCalls[a.callBegin + r].state;
          // Gains need no copying back, because startOscillator has already stored the ramp's end
          // value.
          state.phase[c] = g.ranks[r].phase[lane];
          state.segment[c] = g.ranks[r].segment[lane];
        }
        if (g.ladderLanes & (1u << lane))
          for (int q = 0; q < 5; ++q) voice.filterA.ladder[c][q] = g.ladder[q][lane];
        if (g.biquadLanes & (1u << lane)) {
          VoiceFilter& f = voice.filterB;
          f.x1[c] = g.biquad[0][lane], f.x2[c] = g.biquad[1][lane];
          f.y1[c] = g.biquad[2][lane], f.y2[c] = g.biquad[3][lane];
        }
      }
      // The mask 3 << lane covers the voice's left and right lanes. The histories just copied back
      // are cleared if either lane was flagged, so the next block starts without the bad values.
      if (g.nonFinite & (3u << a.lane)) clearVoiceFilters(voice);
    }
    // The lanes' filters report what they let out; without filters the
    // scrubbed input is all a lane holds.
    const bool clean = pooled && (pool.group(a.group).outputNonFinite & (3u << a.lane)) == 0;
    // In unpooled mode `clean` is false for every voice, so the filtered blocks are always checked
    // here.
    if (!clean) scrubVoice(voice, out[0], out[1], count);
    mixAdd(left, right, out[0], out[1], count, params[98]);
  }
}

// Renders this instrument alone with a pool of its own, created on first use and deleted by the
// destructor. The output is added to left and right, so the caller has to clear them if it wants
// only this instrument.
float Instrument::render(float* left, float* right, int32_t count) {
  if (ownPool == nullptr) ownPool = new lanes::VoicePool();
  ownPool->begin(count);
  beginRender(*ownPool, count);
  if (pooled) ownPool->run();
  endRender(*ownPool, left, right, count);
  return 0.0f;
}

}  // namespace valcor
