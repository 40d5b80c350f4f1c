// 4x4 matrices in the row-vector convention: points are multiplied on the
// left (v x M), storage is row-major with the translation in m12, m13, m14,
// coordinates are left-handed and projections map depth to 0 ... 1.
#pragma once

#include <type_traits>

#include "base/quaternion.h"
#include "base/vector.h"

namespace valcor {

struct Matrix4x4 {
  // m0 ... m3 are the first row.
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  static constexpr Matrix4x4 zero() {
    Matrix4x4 r;
    for (float& e : r.m) e = 0.0f;
    return r;
  }
  static constexpr Matrix4x4 identity() { return Matrix4x4{}; }

  bool operator==(const Matrix4x4&) const = default;
};

static_assert(std::is_trivially_copyable_v<Matrix4x4> && sizeof(Matrix4x4) == 64);

// a x b: row i of the result is the sum over k of a[i][k] times row k of b.
Matrix4x4 multiply(const Matrix4x4& a, const Matrix4x4& b);
// a <- a x b; b may be a itself.
Matrix4x4& multiplyInPlace(Matrix4x4& a, const Matrix4x4& b);
inline Matrix4x4 operator*(const Matrix4x4& a, const Matrix4x4& b) { return multiply(a, b); }

// General inverse in place. A singular matrix (determinant 0) has no inverse:
// it is left unchanged and the call returns false.
bool inverse(Matrix4x4& m);
Matrix4x4& transpose(Matrix4x4& m);

// (m12, m13, m14).
Vector3 translation(const Matrix4x4& m);
// p x M for the point (p, 1), without the division by w.
Vector3 transformPoint(const Vector3& p, const Matrix4x4& m);
// M x p for the column (p, 1): the rows of M dotted with the point.
Vector3 transformPointTransposed(const Matrix4x4& m, const Vector3& p);
// v x M with all four components.
Vector4 transform(const Vector4& v, const Matrix4x4& m);
inline Vector4 operator*(const Vector4& v, const Matrix4x4& m) { return transform(v, m); }

// These post-multiply in place: M <- M x T, M <- M x S, M <- M x Rx x Ry x Rz,
// so the new transform applies after the existing one. Angles in radians.
Matrix4x4& translate(Matrix4x4& m, const Vector3& t);
Matrix4x4& scale(Matrix4x4& m, const Vector3& s);
Matrix4x4& rotateEuler(Matrix4x4& m, const Vector3& angles);

// Scale, then rotation then translation (S x R x T), or with translateFirst
// scale, translation, rotation (S x T x R).
Matrix4x4 compose(const Vector3& rotation, const Vector3& translation, const Vector3& scaling,
                  bool translateFirst);

// Left-handed projection with a vertical field of view in degrees.
Matrix4x4 perspective(float fovDegrees, float aspect, float zNear, float zFar);
Matrix4x4 orthographic(float left, float right, float bottom, float top, float zNear, float zFar);
// Left-handed view matrix looking from eye towards target.
Matrix4x4 lookAt(const Vector3& eye, const Vector3& target, const Vector3& up);
// View rotation for cube map face 0 ... 5 (+X, -X, +Y, -Y, +Z, -Z); any other
// face number gives the identity, like +Z.
Matrix4x4 cubeFaceRotation(int face);
// Rotation of q, which need not be unit length; the zero quaternion gives the
// identity.
Matrix4x4 fromQuaternion(const Quaternion& q);

}  // namespace valcor
