// What sampling a path yields, and the hook through which parameters sample
// path operators (registered by the layer that implements paths).
#pragma once

#include "base/quaternion.h"
#include "base/vector.h"

namespace valcor {

class Operator;

struct PathSample {
  Vector4 value{0, 0, 0, 0};
  Vector4 scale{1, 1, 1, 0};
  Vector4 rotation{0, 0, 0, 0};
  Quaternion orientation{0, 0, 0, 1};
};

// Samples the key list of a path operator at a time; caller identifies the
// sampling object for paths that keep per-caller state.
using PathSampler = PathSample (*)(Operator* path, float time, const void* caller);
void setPathSampler(PathSampler sampler);
PathSampler pathSampler();

// The times of the first and last key of a path operator; false for
// anything that is not a path.
using PathKeyRange = bool (*)(const Operator* path, float& first, float& last);
void setPathKeyRange(PathKeyRange range);
PathKeyRange pathKeyRange();

}  // namespace valcor
