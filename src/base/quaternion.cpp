/*
 * Builds, combines and interpolates quaternions with free functions that share no state. log and
 * exp convert between a unit quaternion and its axis times half the rotation angle; squadControl
 * works in that space to derive control points, which squad then blends through nested slerps.
 * slerp and log expect unit input, since they read an angle straight from a cosine.
 */
#include "base/quaternion.h"

#include <cmath>

#include "base/scalar.h"

namespace valcor {

namespace {

Vector3 vectorPart(const Quaternion& q) { return {q.x, q.y, q.z}; }

float dot4(const Quaternion& a, const Quaternion& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// Products of unit quaternions can land a rounding step outside [-1, 1];
// acos would give NaN there instead of the angle 0 or pi.
float clampedAcos(float c) {
  if (c > 1.0f) c = 1.0f;
  if (c < -1.0f) c = -1.0f;
  return acos(c);
}

}  // namespace

Quaternion add(const Quaternion& a, const Quaternion& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}

Quaternion scale(const Quaternion& q, float f) { return {q.x * f, q.y * f, q.z * f, q.w * f}; }

Quaternion conjugate(const Quaternion& q) { return {-q.x, -q.y, -q.z, q.w}; }

float length(const Quaternion& q) {
  // Squares of floats always fit in a double, so very large or very small components neither
  // overflow nor vanish before the root.
  double x = q.x, y = q.y, z = q.z, w = q.w;
  return float(std::sqrt(x * x + y * y + z * z + w * w));
}

Quaternion& normalize(Quaternion& q) {
  float len = length(q);
  if (len == 0.0f) return q;
  q = scale(q, 1.0f / len);
  return q;
}

Quaternion normalized(const Quaternion& q) {
  Quaternion copy = q;
  return normalize(copy);
}

Quaternion multiply(const Quaternion& a, const Quaternion& b) {
  Vector3 av = vectorPart(a), bv = vectorPart(b);
  Vector3 v = cross(av, bv) + av * b.w + bv * a.w;
  return {v.x, v.y, v.z, a.w * b.w - dot(av, bv)};
}

Quaternion fromAxisAngle(const Vector3& axis, float angle) {
  float half = angle * 0.5f;
  // The axis must already have length 1: sin(half) scales only the vector part, so another length
  // changes the angle, and the final normalize cannot undo that.
  Vector3 v = axis * sin(half);
  Quaternion q{v.x, v.y, v.z, cos(half)};
  return normalize(q);
}

Quaternion fromEuler(float x, float y, float z) {
  float cx = cos(x * 0.5f), sx = sin(x * 0.5f);
  float cy = cos(y * 0.5f), sy = sin(y * 0.5f);
  float cz = cos(z * 0.5f), sz = sin(z * 0.5f);
  return {sx * cy * cz - cx * sy * sz, cx * sy * cz + sx * cy * sz, cx * cy * sz - sx * sy * cz,
          cx * cy * cz + sx * sy * sz};
}

Quaternion log(const Quaternion& q) {
  float theta = clampedAcos(q.w);
  float s = sin(theta);
  // For a tiny angle sin(theta) and theta agree, so the vector part already is the result and the
  // division by s is avoided.
  if (isNearZero(s)) return {q.x, q.y, q.z, 0.0f};
  Vector3 v = vectorPart(q) / s * theta;
  return {v.x, v.y, v.z, 0.0f};
}

Quaternion exp(const Quaternion& q) {
  Vector3 v = vectorPart(q);
  float theta = length(v);
  float s = sin(theta);
  float c = cos(theta);
  if (isNearZero(s)) return {q.x, q.y, q.z, c};
  v = v * s / theta;
  return {v.x, v.y, v.z, c};
}

Quaternion lerp(const Quaternion& a, const Quaternion& b, float t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}

Quaternion slerp(const Quaternion& a, const Quaternion& b, float t) {
  float theta = clampedAcos(dot4(a, b));
  // sin(theta) is the divisor below, so nearly equal inputs take the linear blend. For
  // perpendicular inputs and t = 0.5 both weights are sin(pi/4) / 1, about 0.707.
  if (theta < NearZero) return lerp(a, b, t);
  float s = sin(theta);
  float ka = sin((1.0f - t) * theta) / s;
  float kb = sin(t * theta) / s;
  return add(scale(a, ka), scale(b, kb));
}

Quaternion squadControl(const Quaternion& prev, const Quaternion& q, const Quaternion& next) {
  // For unit q the conjugate is the inverse, so each log measures the turn from q to one
  // neighbour. If both neighbours equal q, the sum is zero and q comes back.
  Quaternion inv = conjugate(q);
  Quaternion sum = add(log(multiply(inv, prev)), log(multiply(inv, next)));
  return multiply(q, exp(scale(sum, -0.25f)));
}

Quaternion squad(float t, const Quaternion& q0, const Quaternion& q1, const Quaternion& s0,
                 const Quaternion& s1) {
  // The weight is 0 at t = 0 and t = 1, so the curve meets q0 and q1 there; it peaks at 0.5 for t
  // = 0.5.
  return slerp(slerp(q0, q1, t), slerp(s0, s1, t), 2.0f * t * (1.0f - t));
}

}  // namespace valcor
