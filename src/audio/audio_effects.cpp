/*
 * Runs blocks of stereo float samples through trees of audio effects and holds the operators that
 * build those trees. An evaluation copies the nodes of the input operators and adds the operator's
 * own unit. setTreeSampleRate then has the units derive tables, delay lines and coefficients from
 * their parameters, and processTree works from the leaves up to the root. Nodes own their children
 * but only refer to units, which belong to operators. Reference counts and a shared list of
 * retired units keep a dropped unit alive until the last tree that retained it lets go.
 */
#include "audio/audio_effects.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "audio/state_bytes.h"
#include "audio/synthesizer.h"
#include "base/scalar.h"
#include "ops/budget.h"
#include "ops/catalogue_audio.h"
#include "ops/registry.h"
#include "runtime/runtime.h"

namespace valcor {

namespace {

// Units their operators dropped while a synthesizer tree still used them.
Array<AudioEffectUnit*>& retiredUnits() {
  static Array<AudioEffectUnit*> units;
  return units;
}

// An all-zero exponent field means zero or a subnormal, so anything smaller than about 1.18e-38
// becomes 0: 1e-39 gives 0, 1e-37 is kept. Infinity and NaN have a full exponent field and pass
// unchanged, so this does not replace scrubBlock.
float flushTiny(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof(bits));
  return (bits & 0x7F800000u) == 0 ? 0.0f : v;
}

// Samples that are not finite become 0; true when there were any. A unit
// that made one starts its history afresh, so that one bad sample does not
// silence or poison the rest of the song.
bool scrubBlock(StereoBuffer b, int32_t count) { return scrubNonFinite(b.left, b.right, count); }

// A short or null list is allowed. Callers that pass their current field as fallback keep it: a
// DelayUnit given one value changes the first delay and leaves the second delay and the feedback
// as they were.
float parameterOrDefault(const float* values, int32_t count, int32_t i, float fallback) {
  return values != nullptr && i < count ? values[i] : fallback;
}

}  // namespace

// ---- Nodes ------------------------------------------------------------------

AudioNode::~AudioNode() {
  // Deletes the whole subtree through clear and then the node's own scratch. The units are left
  // alone because the node does not own them.
  clear();
  release(scratchLeft);
  release(scratchRight);
  --liveNodes;
}

// Counts one for the node and one for each unit entry, recursively: a mixer over two leaves with
// one unit each gives 1 + 2 + 2 = 5. A unit that is listed twice counts twice, since this measures
// list entries and not distinct units.
uint64_t treeEntries(const AudioNode& node) {
  uint64_t entries = 1 + uint64_t(node.units.size());
  for (const AudioNode* child : node.children) entries += treeEntries(*child);
  return entries;
}

// Children are deleted, units are only forgotten. The source and the scratch buffers stay, so an
// emptied node with an old source still acts as a leaf for that instrument until the source is set
// again.
void AudioNode::clear() {
  for (AudioNode* child : children) delete child;
  children.clear();
  units.clear();
}

// The caller owns the returned nodes, but the units in them are the same objects as in the given
// tree, with the same history. Scratch buffers are not copied; a copied node with children
// allocates its own at its first block.
AudioNode* structuralCopy(const AudioNode& node) {
  AudioNode* copy = new AudioNode();
  for (const AudioNode* child : node.children) copy->children.append(structuralCopy(*child));
  for (AudioEffectUnit* unit : node.units) copy->units.append(unit);
  copy->source = node.source;
  return copy;
}

// Must run after a parameter change and before the next block: the delay, reverb, shaper and
// filter units turn their parameters into working values only in setSampleRate.
void setTreeSampleRate(AudioNode& node, int32_t rate) {
  for (AudioNode* child : node.children) setTreeSampleRate(*child, rate);
  for (AudioEffectUnit* unit : node.units) unit->setSampleRate(rate);
}

void processTree(AudioNode& node, float* const (*instrumentBuffers)[2], StereoBuffer out, uint8_t* consumed,
                 int32_t count) {
  if (count <= 0) return;
  size_t bytes = sizeof(float) * size_t(count);
  if (!node.children.empty()) {
    // Scratch only ever grows, so blocks of equal or smaller size reuse it without allocating. The
    // old contents need not be carried over, because both buffers are zeroed below.
    if (node.scratchCapacity < count) {
      release(node.scratchLeft);
      release(node.scratchRight);
      node.scratchLeft = static_cast<float*>(allocate(bytes));
      node.scratchRight = static_cast<float*>(allocate(bytes));
      if (node.scratchLeft == nullptr || node.scratchRight == nullptr) outOfMemory(bytes);
      node.scratchCapacity = count;
    }
    std::memset(node.scratchLeft, 0, bytes);
    std::memset(node.scratchRight, 0, bytes);
    StereoBuffer scratch{node.scratchLeft, node.scratchRight};
    for (AudioNode* child : node.children) {
      processTree(*child, instrumentBuffers, scratch, consumed, count);
      for (int32_t k = 0; k < count; ++k) {
        out.left[k] += scratch.left[k];
        out.right[k] += scratch.right[k];
      }
    }
  } else {
    // A leaf always writes its buffer: one that names no instrument, or an
    // instrument without a block, gives silence rather than leaving the
    // previous sibling's sound to be summed again.
    int32_t s = node.source;
    const float* left = nullptr;
    const float* right = nullptr;
    if (s >= 0 && s < InstrumentSlotCount) {
      // The instrument is marked even when it has no block this time, so the mark means that a
      // leaf names it, not that sound was found.
      consumed[s] = 1;
      left = instrumentBuffers[s][0];
      right = instrumentBuffers[s][1];
    }
    if (left != nullptr && right != nullptr) {
      std::memcpy(out.left, left, bytes);
      std::memcpy(out.right, right, bytes);
    } else {
      std::memset(out.left, 0, bytes);
      std::memset(out.right, 0, bytes);
    }
  }
  // Units work in place on the finished buffer and in list order, so each one hears the result of
  // the one before it. This also runs on a silent leaf, which lets a delay or reverb tail ring
  // out.
  for (AudioEffectUnit* unit : node.units) unit->process(out, count);
}

