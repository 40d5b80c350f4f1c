// Vector value types. Plain, trivially copyable structs: arrays of them are
// copied as raw bytes. Arithmetic is single precision in the order written.
#pragma once

#include <cmath>
#include <type_traits>

#include "base/scalar.h"

namespace valcor {

struct Vector2 {
  float x = 0.0f;
  float y = 0.0f;

  constexpr Vector2() = default;
  constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}

  bool operator==(const Vector2&) const = default;

  static const Vector2 Zero;
  static const Vector2 UnitX;
  static const Vector2 UnitY;
};

inline constexpr Vector2 Vector2::Zero{0.0f, 0.0f};
inline constexpr Vector2 Vector2::UnitX{1.0f, 0.0f};
inline constexpr Vector2 Vector2::UnitY{0.0f, 1.0f};

constexpr Vector2 operator+(const Vector2& a, const Vector2& b) { return {a.x + b.x, a.y + b.y}; }
constexpr Vector2 operator-(const Vector2& a, const Vector2& b) { return {a.x - b.x, a.y - b.y}; }
constexpr Vector2 operator-(const Vector2& a) { return {-a.x, -a.y}; }
constexpr Vector2 operator*(const Vector2& a, float f) { return {a.x * f, a.y * f}; }
constexpr Vector2 operator*(float f, const Vector2& a) { return a * f; }

// Three components plus a padding w that every operation writes as 0 and
// never reads, so a Vector3 has the same 16-byte layout as a Vector4.
struct Vector3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 0.0f;

  constexpr Vector3() = default;
  constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_), w(0.0f) {}

  // Compares x, y and z only; w carries no value.
  constexpr bool operator==(const Vector3& o) const { return x == o.x && y == o.y && z == o.z; }

  Vector3& operator+=(const Vector3& o) { return *this = {x + o.x, y + o.y, z + o.z}; }
  Vector3& operator-=(const Vector3& o) { return *this = {x - o.x, y - o.y, z - o.z}; }
  Vector3& operator*=(float f) { return *this = {x * f, y * f, z * f}; }
  Vector3& operator/=(float f) {
    float inv = 1.0f / f;
    return *this = {x * inv, y * inv, z * inv};
  }

  static const Vector3 Zero;
  static const Vector3 UnitX;
  static const Vector3 UnitY;
  static const Vector3 UnitZ;
};

inline constexpr Vector3 Vector3::Zero{0.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::UnitX{1.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::UnitY{0.0f, 1.0f, 0.0f};
inline constexpr Vector3 Vector3::UnitZ{0.0f, 0.0f, 1.0f};

constexpr Vector3 operator+(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr Vector3 operator-(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr Vector3 operator-(const Vector3& a) { return {-a.x, -a.y, -a.z}; }
constexpr Vector3 operator*(const Vector3& a, float f) { return {a.x * f, a.y * f, a.z * f}; }
constexpr Vector3 operator*(float f, const Vector3& a) { return a * f; }
// Division by a float multiplies by its reciprocal.
constexpr Vector3 operator/(const Vector3& a, float f) {
  float inv = 1.0f / f;
  return {a.x * inv, a.y * inv, a.z * inv};
}
// Component-wise product.
constexpr Vector3 operator*(const Vector3& a, const Vector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
// (f/x, f/y, f/z).
constexpr Vector3 operator/(float f, const Vector3& a) { return {f / a.x, f / a.y, f / a.z}; }

constexpr float lengthSquared(const Vector3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
// The sum of squares is taken in double so that neither very large nor very
// small components overflow or underflow before the root; one rounding.
inline float length(const Vector3& v) {
  double x = v.x, y = v.y, z = v.z;
  return float(std::sqrt(x * x + y * y + z * z));
}
constexpr float dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr Vector3 cross(const Vector3& a, const Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// In place; a vector whose length is near zero keeps its components.
inline Vector3& normalize(Vector3& v) {
  float len = length(v);
  if (isNearZero(len)) {
    v.w = 0.0f;
    return v;
  }
  float inv = 1.0f / len;
  v = {v.x * inv, v.y * inv, v.z * inv};
  return v;
}
Vector3 normalized(const Vector3& v);

struct Vector4 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 0.0f;

  constexpr Vector4() = default;
  constexpr Vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

  bool operator==(const Vector4&) const = default;
};

constexpr Vector4 operator+(const Vector4& a, const Vector4& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
constexpr Vector4 operator-(const Vector4& a, const Vector4& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
constexpr Vector4 operator*(const Vector4& a, float f) { return {a.x * f, a.y * f, a.z * f, a.w * f}; }
constexpr Vector4 operator*(float f, const Vector4& a) { return a * f; }
constexpr Vector4 operator/(const Vector4& a, float f) {
  float inv = 1.0f / f;
  return {a.x * inv, a.y * inv, a.z * inv, a.w * inv};
}
// In place: x, y, z and w divided by w (w becomes 1).
Vector4& homogenize(Vector4& v);

static_assert(std::is_trivially_copyable_v<Vector2> && sizeof(Vector2) == 8);
static_assert(std::is_trivially_copyable_v<Vector3> && sizeof(Vector3) == 16);
static_assert(std::is_trivially_copyable_v<Vector4> && sizeof(Vector4) == 16);
static_assert(std::is_standard_layout_v<Vector3> && std::is_standard_layout_v<Vector4>);

}  // namespace valcor
