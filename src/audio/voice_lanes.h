// Sixteen-lane passes over the voices of one or many instruments: every lane
// is one channel of one voice, so a voice's sum over its oscillator states
// stays a plain add per state in the order the states are played, and its
// filters run on the same lanes in the same pass. The kernels use AVX-512
// or AVX2 and run only where the processor has one of them; each lane
// performs the float operations of the one-voice code in the same order, so
// the samples are the same.
#pragma once

#include <cstdint>

#include "base/array.h"

namespace valcor {
struct WaveShape;
}

namespace valcor::lanes {

inline constexpr int32_t Width = 16;
inline constexpr int32_t GroupVoices = Width / 2;
// A voice plays at most 30 states (three layers over up to ten unison
// voices, or up to fourteen layers alone); patches that would play a state
// twice are not pooled.
inline constexpr int32_t MaximumRanks = 30;

// Whether this processor runs the kernels: AVX-512 (one register per
// sixteen lanes) or else AVX2 (two). Both give the same samples.
bool available();
// Runs the AVX2 kernels even where AVX-512 exists (for tests and timing).
void preferNarrowKernels(bool yes);
// "AVX-512", "AVX2", or "one-voice" without kernels: what runs now.
const char* kernelName();

// The r-th oscillator state of every lane's voice.
struct RankLanes {
  float phase[Width], increment[Width], gain[Width], step[Width];
  int32_t segment[Width];
  uint32_t active;  // lanes that play this rank; the others keep their sum
};

// Up to eight voices whose oscillators play the same curves.
struct Group {
  // The curves as per-segment tables (entry s for segment s) and the x of
  // the interior points.
  float cubic[Width], quadratic[Width], linear[Width], startY[Width], startX[Width];
  float interiorX[4];
  int32_t interior;  // 1 ... 4; 0 while no voice of the group plays
  int32_t voices;
  int32_t rankCount;
  bool farIncrements;  // some increment reaches half a cycle
  float drive[Width], offset[Width];
  // Four-pole low-pass and biquad per lane, on the lanes of the masks.
  float k[Width], p[Width], r[Width];
  float ladder[5][Width];  // last input, stages 1 ... 4
  float b0[Width], b1[Width], b2[Width], a1[Width], a2[Width];
  float biquad[4][Width];  // x1, x2, y1, y2
  uint32_t ladderLanes, biquadLanes;
  // Out: lanes whose oscillator sum held a sample that was not finite (it
  // became 0 before the filters), and lanes whose output (after the
  // filters) holds one.
  uint32_t nonFinite;
  uint32_t outputNonFinite;
  float* voiceBlocks[Width];  // where each lane's sound goes
  float* inputBlocks[Width];  // what it starts from; null for silence
  bool hasInput;
  RankLanes ranks[MaximumRanks];
};

// Voices of any number of instruments, gathered for one block. Group
// storage is unaligned; the kernels load and store without alignment.
class VoicePool {
 public:
  VoicePool() = default;
  VoicePool(const VoicePool&) = delete;
  VoicePool& operator=(const VoicePool&) = delete;
  ~VoicePool();
  // Empties the pool for a block of `count` frames.
  void begin(int32_t count);
  // A place for a voice: a group whose curves equal `shape` (any group when
  // the voice plays no oscillator, shape null) with room left. Returns the
  // group index; *lane is the voice's left lane (right = left + 1). The
  // voice's blocks (count floats each) are where its sound ends up after
  // run(); with hasInput they also hold what it starts from (its noise),
  // otherwise it starts from silence.
  int32_t place(const WaveShape* shape, float* left, float* right, bool hasInput, int32_t* lane);
  Group& group(int32_t g) { return groups[uint32_t(g)]; }
  int32_t groupCount() const { return int32_t(groups.size()); }
  // Runs every group's oscillators and filters over the block.
  void run();


 private:
  Array<Group> groups;
  // One interleaved block per group (count frames of Width lanes), kept
  // from block to block.
  Array<float*> buffers;
  int32_t frames = 0;
  int32_t bufferFrames = 0;
};

}  // namespace valcor::lanes
