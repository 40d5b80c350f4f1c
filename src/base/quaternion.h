// Quaternions: vector part x, y, z and scalar part w, laid out like a Vector4.
// Rotation quaternions are unit length; the operations below do not assume it
// unless they say so.
#pragma once

#include <type_traits>

#include "base/vector.h"

namespace valcor {

struct Quaternion {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;

  constexpr Quaternion() = default;
  constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

  bool operator==(const Quaternion&) const = default;
};

static_assert(std::is_trivially_copyable_v<Quaternion> && sizeof(Quaternion) == 16);

Quaternion add(const Quaternion& a, const Quaternion& b);
// All four components times f.
Quaternion scale(const Quaternion& q, float f);
Quaternion conjugate(const Quaternion& q);
float length(const Quaternion& q);
// In place: all four components times 1/length. The zero quaternion, which
// has no direction, is left as it is.
Quaternion& normalize(Quaternion& q);
Quaternion normalized(const Quaternion& q);
// Hamilton product a b.
Quaternion multiply(const Quaternion& a, const Quaternion& b);
Quaternion fromAxisAngle(const Vector3& axis, float angle);
// Rotation by x about X, then y about Y, then z about Z (radians).
Quaternion fromEuler(float x, float y, float z);
Quaternion log(const Quaternion& q);
// Of a pure quaternion; w of the argument is ignored.
Quaternion exp(const Quaternion& q);
// Component-wise, not normalized.
Quaternion lerp(const Quaternion& a, const Quaternion& b, float t);
// Along the arc from a to b as given: no flip to the shorter arc.
Quaternion slerp(const Quaternion& a, const Quaternion& b, float t);
// Inner control point at q for spherical cubic interpolation.
Quaternion squadControl(const Quaternion& prev, const Quaternion& q, const Quaternion& next);
Quaternion squad(float t, const Quaternion& q0, const Quaternion& q1, const Quaternion& s0,
                 const Quaternion& s1);

}  // namespace valcor
