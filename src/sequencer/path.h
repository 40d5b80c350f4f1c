// Key-frame paths: time-ordered key lists, sampling at a time, and tables of
// samples baked in advance for readers that look a path up many times a frame.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/vector.h"
#include "ops/path_sample.h"

namespace valcor {

struct ExpressionProgram;

inline constexpr int32_t PathKeySample = 0;
inline constexpr int32_t PathKeyExpression = 1;

struct PathKey {
  // PathKeySample or PathKeyExpression; any other kind samples as the default.
  int32_t kind;
  // Sample keys: 0 linear towards the next key, anything else spline.
  int32_t interpolation;
  float time;
  PathSample sample;
  // Expression keys: the owning operator's program and per-caller states.
  ExpressionProgram* program;
};

using PathKeyList = Array<PathKey>;

// A merge path holds at most this many keys; the rest are dropped.
inline constexpr uint32_t MaximumPathKeys = 65536;

// Inserts before the first key with a strictly greater time, so keys with
// equal times keep their insertion order. A NaN time counts as later than
// every number. The place is found by halving.
void addKey(PathKeyList& keys, const PathKey& key);
// The order of addKey: true when time a sorts strictly before time b.
bool keyTimeBefore(float a, float b);
// A sample key whose orientation is fromEuler(rotation).
void addSampleKey(PathKeyList& keys, float time, const Vector4& value, const Vector4& rotation,
                  const Vector4& scale, int32_t interpolation);
// 0 for an empty list.
float firstKeyTime(const PathKeyList& keys);
float lastKeyTime(const PathKeyList& keys);

// The sample at a time; caller identifies the sampling object, which gets its
// own register state in expression keys.
PathSample samplePath(const PathKeyList& keys, float time, const void* caller);

inline constexpr int32_t MaximumBakedSamples = 65536;

struct BakedPath {
  Array<PathSample> samples;
  float startTime = 0.0f;
  float endTime = 0.0f;
  // Samples per second of the table.
  float inverseStep = 0.0f;

  // 100 samples per second over the key range.
  void bake(const PathKeyList& keys);
  // Counts above MaximumBakedSamples are capped; fewer than two samples make
  // no table.
  void bakeRange(const PathKeyList& keys, float start, float end, int32_t count);
  // The nearest sample, clamped to the table; the default sample without a table.
  PathSample lookup(float t) const;
};

}  // namespace valcor