// Adds one reference per list entry, so a unit that appears twice in the tree gets two.
// releaseTreeUnits has to be called on a tree with the same entries, or the counts no longer
// balance.
void retainTreeUnits(const AudioNode& node) {
  for (const AudioNode* child : node.children) retainTreeUnits(*child);
  for (AudioEffectUnit* unit : node.units) ++unit->treeReferences;
}

// A retired unit is deleted only when its count reaches zero, which cannot happen while an entry
// further up this tree still waits to be released. That is why the sweep may run at every level of
// the recursion.
void releaseTreeUnits(const AudioNode& node) {
  for (const AudioNode* child : node.children) releaseTreeUnits(*child);
  for (AudioEffectUnit* unit : node.units) --unit->treeReferences;
  Array<AudioEffectUnit*>& retired = retiredUnits();
  // Walking from the end keeps the index valid across removeAt: the entries still to be looked at
  // all lie below i.
  for (uint32_t i = retired.size(); i-- > 0;) {
    if (retired[i]->treeReferences <= 0) {
      delete retired[i];
      retired.removeAt(i);
    }
  }
}

// Deletes the unit at once if no retained tree refers to it, otherwise parks it for
// releaseTreeUnits. The indexOf test keeps a unit from entering the list twice, which would delete
// it twice. Callers here already hold an AudioLockScope, so the lock has to allow nesting on one
// thread.
void dropUnit(AudioEffectUnit* unit) {
  if (unit == nullptr) return;
  AudioLockScope lock;
  if (unit->treeReferences <= 0)
    delete unit;
  else if (retiredUnits().indexOf(unit) < 0)
    retiredUnits().append(unit);
}

// ---- Gain, shaper ---------------------------------------------------------

AudioEffectUnit* GainUnit::clone() const {
  GainUnit* u = new GainUnit();
  u->gain = gain;
  return u;
}

void GainUnit::setParameters(const float* values, int32_t count) { gain = parameterOrDefault(values, count, 0, gain); }

bool GainUnit::process(StereoBuffer b, int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    b.left[k] *= gain;
    b.right[k] *= gain;
  }
  // The result is ignored because a gain has no history that a bad sample could stay in.
  scrubBlock(b, count);
  return true;
}

AudioEffectUnit* ShaperUnit::clone() const {
  ShaperUnit* u = new ShaperUnit();
  u->amount = amount;
  return u;
}

void ShaperUnit::setParameters(const float* values, int32_t count) {
  amount = parameterOrDefault(values, count, 0, amount);
}

void ShaperUnit::releaseBuffers() {
  release(table);
  table = nullptr;
  hasTable = false;
}

// The rate plays no part; this call is used as the moment to bring the table up to date. Entry i
// holds (i / 32768) to the power 1 - amount, so with amount 0.5 entry 8192 is 0.25 to the power
// 0.5, or 0.5. The 32768 powers are computed again only when the exponent changed.
void ShaperUnit::setSampleRate(int32_t) {
  float e = 1.0f - amount;
  if (hasTable && e == tableExponent) return;
  if (table == nullptr) table = static_cast<float*>(allocate(sizeof(float) * 32768));
  // Without a table the unit passes the sound through.
  if (table == nullptr) return;
  for (int32_t i = 0; i < 32768; ++i) table[i] = valcor::pow(float(double(i) / 32768.0), e);
  tableExponent = e;
  hasTable = true;
}

bool ShaperUnit::process(StereoBuffer b, int32_t count) {
  if (!hasTable) setSampleRate(0);
  if (!hasTable) return true;
  float* channels[2] = {b.left, b.right};
  for (float* x : channels) {
    for (int32_t k = 0; k < count; ++k) {
      float v = x[k];
      // The table covers magnitudes only, so the sign is taken off here and multiplied back below.
      // Zero and NaN fail both comparisons and get sign 0, which makes their output 0.
      float s = v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f);
      float m = std::fabs(v);
      // NaN fails the comparison and clips like a full-scale sample.
      if (!(m < 1.0f)) m = 1.0f;
      // m is at most 1, so the index is at most 32767, the last entry. With amount 0.5 a sample of
      // -0.25 reads entry 8192 and comes out near -0.5.
      x[k] = table[roundToInt(m * 32767.0f)] * s;
    }
  }
  return true;
}

// ---- Delay ----------------------------------------------------------------

void DelayUnit::reset() {
  releaseBuffers();
  readIndex[0] = readIndex[1] = 0;
  writeIndex[0] = writeIndex[1] = 1;
}

void DelayUnit::releaseBuffers() {
  for (float*& b : buffers) {
    release(b);
    b = nullptr;
  }
  bufferLength = 0;
}

