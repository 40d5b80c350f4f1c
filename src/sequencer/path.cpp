/*
 * Keeps key lists in time order and turns a time into a sample. samplePath clamps to the end keys;
 * between them it finds the segment holding the time and either runs the opening key's expression
 * or blends stored samples. BakedPath calls samplePath at even steps and stores the results, so
 * that lookup needs one multiplication instead of a search. Both rely on the order addKey keeps.
 */
#include "sequencer/path.h"

#include <cmath>

#include "base/quaternion.h"
#include "base/scalar.h"
#include "base/spline.h"
#include "sequencer/expression.h"

namespace valcor {

namespace {

// The fourth component of the result is 0 whatever the inputs hold, as in spline4.
Vector4 lerp4(const Vector4& a, const Vector4& b, float f) {
  return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f, 0.0f};
}

Vector3 xyz(const Vector4& v) { return {v.x, v.y, v.z}; }

Vector4 spline4(float f, const Vector4& p, const Vector4& k, const Vector4& n, const Vector4& m) {
  Vector3 r = catmullRom(f, xyz(p), xyz(k), xyz(n), xyz(m));
  return {r.x, r.y, r.z, 0.0f};
}

// A key evaluated at its own time (outside the key range, or a single key).
PathSample evaluateKey(const PathKey& key, float tau, const void* caller) {
  if (key.kind == PathKeySample) return key.sample;
  // The program runs at the key's time, not the requested one, so when a caller repeats this dt is
  // 0, though the registers can still change.
  if (key.kind == PathKeyExpression) return runExpression(key.program, caller, tau);
  return PathSample{};
}

}  // namespace

bool keyTimeBefore(float a, float b) {
  // NaN sorts as +infinity, after every number, so the list stays ordered
  // and can be searched by halving.
  if (std::isnan(a)) return false;
  // Two NaNs count as equal, which keeps this a strict weak ordering, as std::stable_sort
  // requires.
  return std::isnan(b) || a < b;
}

void addKey(PathKeyList& keys, const PathKey& key) {
  uint32_t low = 0, high = keys.size();
  while (low < high) {
    uint32_t middle = low + (high - low) / 2;
    // Adding time 1 to 0, 1, 1, 2: the middle is 2 and 1 < 1 fails, so low is 3; then 1 < 2 makes
    // high 3, and the key lands behind both equal ones.
    if (keyTimeBefore(key.time, keys[middle].time))
      high = middle;
    else
      low = middle + 1;
  }
  keys.insertAt(low, key);
}

void addSampleKey(PathKeyList& keys, float time, const Vector4& value, const Vector4& rotation,
                  const Vector4& scale, int32_t interpolation) {
  PathKey key{};
  key.kind = PathKeySample;
  key.interpolation = interpolation;
  key.time = time;
  key.sample.value = value;
  key.sample.rotation = rotation;
  key.sample.scale = scale;
  key.sample.orientation = fromEuler(rotation.x, rotation.y, rotation.z);
  key.program = nullptr;
  addKey(keys, key);
}

float firstKeyTime(const PathKeyList& keys) { return keys.empty() ? 0.0f : keys[0].time; }
float lastKeyTime(const PathKeyList& keys) { return keys.empty() ? 0.0f : keys[keys.size() - 1].time; }

