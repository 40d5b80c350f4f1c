/*
 * Evaluates cubic curve segments from four control points, as an expanded polynomial or by
 * repeated linear blends.
 */
#include "base/spline.h"

namespace valcor {

Vector3 catmullRom(float t, const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3) {
  float t2 = t * t;
  float t3 = t2 * t;
  return (p1 * 2.0f + (p2 - p0) * t + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * t2 +
          (p1 * 3.0f - p0 - p2 * 3.0f + p3) * t3) *
         0.5f;
}

Vector3& bezier(float t, const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3,
                Vector3& point, Vector3& tangent) {
  float u = 1.0f - t;
  Vector3 a = p0 * u + p1 * t;
  Vector3 b = p1 * u + p2 * t;
  Vector3 c = p2 * u + p3 * t;
  Vector3 d = a * u + b * t;
  Vector3 e = b * u + c * t;
  // The control points have all been read by now, so point or tangent may refer to one of them.
  point = d * u + e * t;
  tangent = e - d;
  return point;
}

}  // namespace valcor