AudioEffectUnit* DelayUnit::clone() const {
  DelayUnit* u = new DelayUnit();
  u->delaySeconds[0] = delaySeconds[0];
  u->delaySeconds[1] = delaySeconds[1];
  u->feedback = feedback;
  return u;
}

void DelayUnit::setParameters(const float* values, int32_t count) {
  delaySeconds[0] = parameterOrDefault(values, count, 0, delaySeconds[0]);
  delaySeconds[1] = parameterOrDefault(values, count, 1, delaySeconds[1]);
  feedback = parameterOrDefault(values, count, 2, feedback);
}

// Each line holds one second of samples, so a delay is limited to the range 0 to rate: at 44100
// Hz, 0.25 s gives 11025 samples and 3 s gives 44100. The negated comparison also turns NaN into
// 0. The lines are made again only when the rate changes, so moving a delay time keeps the sound
// already in them.
void DelayUnit::setSampleRate(int32_t rate) {
  if (rate < 0) rate = 0;
  for (int c = 0; c < 2; ++c) {
    double samples = double(delaySeconds[c]) * rate;
    if (!(samples > 0.0)) samples = 0.0;
    if (samples > rate) samples = rate;
    delaySamples[c] = roundToInt(samples);
  }
  if (rate != bufferLength) makeLines(rate);
}

// Leaves the read and write indices alone, which restoreState relies on: it reads them before it
// calls this. A length of 0 leaves the unit without lines, and process then passes the sound
// through.
void DelayUnit::makeLines(int32_t length) {
  releaseBuffers();
  if (length <= 0) return;
  size_t bytes = sizeof(float) * size_t(length);
  for (float*& b : buffers) {
    b = static_cast<float*>(allocate(bytes));
    if (b == nullptr) outOfMemory(bytes);
    std::memset(b, 0, bytes);
  }
  bufferLength = length;
}

bool DelayUnit::process(StereoBuffer b, int32_t count) {
  if (bufferLength <= 0) return true;
  float* channels[2] = {b.left, b.right};
  for (int c = 0; c < 2; ++c) {
    float* x = channels[c];
    float* ring = buffers[c];
    int32_t d = delaySamples[c];
    int32_t w = writeIndex[c], r = readIndex[c];
    for (int32_t k = 0; k < count; ++k) {
      // Indices at or past the length (the delay got shorter) start over.
      if (w >= d) w = 0;
      if (r >= d) r = 0;
      // The feedback shrinks an old echo on every round, and without the flush it would linger as
      // subnormal numbers, which are slow to compute with. The flush also lets the line reach
      // exact zero, the only thing isQuiet accepts.
      ring[w] = flushTiny((ring[w] + x[k]) * feedback);
      float y = ring[r];
      if (++w >= d) w = 0;
      if (++r >= d) r = 0;
      x[k] += y;
    }
    writeIndex[c] = w;
    readIndex[c] = r;
  }
  if (scrubBlock(b, count))
    for (float* ring : buffers) std::memset(ring, 0, sizeof(float) * size_t(bufferLength));
  return true;
}

// ---- Flanger --------------------------------------------------------------

void FlangerUnit::releaseBuffers() {
  release(ring);
  ring = nullptr;
}

// Keeps the rings and zeroes them instead of freeing them. The parameters and the sample rate also
// stay as they are.
void FlangerUnit::reset() {
  writeIndex = 0;
  if (ring != nullptr) std::memset(ring, 0, sizeof(float) * 2 * 4096);
  rampValue = 0.0f;
  falling = false;
  lastRamp = 0.0f;
  phase[0] = phase[1] = 0.0f;
  counter = 0.0f;
}

AudioEffectUnit* FlangerUnit::clone() const {
  FlangerUnit* u = new FlangerUnit();
  u->rate = rate;
  u->turnLevel = turnLevel;
  u->depth = depth;
  u->feedback = feedback;
  u->sampleRate = sampleRate;
  return u;
}

void FlangerUnit::setParameters(const float* values, int32_t count) {
  rate = parameterOrDefault(values, count, 0, rate);
  turnLevel = parameterOrDefault(values, count, 1, turnLevel);
  depth = parameterOrDefault(values, count, 2, depth);
  feedback = parameterOrDefault(values, count, 3, feedback);
}