PathSample samplePath(const PathKeyList& keys, float t, const void* caller) {
  uint32_t n = keys.size();
  if (n == 0) return PathSample{};
  const PathKey& first = keys[0];
  const PathKey& last = keys[n - 1];
  if (t <= first.time || n == 1) return evaluateKey(first, first.time, caller);
  if (t >= last.time) return evaluateKey(last, last.time, caller);

  // The segment's upper bound is strict, so its length is above zero when f divides by it. With
  // times 0, 1, 1, 2 and t = 1 the third key opens the segment and the empty one is passed over.
  uint32_t c = 0;
  while (c + 1 < n && !(keys[c].time <= t && t < keys[c + 1].time)) ++c;
  // Only keys out of order (or a time that compares with nothing) get here.
  if (c + 1 >= n) return PathSample{};

  const PathKey& k = keys[c];
  const PathKey& next = keys[c + 1];
  // At either end of the list the segment's own key takes the place of the missing neighbour.
  const PathKey& previous = c == 0 ? k : keys[c - 1];
  const PathKey& after = c + 2 < n ? keys[c + 2] : next;

  // The opening key alone decides the method; the next key contributes its stored sample.
  if (k.kind == PathKeyExpression) return runExpression(k.program, caller, t);
  if (k.kind != PathKeySample) return PathSample{};

  float f = (t - k.time) / (next.time - k.time);
  const PathSample& a = k.sample;
  const PathSample& b = next.sample;
  PathSample s;
  if (k.interpolation == 0) {
    s.value = lerp4(a.value, b.value, f);
    s.scale = lerp4(a.scale, b.scale, f);
    s.rotation = lerp4(a.rotation, b.rotation, f);
    s.orientation = slerp(a.orientation, b.orientation, f);
  } else {
    const PathSample& p = previous.sample;
    const PathSample& m = after.sample;
    s.value = spline4(f, p.value, a.value, b.value, m.value);
    s.scale = spline4(f, p.scale, a.scale, b.scale, m.scale);
    s.rotation = spline4(f, p.rotation, a.rotation, b.rotation, m.rotation);
    s.orientation = squad(f, a.orientation, b.orientation, squadControl(p.orientation, a.orientation, b.orientation),
                          squadControl(a.orientation, b.orientation, m.orientation));
  }
  return s;
}

void BakedPath::bake(const PathKeyList& keys) {
  float first = firstKeyTime(keys);
  float last = lastKeyTime(keys);
  // Key times come from project data: a NaN or reversed span gives no table,
  // an enormous one is capped instead of exhausting memory.
  float scaled = (last - first) * 100.0f;
  int32_t count = 0;
  if (scaled >= float(MaximumBakedSamples))
    count = MaximumBakedSamples;
  else if (scaled > 0.0f)
    count = roundToInt(scaled);
  bakeRange(keys, first, last, count);
}

void BakedPath::bakeRange(const PathKeyList& keys, float start, float end, int32_t count) {
  startTime = start;
  endTime = end;
  if (count > MaximumBakedSamples) count = MaximumBakedSamples;
  if (count < 2) {
    // One sample would need a step of (end - start) / 0.
    samples.clear();
    inverseStep = 0.0f;
    return;
  }
  samples.resize(uint32_t(count));
  // Both ends are sampled. Keys from 0 to 2 give 200 samples lying 2 / 199 apart, so inverseStep
  // is 99.5 and not 100.
  float step = (end - start) / float(count - 1);
  inverseStep = 1.0f / step;
  float t = start;
  for (int32_t i = 0; i < count; ++i) {
    // The table is its own caller, so baking uses a separate expression state and leaves those of
    // other callers alone. Going through the times in order lets a program see one step as its
    // time difference.
    samples[uint32_t(i)] = samplePath(keys, t, this);
    t += step;
  }
}

PathSample BakedPath::lookup(float t) const {
  if (samples.empty()) return PathSample{};
  float position = (t - startTime) * inverseStep;
  uint32_t lastIndex = samples.size() - 1;
  // The comparisons also send NaN to the first sample.
  if (!(position > 0.0f)) return samples[0];
  // Clamping comes before rounding, so a huge position does not reach the integer conversion. With
  // startTime 0 and inverseStep 99.5, t = 0.5 gives 49.75 and thus sample 50.
  if (position >= float(lastIndex)) return samples[lastIndex];
  int32_t index = roundToInt(position);
  if (index < 0) index = 0;
  if (uint32_t(index) > lastIndex) index = int32_t(lastIndex);
  return samples[uint32_t(index)];
}

}  // namespace valcor
