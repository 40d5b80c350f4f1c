// Parameter reads for the effect operators. Stored values are outside
// input: counts are clamped to the parameter's range and non-finite floats
// count as 0, so no node is built from a value its pass cannot use.
#pragma once

#include <cmath>
#include <cstdint>

#include "base/color.h"
#include "base/vector.h"
#include "ops/parameter.h"

namespace valcor {

inline int32_t clampedInt(const OperatorParameter* p, int32_t lo, int32_t hi, int component = 0) {
  int32_t v = p->asInt(component);
  return v < lo ? lo : v > hi ? hi : v;
}

inline float finiteFloat(const OperatorParameter* p, int component = 0) {
  float v = p->asFloat(component);
  return std::isfinite(v) ? v : 0.0f;
}

inline float clampedFloat(const OperatorParameter* p, float lo, float hi, int component = 0) {
  float v = p->asFloat(component);
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}

inline Vector2 vector2Of(const OperatorParameter* p) { return {finiteFloat(p, 0), finiteFloat(p, 1)}; }

inline Vector3 vector3Of(const OperatorParameter* p) {
  return {finiteFloat(p, 0), finiteFloat(p, 1), finiteFloat(p, 2)};
}

// Colour parameters reach the nodes with 8 bits per channel.
inline Color colorOf(const OperatorParameter* p) {
  Vector4 v = p->asVector4();
  return Color::fromVector4(Vector4{v.x, v.y, v.z, 1.0f});
}

}  // namespace valcor