bool FlangerUnit::process(StereoBuffer b, int32_t count) {
  if (ring == nullptr) {
    ring = static_cast<float(*)[4096]>(allocate(sizeof(float) * 2 * 4096));
    // Without its rings the unit passes the sound through.
    if (ring == nullptr) return true;
    std::memset(ring, 0, sizeof(float) * 2 * 4096);
  }
  float* channels[2] = {b.left, b.right};
  const double D = 240.0 * double(sampleRate) / M_PI;
  const double inverseD = D != 0.0 ? 1.0 / D : 0.0;
  const float step = rate * float(count) * 0.1f;
  for (int32_t k = 0; k < count; ++k) {
    if (!falling) {
      rampValue += step;
      if (rampValue > turnLevel) {
        rampValue = 1.0f;
        falling = true;
      }
    } else {
      rampValue -= step;
      if (rampValue < 0.0f) {
        rampValue = 0.01f;
        falling = false;
      }
    }
    float v = rampValue == 0.0f ? 1.0f : rampValue;
    if (v != lastRamp) {
      phase[0] = float(phase[0] + 120.0 * v * counter * inverseD);
      phase[1] = float(phase[1] + 120.0 * (1.0 - v) * counter * inverseD);
      counter = 0.0f;
      lastRamp = v;
    }
    // The cosine sweeps the delay between two ends. Where it is 1 the delay is 4.41, so 4 samples;
    // where it is -1 and depth is 1 the delay is 4.41 + 529.2, about 534 samples, well inside the
    // 4096 entries of a ring.
    int32_t delays[2];
    for (int c = 0; c < 2; ++c)
      delays[c] = roundToInt(4.41 + double(depth) * 264.6 * (1.0 - std::cos(phase[c] + v * counter * inverseD)));
    counter += 1.0f;
    for (int c = 0; c < 2; ++c) {
      float x = channels[c][k];
      // Any delay the parameters produce stays inside the ring.
      float delayed = ring[c][(uint32_t(writeIndex) - uint32_t(delays[c])) & 4095u];
      float y = x - delayed * feedback;
      y = y < -1.0f ? -1.0f : (y > 1.0f ? 1.0f : y);
      // NaN passes the clamp above because it fails both comparisons, so it is caught here, while
      // infinity has already become 1 or -1. The value also goes into the ring, so no later frame
      // can read back anything that is not finite.
      if (!(y == y)) y = 0.0f;
      y = flushTiny(y);
      channels[c][k] = y;
      ring[c][writeIndex] = y;
    }
    // The mask wraps the index only because the ring length is a power of two. A different ring
    // size has to remain one, and both masks, the allocation and the saved state must change with
    // it.
    writeIndex = (writeIndex + 1) & 4095;
  }
  return true;
}

// ---- Reverb ---------------------------------------------------------------

void ReverbUnit::releaseBuffers() {
  for (int c = 0; c < 2; ++c) {
    for (Comb& comb : combs[c]) {
      release(comb.buffer);
      comb.buffer = nullptr;
    }
    for (AllPass& a : allPasses[c]) {
      release(a.buffer);
      a.buffer = nullptr;
    }
  }
}

void ReverbUnit::reset() {
  // Fresh state: the buffers go and come back zeroed at the next rate.
  releaseBuffers();
  for (int c = 0; c < 2; ++c) {
    int32_t spread = c == 0 ? 0 : StereoSpread;
    for (int32_t i = 0; i < CombCount; ++i) combs[c][i] = Comb{nullptr, CombLengths[i] + spread, 0, 0.0f};
    for (int32_t i = 0; i < AllPassCount; ++i) allPasses[c][i] = AllPass{nullptr, AllPassLengths[i] + spread, 0};
  }
}

// The last comb of the second channel stands for all buffers: it is allocated last, and a failed
// attempt releases everything, so either all buffers exist or none does. Changing the allocation
// order means choosing another buffer to test.
bool ReverbUnit::allocateBuffers() {
  if (combs[1][CombCount - 1].buffer != nullptr) return true;
  auto zeroed = [](int32_t length) {
    size_t bytes = sizeof(float) * size_t(length);
    float* b = static_cast<float*>(allocate(bytes));
    if (b != nullptr) std::memset(b, 0, bytes);
    return b;
  };
  bool complete = true;
  for (int c = 0; c < 2; ++c) {
    for (AllPass& a : allPasses[c]) complete = (a.buffer = zeroed(a.length)) != nullptr && complete;
    for (Comb& comb : combs[c]) complete = (comb.buffer = zeroed(comb.length)) != nullptr && complete;
  }
  // Without all its buffers the unit passes the sound through.
  if (!complete) releaseBuffers();
  return complete;
}

AudioEffectUnit* ReverbUnit::clone() const {
  ReverbUnit* u = new ReverbUnit();
  u->roomSize = roomSize;
  u->damp = damp;
  u->wet = wet;
  u->dry = dry;
  u->width = width;
  return u;
}

// Absent values fall back to fixed defaults here, not to the current settings. Those defaults give
// roomSize 0.77, damp 0.1, wet 0.75 and dry 1.5. A first value from 0 to 1 maps to a comb feedback
// of 0.7 to 0.98, which stays below 1 so that the tail dies away.
void ReverbUnit::setParameters(const float* values, int32_t count) {
  float p0 = parameterOrDefault(values, count, 0, 0.25f), p1 = parameterOrDefault(values, count, 1, 0.25f);
  float p2 = parameterOrDefault(values, count, 2, 0.25f), p3 = parameterOrDefault(values, count, 3, 0.75f);
  roomSize = p0 * 0.28f + 0.7f;
  damp = p1 * 0.4f;
  wet = p2 * 3.0f;
  dry = (1.0f - p2) * 2.0f;
  width = p3;
}

// The rate is not used, as the buffer lengths are fixed numbers of samples. A new room size,
// damping, wet level or width is heard only after this call, while process reads dry directly.
// damp1 and damp2 add up to 1, so the damping filter does not change the level of a steady signal.
void ReverbUnit::setSampleRate(int32_t) {
  allocateBuffers();
  wet1 = wet * (width / 2.0f + 0.5f);
  wet2 = wet * (1.0f - width) / 2.0f;
  feedback = roomSize;
  damp1 = damp;
  damp2 = 1.0f - damp;
  inputGain = 0.015f;
}

