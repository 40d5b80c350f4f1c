// The audio effect tree: nodes that sum their children or take one
// instrument's block, effect units applied in order, and the operators of
// category AudioEffect (types 160-168) that build such trees.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/instrument.h"
#include "base/array.h"
#include "ops/catalogue_audio.h"
#include "ops/operator.h"

namespace valcor {

class StateWriter;
class StateReader;

struct StereoBuffer {
  float* left;
  float* right;
};

class AudioEffectUnit {
 public:
  AudioEffectUnit() { ++liveUnits; }
  AudioEffectUnit(const AudioEffectUnit&) = delete;
  AudioEffectUnit& operator=(const AudioEffectUnit&) = delete;
  virtual ~AudioEffectUnit() { --liveUnits; }
  // Units alive in the process: shows that dropped clones are freed.
  static int32_t liveCount() { return liveUnits.load(); }
  virtual int32_t kind() const = 0;
  virtual void reset() {}
  virtual AudioEffectUnit* clone() const = 0;
  virtual void releaseBuffers() {}
  virtual void setParameters(const float* values, int32_t count) {
    (void)values;
    (void)count;
  }
  virtual void setSampleRate(int32_t rate) { (void)rate; }
  virtual bool process(StereoBuffer buffers, int32_t count) {
    (void)buffers;
    (void)count;
    return false;
  }
  // The unit's history (delay lines, rings, filter memory), without the
  // parameters its operator sets: restoring what was saved continues the
  // sound as if the unit had never stopped. False when the bytes do not fit.
  // No history: silence in gives silence out from here on.
  virtual bool isQuiet() const { return true; }
  virtual void saveState(StateWriter& out) const { (void)out; }
  virtual bool restoreState(StateReader& in) {
    (void)in;
    return true;
  }

  // How many synthesizer trees point at this unit; a dropped unit is freed
  // only when none does. Guarded by the audio lock.
  int32_t treeReferences = 0;

 private:
  static inline std::atomic<int32_t> liveUnits{0};
};

// Bounds on audio effect trees. Every operator keeps its own copy of the
// tree below it, so a mixer fed the same mixer twice doubles the tree per
// level and a chain of mixers copies quadratically: one tree holds at most
// MaximumAudioTreeEntries nodes and unit places, and all trees together at
// most MaximumLiveAudioEntries nodes and units.
inline constexpr uint32_t MaximumAudioTreeEntries = 4096;
inline constexpr int64_t MaximumLiveAudioEntries = int64_t(1) << 20;

struct AudioNode {
  AudioNode() { ++liveNodes; }
  AudioNode(const AudioNode&) = delete;
  AudioNode& operator=(const AudioNode&) = delete;
  ~AudioNode();
  static int32_t liveCount() { return liveNodes.load(); }
  // Deletes the children; the units are not the node's.
  void clear();

  Array<AudioNode*> children;
  Array<AudioEffectUnit*> units;
  float* scratchLeft = nullptr;
  float* scratchRight = nullptr;
  int32_t scratchCapacity = 0;
  int32_t source = -1;

 private:
  static inline std::atomic<int32_t> liveNodes{0};
};

// Nodes and unit places in the tree, counting the node itself.
uint64_t treeEntries(const AudioNode& node);

AudioNode* structuralCopy(const AudioNode& node);
void setTreeSampleRate(AudioNode& node, int32_t rate);
// instrumentBuffers: 32 pairs, null where an instrument has no private block.
void processTree(AudioNode& node, float* const (*instrumentBuffers)[2], StereoBuffer out, uint8_t* consumed,
                 int32_t count);

// Counts a synthesizer tree's use of its units, or ends it; ending it frees
// the units already dropped by their operators that no tree uses any more.
void retainTreeUnits(const AudioNode& node);
void releaseTreeUnits(const AudioNode& node);
// Frees the unit now, or once no synthesizer tree uses it.
void dropUnit(AudioEffectUnit* unit);

// ---- Units ----

class GainUnit : public AudioEffectUnit {
 public:
  int32_t kind() const override { return 6; }
  AudioEffectUnit* clone() const override;
  void setParameters(const float* values, int32_t count) override;
  bool process(StereoBuffer buffers, int32_t count) override;
  float gain = 1.0f;
};

class ShaperUnit : public AudioEffectUnit {
 public:
  int32_t kind() const override { return 1; }
  AudioEffectUnit* clone() const override;
  void setParameters(const float* values, int32_t count) override;
  void setSampleRate(int32_t rate) override;
  bool process(StereoBuffer buffers, int32_t count) override;
  void releaseBuffers() override;
  ~ShaperUnit() override { releaseBuffers(); }
  float amount = 0.25f;
  float tableExponent = 0.0f;
  bool hasTable = false;
  // 32768 entries, allocated when first filled: clones that never play
  // cost no table.
  float* table = nullptr;
};

class DelayUnit : public AudioEffectUnit {
 public:
  DelayUnit() { reset(); }
  ~DelayUnit() override { releaseBuffers(); }
  int32_t kind() const override { return 2; }
  void reset() override;
  AudioEffectUnit* clone() const override;
  void releaseBuffers() override;
  void setParameters(const float* values, int32_t count) override;
  void setSampleRate(int32_t rate) override;
  bool process(StereoBuffer buffers, int32_t count) override;
  bool isQuiet() const override;
  void saveState(StateWriter& out) const override;
  bool restoreState(StateReader& in) override;
  float delaySeconds[2] = {0.25f, 0.25f};
  int32_t delaySamples[2] = {0, 0};
  float feedback = 0.5f;
  float* buffers[2] = {nullptr, nullptr};
  int32_t readIndex[2] = {0, 0};
  int32_t writeIndex[2] = {1, 1};
  int32_t bufferLength = 0;

