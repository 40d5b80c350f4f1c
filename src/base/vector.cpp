/*
 * Normalizes a copy of a vector and divides homogeneous coordinates by w.
 */
#include "base/vector.h"

#include <cmath>

#include "base/scalar.h"

namespace valcor {

Vector3 normalized(const Vector3& v) {
  Vector3 copy = v;
  return normalize(copy);
}

Vector4& homogenize(Vector4& v) {
  // Must not be zero; (2, 4, 6, 2) becomes (1, 2, 3, 1).
  float w = v.w;
  v = {v.x / w, v.y / w, v.z / w, v.w / w};
  return v;
}

}  // namespace valcor