namespace {

// Reads (or writes) n consecutive ring entries from index on, wrapping.
void readRing(const float* ring, int32_t length, int32_t index, int32_t n, float* out) {
  int32_t first = length - index < n ? length - index : n;
  std::memcpy(out, ring + index, sizeof(float) * size_t(first));
  std::memcpy(out + first, ring, sizeof(float) * size_t(n - first));
}

void writeRing(float* ring, int32_t length, int32_t index, int32_t n, const float* in) {
  int32_t first = length - index < n ? length - index : n;
  std::memcpy(ring + index, in, sizeof(float) * size_t(first));
  std::memcpy(ring, in + first, sizeof(float) * size_t(n - first));
}

}  // namespace

// The reverberator over runs of frames no longer than its shortest buffer:
// within a run every buffer entry is read before it is written, so the comb
// outputs, their sum, the all-passes and the mix are taken frame by frame
// across the run, and only the combs' damping recursion runs frame after
// frame, with the eight combs of a channel side by side in two vectors.
// Every value is the same float expression as one frame at a time.
bool ReverbUnit::process(StereoBuffer b, int32_t count) {
  if (!allocateBuffers()) return true;
  // Must also stay a multiple of 4: the rows of outputs and planar then begin on 16-byte
  // boundaries, which the aligned loads and stores below require.
  constexpr int32_t Run = 192;  // at most the shortest all-pass (225)
  float* channels[2] = {b.left, b.right};
  const float fb = feedback, d1 = damp1, d2 = damp2, w1 = wet1, w2 = wet2, dryGain = dry, gain = inputGain;
  alignas(16) float inputs[Run];
  alignas(16) float outputs[CombCount][Run];   // what each comb gives, per frame
  alignas(16) float damped[Run][CombCount];    // comb output x damp2, frame-major
  alignas(16) float written[Run][CombCount];   // what each comb stores, frame-major
  alignas(16) float planar[CombCount][Run];
  alignas(16) float s[Run];
  for (int32_t start = 0; start < count; start += Run) {
    int32_t n = count - start < Run ? count - start : Run;
    // Both channels feed one mono input, and it has to be taken before the channel loop. That loop
    // overwrites the left samples first, so reading them later would put the left reverb into the
    // right channel's input.
    for (int32_t k = 0; k < n; ++k) inputs[k] = (b.left[start + k] + b.right[start + k]) * gain;
    for (int c = 0; c < 2; ++c) {
      float* x = channels[c] + start;
      Comb* cb = combs[c];
      AllPass* ap = allPasses[c];
      for (int32_t i = 0; i < CombCount; ++i) readRing(cb[i].buffer, cb[i].length, cb[i].index, n, outputs[i]);
      for (int32_t k = 0; k < n; ++k) {
        float sum = 0.0f;
        for (int32_t i = 0; i < CombCount; ++i) sum += outputs[i][k];
        s[k] = sum;
      }
      // The damping recursion: four frames of four combs are turned
      // frame-major at a time.
      const __m128 vd1 = _mm_set1_ps(d1), vd2 = _mm_set1_ps(d2), vfb = _mm_set1_ps(fb);
      __m128 store[2] = {_mm_setr_ps(cb[0].store, cb[1].store, cb[2].store, cb[3].store),
                         _mm_setr_ps(cb[4].store, cb[5].store, cb[6].store, cb[7].store)};
      // The vector loops take whole groups of four frames and the scalar loop further down takes
      // the rest. A block of 441 frames runs as 192, 192 and 57; the last run has whole = 56 and
      // one frame left over.
      int32_t whole = n & ~3;
      for (int32_t k = 0; k < whole; k += 4) {
        for (int q = 0; q < 2; ++q) {
          __m128 r0 = _mm_load_ps(outputs[4 * q] + k), r1 = _mm_load_ps(outputs[4 * q + 1] + k);
          __m128 r2 = _mm_load_ps(outputs[4 * q + 2] + k), r3 = _mm_load_ps(outputs[4 * q + 3] + k);
          _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
          _mm_store_ps(damped[k] + 4 * q, _mm_mul_ps(r0, vd2));
          _mm_store_ps(damped[k + 1] + 4 * q, _mm_mul_ps(r1, vd2));
          _mm_store_ps(damped[k + 2] + 4 * q, _mm_mul_ps(r2, vd2));
          _mm_store_ps(damped[k + 3] + 4 * q, _mm_mul_ps(r3, vd2));
        }
      }
      // This loop cannot be split across frames, because each store value depends on that of the
      // frame before. It works across the eight combs instead, which is why the data was turned
      // frame-major and is turned back below for writeRing.
      for (int32_t k = 0; k < whole; ++k) {
        __m128 in = _mm_set1_ps(inputs[k]);
        for (int q = 0; q < 2; ++q) {
          store[q] = _mm_add_ps(_mm_mul_ps(store[q], vd1), _mm_load_ps(damped[k] + 4 * q));
          _mm_store_ps(written[k] + 4 * q, _mm_add_ps(in, _mm_mul_ps(store[q], vfb)));
        }
      }
      for (int32_t k = 0; k < whole; k += 4) {
        for (int q = 0; q < 2; ++q) {
          __m128 r0 = _mm_load_ps(written[k] + 4 * q), r1 = _mm_load_ps(written[k + 1] + 4 * q);
          __m128 r2 = _mm_load_ps(written[k + 2] + 4 * q), r3 = _mm_load_ps(written[k + 3] + 4 * q);
          _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
          _mm_store_ps(planar[4 * q] + k, r0);
          _mm_store_ps(planar[4 * q + 1] + k, r1);
          _mm_store_ps(planar[4 * q + 2] + k, r2);
          _mm_store_ps(planar[4 * q + 3] + k, r3);
        }
      }
      // The filter state leaves the vectors here so that the scalar loop can go on from frame
      // whole. It must then go back into each comb's store, even when no frames are left over, or
      // the next run would start from an old state.
      alignas(16) float lanes[8];
      _mm_store_ps(lanes, store[0]);
      _mm_store_ps(lanes + 4, store[1]);
      for (int32_t i = 0; i < CombCount; ++i) {
        float st = lanes[i];
        for (int32_t k = whole; k < n; ++k) {
          st = st * d1 + outputs[i][k] * d2;
          planar[i][k] = inputs[k] + st * fb;
        }
        cb[i].store = st;
        writeRing(cb[i].buffer, cb[i].length, cb[i].index, n, planar[i]);
        cb[i].index = (cb[i].index + n) % cb[i].length;
      }
      for (int32_t i = 0; i < AllPassCount; ++i) {
        AllPass& a = ap[i];
        for (int32_t k = 0; k < n;) {
          // m stops at the end of the buffer, so the inner loop needs no wrap test. With length
          // 225, index 200 and n 192 the first pass takes 25 frames and the second 167.
          int32_t m = a.length - a.index < n - k ? a.length - a.index : n - k;
          float* buf = a.buffer + a.index;
          for (int32_t j = 0; j < m; ++j) {
            float bo = buf[j];
            // The old entry and the incoming sample are both needed twice, so the buffer is
            // written before s is overwritten. s then carries this all-pass's output into the next
            // one.
            buf[j] = s[k + j] + bo * 0.5f;
            s[k + j] = bo - s[k + j];
          }
          k += m;
          a.index += m;
          if (a.index >= a.length) a.index = 0;
        }
      }
      for (int32_t k = 0; k < n; ++k) x[k] = s[k] * w1 + s[k] * w2 + x[k] * dryGain;
    }
  }
  if (scrubBlock(b, count)) clearHistory();
  return true;
}

