#include "base/vector.h"

#include <cmath>

#include "base/scalar.h"

namespace valcor {

// The sum of squares is taken in double so that neither very large nor very
// small components overflow or underflow before the root; one rounding.
float length(const Vector3& v) {
  double x = v.x, y = v.y, z = v.z;
  return float(std::sqrt(x * x + y * y + z * z));
}

Vector3& normalize(Vector3& v) {
  float len = length(v);
  if (isNearZero(len)) {
    v.w = 0.0f;
    return v;
  }
  float inv = 1.0f / len;
  v = {v.x * inv, v.y * inv, v.z * inv};
  return v;
}

Vector3 normalized(const Vector3& v) {
  Vector3 copy = v;
  return normalize(copy);
}

Vector4& homogenize(Vector4& v) {
  float w = v.w;
  v = {v.x / w, v.y / w, v.z / w, v.w / w};
  return v;
}

}  // namespace valcor
