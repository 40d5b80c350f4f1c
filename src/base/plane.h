// Planes as a normal and an offset: p lies in front when dot(normal, p) + d > 0.
#pragma once

#include <type_traits>

#include "base/vector.h"

namespace valcor {

// Which side of a plane a point lies on; the values are the classification
// codes used throughout.
enum PlaneSide : int { PlaneFront = 0, PlaneBack = 1, PlaneOn = 2 };

struct Plane {
  Vector3 normal;
  float d = 0.0f;

  // Through a, b and c; the normal is cross(c - b, a - b), normalized.
  static Plane fromPoints(const Vector3& a, const Vector3& b, const Vector3& c) {
    Plane p;
    p.normal = normalized(cross(c - b, a - b));
    p.d = -dot(p.normal, a);
    return p;
  }

  float distance(const Vector3& p) const { return dot(normal, p) + d; }

  // Points within 1e-6 of the plane count as on it.
  PlaneSide classify(const Vector3& p) const {
    float dist = distance(p);
    if (dist > 1e-6f) return PlaneFront;
    if (dist < -1e-6f) return PlaneBack;
    return PlaneOn;
  }
};

static_assert(std::is_trivially_copyable_v<Plane>);

}  // namespace valcor