// Zeroes the samples and the damping state but keeps buffers, indices and coefficients, so the
// unit can go on with the next block without a call to setSampleRate.
void ReverbUnit::clearHistory() {
  for (int c = 0; c < 2; ++c) {
    for (Comb& comb : combs[c]) {
      if (comb.buffer != nullptr) std::memset(comb.buffer, 0, sizeof(float) * size_t(comb.length));
      comb.store = 0.0f;
    }
    for (AllPass& a : allPasses[c])
      if (a.buffer != nullptr) std::memset(a.buffer, 0, sizeof(float) * size_t(a.length));
  }
}

// ---- Filter ---------------------------------------------------------------

void FilterUnit::reset() {
  lowPass = true;
  cutoff = 0.0f;
  resonance = 0.0f;
  filter = VoiceFilter();
  configured = false;
}

AudioEffectUnit* FilterUnit::clone() const {
  FilterUnit* u = new FilterUnit();
  u->lowPass = lowPass;
  u->cutoff = cutoff;
  u->resonance = resonance;
  return u;
}

void FilterUnit::setParameters(const float* values, int32_t count) {
  // The first value is a choice coded as a number: execute passes the integer parameter times 0.5,
  // so 0 arrives as 0 and selects low-pass, while 1 arrives as 0.5 and selects high-pass.
  lowPass = parameterOrDefault(values, count, 0, 0.0f) < 0.5f;
  cutoff = parameterOrDefault(values, count, 1, 0.5f);
  resonance = parameterOrDefault(values, count, 2, 0.0f);
}

void FilterUnit::setSampleRate(int32_t rate) {
  if (rate <= 0) return;
  configured = true;
  if (lowPass)
    filter.setLowPass(cutoff, resonance, rate);
  else
    filter.setHighPass(cutoff, resonance, rate);
}

bool FilterUnit::process(StereoBuffer b, int32_t count) {
  // What is not finite is never filtered.
  scrubBlock(b, count);
  // A low-pass at cutoff 1 or a high-pass at cutoff 0 is treated as fully open and skipped. The
  // filter's history then stays as it was at the last block that ran.
  if (lowPass ? cutoff < 1.0f : cutoff > 0.0f) {
    // Coefficients exist only after the first rate; until then nothing runs.
    if (configured) filter.run(b.left, b.right, count);
  }
  // The input was scrubbed before filtering, so a bad sample found now came from the filter
  // itself, and its history has to go as well.
  if (scrubBlock(b, count)) filter.clearHistory();
  return true;
}

// ---- Unit states ----------------------------------------------------------
// A unit's parameters belong to its operator, which sets them again at every
// evaluation, and what follows from them is made again before each block: a
// state holds the history only.

namespace {

// A null buffer counts as silent, so units that have not allocated yet report quiet. The
// comparison is exact: a tail that is inaudible but not zero still counts as sound.
bool allZero(const float* values, int32_t count) {
  for (int32_t k = 0; values != nullptr && k < count; ++k)
    if (values[k] != 0.0f) return false;
  return true;
}

}  // namespace

bool DelayUnit::isQuiet() const { return allZero(buffers[0], bufferLength) && allZero(buffers[1], bufferLength); }

bool FlangerUnit::isQuiet() const { return ring == nullptr || allZero(ring[0], 2 * 4096); }

