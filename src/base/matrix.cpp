/*
 * Builds and combines the transforms for placing objects, viewing and projecting. The builders for
 * translation, scale and rotation each fill a matrix that starts as the identity and pass it to
 * multiplyInPlace, so the order of calls is the order in which a point meets the transforms.
 * compose chains them from an identity, while the projection, view, cube face and quaternion
 * functions write their entries directly.
 */
#include "base/matrix.h"

#include <cmath>
#include <utility>

#include "base/scalar.h"

namespace valcor {

Matrix4x4 multiply(const Matrix4x4& a, const Matrix4x4& b) {
  // The result is built apart from the inputs, which lets multiplyInPlace assign it over a.
  Matrix4x4 r;
  for (int i = 0; i < 4; ++i) {
    const float* row = a.m + 4 * i;
    for (int j = 0; j < 4; ++j) {
      r.m[4 * i + j] = row[0] * b.m[j] + row[1] * b.m[4 + j] + row[2] * b.m[8 + j] + row[3] * b.m[12 + j];
    }
  }
  return r;
}

Matrix4x4& multiplyInPlace(Matrix4x4& a, const Matrix4x4& b) {
  a = multiply(a, b);
  return a;
}

// Cofactor expansion over 2x2 minors of the upper and lower row pairs,
// evaluated in double and rounded once per entry.
bool inverse(Matrix4x4& m) {
  // Working from a copy keeps m intact until the determinant has passed its test.
  double a[16];
  for (int i = 0; i < 16; ++i) a[i] = m.m[i];

  // s0 to s5 are minors of the first two rows, c0 to c5 those of the last two. Each serves the
  // determinant and several cofactors.
  double s0 = a[0] * a[5] - a[4] * a[1];
  double s1 = a[0] * a[6] - a[4] * a[2];
  double s2 = a[0] * a[7] - a[4] * a[3];
  double s3 = a[1] * a[6] - a[5] * a[2];
  double s4 = a[1] * a[7] - a[5] * a[3];
  double s5 = a[2] * a[7] - a[6] * a[3];
  double c5 = a[10] * a[15] - a[14] * a[11];
  double c4 = a[9] * a[15] - a[13] * a[11];
  double c3 = a[9] * a[14] - a[13] * a[10];
  double c2 = a[8] * a[15] - a[12] * a[11];
  double c1 = a[8] * a[14] - a[12] * a[10];
  double c0 = a[8] * a[13] - a[12] * a[9];

  double det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  // A NaN or infinite determinant is refused like zero, before anything is written to m.
  if (det == 0.0 || !std::isfinite(det)) return false;
  double k = 1.0 / det;

  double b[16] = {
      (a[5] * c5 - a[6] * c4 + a[7] * c3),
      (-a[1] * c5 + a[2] * c4 - a[3] * c3),
      (a[13] * s5 - a[14] * s4 + a[15] * s3),
      (-a[9] * s5 + a[10] * s4 - a[11] * s3),
      (-a[4] * c5 + a[6] * c2 - a[7] * c1),
      (a[0] * c5 - a[2] * c2 + a[3] * c1),
      (-a[12] * s5 + a[14] * s2 - a[15] * s1),
      (a[8] * s5 - a[10] * s2 + a[11] * s1),
      (a[4] * c4 - a[5] * c2 + a[7] * c0),
      (-a[0] * c4 + a[1] * c2 - a[3] * c0),
      (a[12] * s4 - a[13] * s2 + a[15] * s0),
      (-a[8] * s4 + a[9] * s2 - a[11] * s0),
      (-a[4] * c3 + a[5] * c1 - a[6] * c0),
      (a[0] * c3 - a[1] * c1 + a[2] * c0),
      (-a[12] * s3 + a[13] * s1 - a[14] * s0),
      (a[8] * s3 - a[9] * s1 + a[10] * s0),
  };
  // For a scale of 2 on three axes, det is 8 and b[0] is 4, so m0 becomes 4 / 8 = 0.5.
  for (int i = 0; i < 16; ++i) m.m[i] = float(b[i] * k);
  return true;
}

Matrix4x4& transpose(Matrix4x4& m) {
  std::swap(m.m[1], m.m[4]);
  std::swap(m.m[2], m.m[8]);
  std::swap(m.m[3], m.m[12]);
  std::swap(m.m[6], m.m[9]);
  std::swap(m.m[7], m.m[13]);
  std::swap(m.m[11], m.m[14]);
  return m;
}

Vector3 translation(const Matrix4x4& m) { return {m.m[12], m.m[13], m.m[14]}; }

Vector3 transformPoint(const Vector3& p, const Matrix4x4& m) {
  const float* e = m.m;
  return {p.x * e[0] + p.y * e[4] + p.z * e[8] + e[12],
          p.x * e[1] + p.y * e[5] + p.z * e[9] + e[13],
          p.x * e[2] + p.y * e[6] + p.z * e[10] + e[14]};
}

// Gives what transformPoint gives for the transposed matrix, so here the translation is read from
// m3, m7 and m11.
Vector3 transformPointTransposed(const Matrix4x4& m, const Vector3& p) {
  const float* e = m.m;
  return {e[0] * p.x + e[1] * p.y + e[2] * p.z + e[3],
          e[4] * p.x + e[5] * p.y + e[6] * p.z + e[7],
          e[8] * p.x + e[9] * p.y + e[10] * p.z + e[11]};
}

Vector4 transform(const Vector4& v, const Matrix4x4& m) {
  const float* e = m.m;
  return {v.x * e[0] + v.y * e[4] + v.z * e[8] + v.w * e[12],
          v.x * e[1] + v.y * e[5] + v.z * e[9] + v.w * e[13],
          v.x * e[2] + v.y * e[6] + v.z * e[10] + v.w * e[14],
          v.x * e[3] + v.y * e[7] + v.z * e[11] + v.w * e[15]};
}

Matrix4x4& translate(Matrix4x4& m, const Vector3& t) {
  Matrix4x4 tm;
  tm.m[12] = t.x;
  tm.m[13] = t.y;
  tm.m[14] = t.z;
  return multiplyInPlace(m, tm);
}

Matrix4x4& scale(Matrix4x4& m, const Vector3& s) {
  Matrix4x4 sm;
  sm.m[0] = s.x;
  sm.m[5] = s.y;
  sm.m[10] = s.z;
  return multiplyInPlace(m, sm);
}

// A positive quarter turn takes +Y to +Z about x, +Z to +X about y, and +X to +Y about z. The
// three products must stay in this order, as rotations don't commute.
Matrix4x4& rotateEuler(Matrix4x4& m, const Vector3& angles) {
  float c = cos(angles.x), s = sin(angles.x);
  Matrix4x4 rx;
  rx.m[5] = c;
  rx.m[6] = s;
  rx.m[9] = -s;
  rx.m[10] = c;
  multiplyInPlace(m, rx);

  c = cos(angles.y);
  s = sin(angles.y);
  Matrix4x4 ry;
  ry.m[0] = c;
  ry.m[2] = -s;
  ry.m[8] = s;
  ry.m[10] = c;
  multiplyInPlace(m, ry);

  c = cos(angles.z);
  s = sin(angles.z);
  Matrix4x4 rz;
  rz.m[0] = c;
  rz.m[1] = s;
  rz.m[4] = -s;
  rz.m[5] = c;
  return multiplyInPlace(m, rz);
}

Matrix4x4 compose(const Vector3& rotation, const Vector3& translation, const Vector3& scaling,
                  bool translateFirst) {
  Matrix4x4 m;
  scale(m, scaling);
  // With translation (1, 0, 0) and a quarter turn about z, the origin ends at (1, 0, 0) by
  // default, but at (0, 1, 0) with translateFirst, because the turn then moves the offset too.
  if (translateFirst) {
    translate(m, translation);
    rotateEuler(m, rotation);
  } else {
    rotateEuler(m, rotation);
    translate(m, translation);
  }
  return m;
}

// zNear and zFar must differ and aspect must not be 0. A field of view of 90 degrees gives c = 1.
Matrix4x4 perspective(float fovDegrees, float aspect, float zNear, float zFar) {
  float c = cot(degToRad(fovDegrees) * 0.5f);
  Matrix4x4 m = Matrix4x4::zero();
  m.m[0] = c / aspect;
  m.m[5] = c;
  m.m[10] = zFar / (zFar - zNear);
  // Copies view z into w for the later division. Depth z = zNear then gives 0, and z = zFar gives
  // zFar / zFar = 1.
  m.m[11] = 1.0f;
  m.m[14] = -zFar * zNear / (zFar - zNear);
  return m;
}

// Opposite bounds must differ. With left 0 and right 800, m0 is 0.0025 and m12 is -1, so x runs
// from -1 to 1. w stays 1 from the identity.
Matrix4x4 orthographic(float left, float right, float bottom, float top, float zNear, float zFar) {
  Matrix4x4 m;
  m.m[0] = 2.0f / (right - left);
  m.m[12] = (right + left) / (left - right);
  m.m[5] = 2.0f / (top - bottom);
  m.m[13] = -(top + bottom) / (top - bottom);
  m.m[10] = 1.0f / (zFar - zNear);
  m.m[14] = zNear / (zNear - zFar);
  return m;
}

// The camera axes go into the columns, which inverts its rotation, and the dot products move eye
// to the origin. From eye (0, 0, -5) towards the origin, m14 is 5. The target must differ from
// eye, and up must not be parallel to the view direction, or x has no direction.
Matrix4x4 lookAt(const Vector3& eye, const Vector3& target, const Vector3& up) {
  Vector3 z = normalized(target - eye);
  Vector3 x = normalized(cross(up, z));
  Vector3 y = cross(z, x);
  Matrix4x4 m = Matrix4x4::zero();
  m.m[0] = x.x;
  m.m[1] = y.x;
  m.m[2] = z.x;
  m.m[4] = x.y;
  m.m[5] = y.y;
  m.m[6] = z.y;
  m.m[8] = x.z;
  m.m[9] = y.z;
  m.m[10] = z.z;
  m.m[12] = -dot(x, eye);
  m.m[13] = -dot(y, eye);
  m.m[14] = -dot(z, eye);
  m.m[15] = 1.0f;
  return m;
}

// Each matrix turns the direction of its face onto +Z, the view direction: for face 0, (1, 0, 0)
// becomes (0, 0, 1).
Matrix4x4 cubeFaceRotation(int face) {
  Matrix4x4 m = Matrix4x4::zero();
  m.m[15] = 1.0f;
  switch (face) {
    case 0:
      m.m[2] = 1.0f;
      m.m[5] = 1.0f;
      m.m[8] = -1.0f;
      break;
    case 1:
      m.m[2] = -1.0f;
      m.m[5] = 1.0f;
      m.m[8] = 1.0f;
      break;
    case 2:
      m.m[0] = 1.0f;
      m.m[6] = 1.0f;
      m.m[9] = -1.0f;
      break;
    case 3:
      m.m[0] = 1.0f;
      m.m[6] = -1.0f;
      m.m[9] = 1.0f;
      break;
    case 5:
      m.m[0] = -1.0f;
      m.m[5] = 1.0f;
      m.m[10] = -1.0f;
      break;
    default:
      // Face 4 (+Z) and out-of-range faces: no rotation.
      return Matrix4x4::identity();
  }
  return m;
}

Matrix4x4 fromQuaternion(const Quaternion& q) {
  float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  // Dividing by the squared length removes the scale of q: (0, 0, 2, 2) has n = 8 and s = 0.25,
  // giving m0 = 0 and m1 = 1, a quarter turn about z. With s = 0 the diagonal stays 1.
  float s = n == 0.0f ? 0.0f : 2.0f / n;
  Matrix4x4 m = Matrix4x4::zero();
  m.m[0] = 1.0f - s * (q.y * q.y + q.z * q.z);
  m.m[1] = s * (q.x * q.y + q.z * q.w);
  m.m[2] = s * (q.x * q.z - q.y * q.w);
  m.m[4] = s * (q.x * q.y - q.z * q.w);
  m.m[5] = 1.0f - s * (q.x * q.x + q.z * q.z);
  m.m[6] = s * (q.y * q.z + q.x * q.w);
  m.m[8] = s * (q.x * q.z + q.y * q.w);
  m.m[9] = s * (q.y * q.z - q.x * q.w);
  m.m[10] = 1.0f - s * (q.x * q.x + q.y * q.y);
  m.m[15] = 1.0f;
  return m;
}

}  // namespace valcor
