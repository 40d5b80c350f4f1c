// Cubic splines through Vector3 control points.
#pragma once

#include "base/vector.h"

namespace valcor {

// Catmull-Rom segment between p1 (t = 0) and p2 (t = 1).
Vector3 catmullRom(float t, const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3);

// Cubic Bezier by de Casteljau's construction. The tangent is the difference of
// the last two intermediate points (a third of the derivative), not normalized.
// Returns point.
Vector3& bezier(float t, const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3,
                Vector3& point, Vector3& tangent);

}  // namespace valcor