bool ReverbUnit::isQuiet() const {
  for (int c = 0; c < 2; ++c) {
    for (const Comb& comb : combs[c])
      if (comb.store != 0.0f || !allZero(comb.buffer, comb.length)) return false;
    for (const AllPass& a : allPasses[c])
      if (!allZero(a.buffer, a.length)) return false;
  }
  return true;
}

bool FilterUnit::isQuiet() const { return filter.isQuiet(); }

void DelayUnit::saveState(StateWriter& out) const {
  out.value(readIndex);
  out.value(writeIndex);
  out.value(bufferLength);
  for (const float* b : buffers) out.floats(b, bufferLength);
}

// Reads in the order saveState wrote. Lines of another length are replaced by lines of the saved
// length; a later setSampleRate with a different rate discards them again. A false return can
// leave the unit partly overwritten.
bool DelayUnit::restoreState(StateReader& in) {
  int32_t length = 0;
  if (!(in.value(readIndex) && in.value(writeIndex) && in.value(length)) || length < 0) return false;
  if (length != bufferLength || buffers[0] == nullptr || buffers[1] == nullptr) makeLines(length);
  for (float* b : buffers)
    if (!in.floats(b, bufferLength)) return false;
  return true;
}

void FlangerUnit::saveState(StateWriter& out) const {
  out.value(writeIndex);
  out.value(rampValue);
  out.value(falling);
  out.value(lastRamp);
  out.value(phase);
  out.value(counter);
  out.floats(ring != nullptr ? ring[0] : nullptr, 2 * 4096);
}

bool FlangerUnit::restoreState(StateReader& in) {
  if (!(in.value(writeIndex) && in.value(rampValue) && in.value(falling) && in.value(lastRamp) && in.value(phase) &&
        in.value(counter)))
    return false;
  // A unit that never played has no rings yet; they start zeroed.
  if (in.nextFloatCount() == 0) {
    releaseBuffers();
    return in.floats(nullptr, 0);
  }
  if (ring == nullptr) ring = static_cast<float(*)[4096]>(allocate(sizeof(float) * 2 * 4096));
  if (ring == nullptr) outOfMemory(sizeof(float) * 2 * 4096);
  return in.floats(ring[0], 2 * 4096);
}

// The flag comes first so that a unit without buffers saves nothing more. After it come the combs
// and then the all-passes of each channel, and restoreState must walk them in the same order.
// Lengths are not saved, since they are fixed.
void ReverbUnit::saveState(StateWriter& out) const {
  bool allocated = combs[1][CombCount - 1].buffer != nullptr;
  out.value(allocated);
  if (!allocated) return;
  for (int c = 0; c < 2; ++c) {
    for (const Comb& comb : combs[c]) {
      out.value(comb.index);
      out.value(comb.store);
      out.floats(comb.buffer, comb.length);
    }
    for (const AllPass& a : allPasses[c]) {
      out.value(a.index);
      out.floats(a.buffer, a.length);
    }
  }
}

bool ReverbUnit::restoreState(StateReader& in) {
  bool allocated = false;
  if (!in.value(allocated)) return false;
  if (!allocated) {
    // The buffers come back zeroed at the next rate, as they first did.
    reset();
    return true;
  }
  allocateBuffers();
  for (int c = 0; c < 2; ++c) {
    for (Comb& comb : combs[c])
      if (!(in.value(comb.index) && in.value(comb.store) && in.floats(comb.buffer, comb.length))) return false;
    for (AllPass& a : allPasses[c])
      if (!(in.value(a.index) && in.floats(a.buffer, a.length))) return false;
  }
  return true;
}

// The filter's coefficients carry the set-up they were made for, so the
// next block keeps them or makes them again from the current parameters.
void FilterUnit::saveState(StateWriter& out) const {
  // The filter is saved and restored as one plain value, so a member that makes its copy
  // non-trivial has to stop the build here.
  static_assert(std::is_trivially_copyable_v<VoiceFilter>);
  out.value(filter);
  out.value(configured);
}

bool FilterUnit::restoreState(StateReader& in) { return in.value(filter) && in.value(configured); }

// ---- Operators --------------------------------------------------------------

AudioEffectOperator::AudioEffectOperator(int32_t typeId, AudioEffectUnit* unit) : type(typeId), embedded(unit) {}

AudioEffectOperator::~AudioEffectOperator() {
  AudioLockScope lock;
  emptyNode();
  dropUnit(embedded);
}

// Empties the node before dropping the clones, so that it never lists a deleted unit. The embedded
// unit is not dropped: it lives as long as the operator and is appended again by execute.
void AudioEffectOperator::emptyNode() {
  node.clear();
  for (AudioEffectUnit* clone : clones) dropUnit(clone);
  clones.clear();
}

// Holds the lock around the whole evaluation, beyond the scopes in preExecute and execute, so that
// no other holder can see the node between being emptied and being filled again.
bool AudioEffectOperator::process(RenderContext* context, float time, ProgressCallback progress, void* userData) {
  AudioLockScope lock;
  return Operator::process(context, time, progress, userData);
}