 private:
  // Two zeroed lines of `length` samples in place of the old ones.
  void makeLines(int32_t length);
};

class FlangerUnit : public AudioEffectUnit {
 public:
  FlangerUnit() { reset(); }
  ~FlangerUnit() override { releaseBuffers(); }
  void releaseBuffers() override;
  int32_t kind() const override { return 4; }
  void reset() override;
  AudioEffectUnit* clone() const override;
  void setParameters(const float* values, int32_t count) override;
  void setSampleRate(int32_t rate) override { sampleRate = rate; }
  bool process(StereoBuffer buffers, int32_t count) override;
  bool isQuiet() const override;
  void saveState(StateWriter& out) const override;
  bool restoreState(StateReader& in) override;
  float rate = 0.25f, turnLevel = 0.25f, depth = 0.25f, feedback = 0.5f;
  int32_t sampleRate = 0;
  int32_t writeIndex = 0;
  // Two rings of 4096 samples, allocated at the first block.
  float (*ring)[4096] = nullptr;
  float rampValue = 0.0f;
  bool falling = false;
  float lastRamp = 0.0f;
  float phase[2] = {0.0f, 0.0f};
  float counter = 0.0f;
};

class ReverbUnit : public AudioEffectUnit {
 public:
  static constexpr int32_t CombCount = 8;
  static constexpr int32_t AllPassCount = 4;
  static constexpr int32_t CombLengths[CombCount] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
  static constexpr int32_t AllPassLengths[AllPassCount] = {556, 441, 341, 225};
  static constexpr int32_t StereoSpread = 23;

  // The comb and all-pass buffers are allocated at the first sample rate
  // (before the first block), not with the unit.
  ReverbUnit() { reset(); }
  ~ReverbUnit() override { releaseBuffers(); }
  int32_t kind() const override { return 5; }
  void reset() override;
  AudioEffectUnit* clone() const override;
  void releaseBuffers() override;
  void setParameters(const float* values, int32_t count) override;
  void setSampleRate(int32_t rate) override;
  bool process(StereoBuffer buffers, int32_t count) override;
  bool isQuiet() const override;
  void saveState(StateWriter& out) const override;
  bool restoreState(StateReader& in) override;

  float roomSize = 0.77f, damp = 0.1f, wet = 0.75f, dry = 1.5f, width = 0.75f;
  float wet1 = 0, wet2 = 0, feedback = 0, damp1 = 0, damp2 = 0, inputGain = 0.015f;

 private:
  // Zeroes every comb and all-pass buffer.
  void clearHistory();
  struct Comb {
    float* buffer;
    int32_t length, index;
    float store;
  };
  struct AllPass {
    float* buffer;
    int32_t length, index;
  };
  bool allocateBuffers();
  Comb combs[2][CombCount] = {};
  AllPass allPasses[2][AllPassCount] = {};
};

class FilterUnit : public AudioEffectUnit {
 public:
  FilterUnit() { reset(); }
  int32_t kind() const override { return 7; }
  void reset() override;
  AudioEffectUnit* clone() const override;
  void setParameters(const float* values, int32_t count) override;
  void setSampleRate(int32_t rate) override;
  bool process(StereoBuffer buffers, int32_t count) override;
  bool isQuiet() const override;
  void saveState(StateWriter& out) const override;
  bool restoreState(StateReader& in) override;
  bool lowPass = true;
  float cutoff = 0.0f, resonance = 0.0f;
  VoiceFilter filter;
  bool configured = false;
};

// ---- Operators ----

inline constexpr int32_t GainAudioEffectTypeId = catalogue::GainAudioEffect.id;
inline constexpr int32_t ShaperAudioEffectTypeId = catalogue::ShaperAudioEffect.id;
inline constexpr int32_t ReverbAudioEffectTypeId = catalogue::ReverbAudioEffect.id;
inline constexpr int32_t DelayAudioEffectTypeId = catalogue::DelayAudioEffect.id;
inline constexpr int32_t FlangerAudioEffectTypeId = catalogue::FlangerAudioEffect.id;
inline constexpr int32_t MixerAudioEffectTypeId = catalogue::MixerAudioEffect.id;
inline constexpr int32_t SourceAudioEffectTypeId = catalogue::SourceAudioEffect.id;
inline constexpr int32_t FilterAudioEffectTypeId = catalogue::FilterAudioEffect.id;

class AudioEffectOperator : public Operator {
 public:
  // unit: the embedded effect unit (owned), or null for mixers and sources.
  AudioEffectOperator(int32_t typeId, AudioEffectUnit* unit);
  ~AudioEffectOperator() override;

  bool process(RenderContext* context, float time, ProgressCallback progress, void* userData) override;
  void* result() override { return resultNode; }
  const void* result() const override { return resultNode; }
  int32_t categoryFlag() const override { return CategoryAudioEffect; }
  int32_t typeIdValue() const override { return type; }
  void preExecute(GraphicsDevice* device) override;
  void execute(GraphicsDevice* device) override;

  AudioNode node;
  AudioNode* resultNode = &node;
  AudioEffectUnit* unit() const { return embedded; }

 private:
  void emptyNode();
  // False, with the operator's warning, when a tree of this many entries
  // passes the bounds; the node then stays empty.
  bool treeFits(uint64_t entries);
  int32_t type;
  AudioEffectUnit* embedded;
  // Clones made by pre-execute; this operator frees them when it drops them.
  Array<AudioEffectUnit*> clones;
};

// Registers types 167, 160, 163, 168, 162, 161, 165, 166.
void registerAudioEffectOperators();

}  // namespace valcor