// Checks the planned tree against a limit per tree and against a limit on all live nodes and units
// together. Callers empty their node first, so that the nodes about to be replaced do not count
// against the second limit. On false they must return without adding the copies.
bool AudioEffectOperator::treeFits(uint64_t entries) {
  int64_t live = int64_t(AudioNode::liveCount()) + int64_t(AudioEffectUnit::liveCount());
  if (entries <= MaximumAudioTreeEntries && live + int64_t(entries) <= MaximumLiveAudioEntries) return true;
  warnOperator(*this, entries > MaximumAudioTreeEntries
                          ? "its audio effect tree would hold more than " + std::to_string(MaximumAudioTreeEntries) +
                                " nodes and units; it stays empty"
                          : "the audio effect trees would hold more than " + std::to_string(MaximumLiveAudioEntries) +
                                " nodes and units in all; it stays empty");
  return false;
}

void AudioEffectOperator::preExecute(GraphicsDevice* device) {
  (void)device;
  AudioLockScope lock;
  emptyNode();
  const AudioEffectOperator* in = dynamic_cast<const AudioEffectOperator*>(inputOf(0, CategoryAudioEffect));
  if (in == nullptr) return;
  // The extra 1 leaves room for the operator's own unit, which execute appends later.
  if (!treeFits(treeEntries(in->node) + 1)) return;
  for (const AudioNode* child : in->node.children) node.children.append(structuralCopy(*child));
  // Units on the input's top node are cloned, so this operator's chain keeps a history of its own;
  // units deeper in the tree stay shared through structuralCopy. A clone takes over the parameters
  // but not the history, and emptyNode drops it at the next evaluation.
  for (const AudioEffectUnit* unit : in->node.units) {
    AudioEffectUnit* copy = unit->clone();
    node.units.append(copy);
    clones.append(copy);
  }
  node.source = in->node.source;
}

void AudioEffectOperator::execute(GraphicsDevice* device) {
  (void)device;
  AudioLockScope lock;
  switch (type) {
    case SourceAudioEffectTypeId:
      node.source = parameter(0)->asInt();
      return;
    case MixerAudioEffectTypeId:
      // preExecute has already merged the first input into this node. That is undone here so that
      // the first input becomes a child like the others. The source of -1 makes a mixer without
      // inputs, or one that exceeds the limits, a silent leaf.
      emptyNode();
      node.source = -1;
      {
        uint64_t entries = 1;
        for (uint32_t i = 0; i < inputCount(); ++i) {
          const AudioEffectOperator* in = dynamic_cast<const AudioEffectOperator*>(inputOf(i, CategoryAudioEffect));
          if (in != nullptr) entries += treeEntries(in->node);
          // Once over the limit the exact size no longer matters, and stopping spares a walk
          // through the remaining inputs. treeFits still sees a number above the limit and warns.
          if (entries > MaximumAudioTreeEntries) break;
        }
        if (!treeFits(entries)) return;
      }
      for (uint32_t i = 0; i < inputCount(); ++i) {
        const AudioEffectOperator* in = dynamic_cast<const AudioEffectOperator*>(inputOf(i, CategoryAudioEffect));
        if (in != nullptr) node.children.append(structuralCopy(in->node));
      }
      return;
    default:
      break;
  }
  if (embedded == nullptr) return;
  float values[4] = {0, 0, 0, 0};
  int32_t count = int32_t(parameterCount() < 4 ? parameterCount() : 4);
  for (int32_t i = 0; i < count; ++i) values[i] = parameter(uint32_t(i))->asFloat();
  if (type == FilterAudioEffectTypeId) values[0] = float(parameter(0)->asInt()) * 0.5f;
  embedded->setParameters(values, count);
  // The own unit goes behind the clones of the input's units, so the sound passes through the
  // effects in the order in which the operators are connected.
  node.units.append(embedded);
}

namespace {

// Each type's id, name and parameters come from its catalogue entry; this
// table adds the unit it embeds. In registration order.
struct AudioType {
  const TypeEntry& declared;
  AudioEffectUnit* (*makeUnit)();
};

template <class Unit>
AudioEffectUnit* make() {
  return new Unit();
}

// A null maker marks the types without a unit, the source and the mixer, which execute finishes
// before it looks at embedded. The position of a row is also the index its creator function is
// built for.
const AudioType AudioTypes[] = {
    {catalogue::SourceAudioEffect, nullptr},         {catalogue::GainAudioEffect, &make<GainUnit>},
    {catalogue::DelayAudioEffect, &make<DelayUnit>}, {catalogue::FilterAudioEffect, &make<FilterUnit>},
    {catalogue::ReverbAudioEffect, &make<ReverbUnit>}, {catalogue::ShaperAudioEffect, &make<ShaperUnit>},
    {catalogue::FlangerAudioEffect, &make<FlangerUnit>}, {catalogue::MixerAudioEffect, nullptr},
};

// Each row gets its own function without arguments, with the row number compiled in, so the
// registry needs no extra data to create the right operator.
template <int Index>
Operator* createAudioEffect() {
  const AudioType& t = AudioTypes[Index];
  AudioEffectOperator* op = new AudioEffectOperator(t.declared.id, t.makeUnit != nullptr ? t.makeUnit() : nullptr);
  addEntryParameters(*op, t.declared);
  return op;
}

template <int... Index>
void registerAll(std::integer_sequence<int, Index...>) {
  OperatorRegistry& registry = OperatorRegistry::instance();
  (registry.registerType(AudioTypes[Index].declared, &createAudioEffect<Index>), ...);
}

}  // namespace

// The sequence length comes from the table itself, so a new row is registered without a change
// here.
void registerAudioEffectOperators() {
  registerAll(std::make_integer_sequence<int, int(sizeof(AudioTypes) / sizeof(AudioTypes[0]))>());
}

}  // namespace valcor
