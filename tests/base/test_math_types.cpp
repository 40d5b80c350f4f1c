/*
 * Checks the vector, matrix, quaternion, plane, colour and spline code against figures worked by
 * hand and, for matrices and rotations, against GLM in double precision. Matrices here are stored
 * row by row and multiply row vectors from the left, so toGlm hands GLM the transpose and products
 * appear in reverse order in the GLM expressions. Random operands come from Inputs with a fixed
 * seed in each test, so a failure repeats from run to run. Exact comparison is used where the
 * result must match bit for bit, and a tolerance where rounding may differ.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <type_traits>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/ext/quaternion_common.hpp>
#include <glm/ext/quaternion_double.hpp>
#include <glm/ext/quaternion_trigonometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>

#include "base/box.h"
#include "base/color.h"
#include "base/matrix.h"
#include "base/plane.h"
#include "base/quaternion.h"
#include "base/spline.h"
#include "base/vector.h"

namespace valcor {
namespace {

constexpr float Pi = std::numbers::pi_v<float>;

// GLM multiplies column vectors and indexes g[column][row], so its matrix for
// a transform is the transpose of ours; g[i][j] therefore holds our m[4i + j].
// The oracle runs in double.
glm::dmat4 toGlm(const Matrix4x4& a) {
  glm::dmat4 g;
  // For example, the x translation in m[12] lands in g[3][0], column 3 and row 0, which is where
  // GLM keeps it.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) g[i][j] = a.m[4 * i + j];
  return g;
}

// The GLM constructor takes w first, while ours takes it last.
glm::dquat toGlm(const Quaternion& q) { return glm::dquat(q.w, q.x, q.y, q.z); }

void expectMatrixNear(const Matrix4x4& a, const glm::dmat4& g, double tolerance) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double expected = g[i][j];
      // The tolerance is relative for entries larger than 1 and absolute below that: with 1e-5, an
      // entry of 100 may be off by 1e-3 but an entry of 0 only by 1e-5.
      EXPECT_NEAR(a.m[4 * i + j], expected, tolerance * std::max(1.0, std::fabs(expected))) << "m" << 4 * i + j;
    }
}

void expectMatrixNear(const Matrix4x4& a, const Matrix4x4& b, float tolerance) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tolerance) << "m" << i;
}

void expectNear(const Vector3& a, const Vector3& b, float tolerance) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

// Signs count here. q and -q stand for the same rotation, yet this check tells them apart, so a
// result on the other side fails.
void expectQuaternionNear(const Quaternion& a, const Quaternion& b, float tolerance) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
  EXPECT_NEAR(a.w, b.w, tolerance);
}

void expectQuaternionNear(const Quaternion& a, const glm::dquat& g, double tolerance) {
  EXPECT_NEAR(a.x, g.x, tolerance);
  EXPECT_NEAR(a.y, g.y, tolerance);
  EXPECT_NEAR(a.z, g.z, tolerance);
  EXPECT_NEAR(a.w, g.w, tolerance);
}

// Deterministic test inputs independent of the generator under test.
class Inputs {
 public:
  explicit Inputs(uint32_t seed) : engine(seed) {}
  // The engine yields 32-bit values, so dividing by 2^32 in double gives a fraction from 0 up to
  // but not including 1 before it is rounded to float. A draw of 2^31 gives 0.5, which is 0 for
  // the range -1 to 1.
  float uniform(float lo, float hi) { return lo + (hi - lo) * float(double(engine()) / 4294967296.0); }
  Matrix4x4 matrix() {
    Matrix4x4 m;
    // Every entry is drawn before the diagonal is raised, so the diagonal ends between 2 and 4 and
    // the rest stays between -1 and 1.
    for (float& e : m.m) e = uniform(-1.0f, 1.0f);
    // Diagonal dominance keeps the matrices well conditioned.
    for (int i = 0; i < 4; ++i) m.m[5 * i] += 3.0f;
    return m;
  }
  Quaternion unitQuaternion() {
    // Braced initialisers are evaluated from left to right, so the draws go to x, y, z and w in
    // that order with every compiler. Parentheses would not promise this, and the fixed seeds
    // would then give different inputs.
    Quaternion q{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
    return normalized(q);
  }
  Vector3 vector(float range) { return {uniform(-range, range), uniform(-range, range), uniform(-range, range)}; }

 private:
  std::mt19937 engine;
};

// Vector3 has a fourth float that takes no part in its arithmetic. Filling it with 7 makes an
// operation show up if it reads that float or passes it on.
Vector3 withGarbageW(float x, float y, float z) {
  Vector3 v{x, y, z};
  v.w = 7.0f;
  return v;
}

// Layout and defaults

TEST(MathTypes, PlainTriviallyCopyableLayouts) {
  // The containers copy elements as raw bytes, which C++ allows only for trivially copyable types.
  // A user-written copy constructor or destructor in one of these types would stop the build here.
  static_assert(std::is_trivially_copyable_v<Vector2> && std::is_trivially_copyable_v<Vector3> &&
                std::is_trivially_copyable_v<Vector4> && std::is_trivially_copyable_v<Quaternion> &&
                std::is_trivially_copyable_v<Matrix4x4> && std::is_trivially_copyable_v<Plane> &&
                std::is_trivially_copyable_v<Box> && std::is_trivially_copyable_v<Color>);
  // 16 bytes are four floats, x, y, z and the spare w; a Color is four 16-bit channels.
  EXPECT_EQ(sizeof(Vector3), 16u);
  EXPECT_EQ(sizeof(Matrix4x4), 64u);
  EXPECT_EQ(sizeof(Color), 8u);

  // Byte copies round-trip, as the containers store them.
  Matrix4x4 source = perspective(60, 1.5f, 0.5f, 50);
  // The target starts as all zeros, so equality afterwards can only come from the copied bytes.
  Matrix4x4 copy = Matrix4x4::zero();
  std::memcpy(&copy, &source, sizeof copy);
  EXPECT_EQ(copy, source);
}

TEST(MathTypes, Defaults) {
  Matrix4x4 m;
  // Indices 0, 5, 10 and 15 are the diagonal, the multiples of 5 in a 4 by 4 matrix.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
  EXPECT_EQ(m, Matrix4x4::identity());
  for (float e : Matrix4x4::zero().m) EXPECT_EQ(e, 0.0f);

  Vector3 v;
  EXPECT_EQ(v.x, 0.0f);
  EXPECT_EQ(v.w, 0.0f);
  EXPECT_EQ(Vector4{}, Vector4(0, 0, 0, 0));
  EXPECT_EQ(Vector2{}, Vector2::Zero);
  // Unlike Vector4, whose default is all zeros, a default quaternion has w = 1, the identity
  // rotation.
  EXPECT_EQ(Quaternion{}, Quaternion(0, 0, 0, 1));
  Box box;
  EXPECT_EQ(box.min, Vector3::Zero);
  EXPECT_EQ(box.max, Vector3::Zero);
}

TEST(MathTypes, NamedVectors) {
  EXPECT_EQ(Vector2::UnitX, Vector2(1, 0));
  EXPECT_EQ(Vector2::UnitY, Vector2(0, 1));
  EXPECT_EQ(Vector2::Zero, Vector2(0, 0));
  EXPECT_EQ(Vector3::Zero, Vector3(0, 0, 0));
  EXPECT_EQ(Vector3::UnitX, Vector3(1, 0, 0));
  EXPECT_EQ(Vector3::UnitY, Vector3(0, 1, 0));
  EXPECT_EQ(Vector3::UnitZ, Vector3(0, 0, 1));
  for (const Vector3& axis : {Vector3::Zero, Vector3::UnitX, Vector3::UnitY, Vector3::UnitZ}) EXPECT_EQ(axis.w, 0.0f);
}

// Vector3

TEST(Vector3Ops, ArithmeticIgnoresAndClearsW) {
  // Both operands carry 7 in w, and each result in the table must still come out with w = 0.
  Vector3 a = withGarbageW(1, 2, 3);
  Vector3 b = withGarbageW(4, -8, 0.5f);
  struct Case {
    const char* name;
    Vector3 result;
    Vector3 expected;
  };
  const Case cases[] = {
      {"add", a + b, {5, -6, 3.5f}},
      {"subtract", a - b, {-3, 10, 2.5f}},
      {"negate", -a, {-1, -2, -3}},
      {"scale", a * 2.0f, {2, 4, 6}},
      {"scale left", 0.5f * a, {0.5f, 1, 1.5f}},
      {"divide", b / 4.0f, {1, -2, 0.125f}},
      {"component product", a * b, {4, -16, 1.5f}},
      {"float over vector", 8.0f / b, {2, -1, 16}},
      {"cross", cross(a, b), {2 * 0.5f - 3 * -8, 3 * 4 - 1 * 0.5f, 1 * -8 - 2 * 4}},
      {"normalized", normalized(withGarbageW(0, 3, 4)), {0, 0.6f, 0.8f}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, c.expected) << c.name;
    EXPECT_EQ(c.result.w, 0.0f) << c.name;
  }
  Vector3 accumulated = a;
  accumulated += b;
  EXPECT_EQ(accumulated.w, 0.0f);
  // 4 - 16 + 1.5 = -10.5; letting the w components in would add 7 * 7 = 49. In the same way the
  // squared length below would be 63 instead of 14.
  EXPECT_EQ(dot(a, b), 1 * 4 + 2 * -8 + 3 * 0.5f);
  EXPECT_EQ(lengthSquared(a), 14.0f);
  EXPECT_EQ(length(withGarbageW(2, 3, 6)), 7.0f);
}

TEST(Vector3Ops, DivisionMultipliesByTheReciprocal) {
  Vector3 v = Vector3(10, 10, 10) / 3.0f;
  // The division rounds once for 1/3 and again for each product, so the expected value has to be
  // formed in the same two steps for an exact match.
  const float reciprocal = 1.0f / 3.0f;
  const float viaReciprocal = 10.0f * reciprocal;
  ASSERT_NE(viaReciprocal, 10.0f / 3.0f);  // the two orders differ for these inputs
  EXPECT_EQ(v.x, viaReciprocal);
  // The compound form must round in the same way as the binary operator.
  Vector3 w = Vector3(10, 10, 10);
  w /= 3.0f;
  EXPECT_EQ(w, v);
}

TEST(Vector3Ops, CrossOfAxesIsTheThirdAxis) {
  EXPECT_EQ(cross(Vector3::UnitX, Vector3::UnitY), Vector3::UnitZ);
  EXPECT_EQ(cross(Vector3::UnitY, Vector3::UnitZ), Vector3::UnitX);
  EXPECT_EQ(cross(Vector3::UnitZ, Vector3::UnitX), Vector3::UnitY);
  EXPECT_EQ(cross(Vector3::UnitY, Vector3::UnitX), -Vector3::UnitZ);
}

TEST(Vector3Ops, NormalizeLeavesNearZeroVectorsUnchanged) {
  struct Case {
    Vector3 input;
    Vector3 expected;
    float tolerance;  // 0: bit for bit
  };
  // A vector about 7e-7 long stays as it is and one of 1e-5 is normalized, so the threshold lies
  // between them. The last case has components whose squares, such as 9e40, exceed the largest
  // float, about 3.4e38.
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 0}, 0},
      {{1e-7f, 0, 0}, {1e-7f, 0, 0}, 0},
      {{0, -5e-7f, 5e-7f}, {0, -5e-7f, 5e-7f}, 0},
      {{1e-5f, 0, 0}, {1, 0, 0}, 1e-7f},  // above the threshold: normalized
      {{0, 0, -3}, {0, 0, -1}, 0},
      {{3, 0, 4}, {0.6f, 0, 0.8f}, 0},
      {{0, 3e20f, 4e20f}, {0, 0.6f, 0.8f}, 1e-7f},  // squares beyond float range
  };
  for (const Case& c : cases) {
    Vector3 v = c.input;
    // w starts at 2 so that the check below also catches a path that leaves a short vector alone
    // and forgets to clear it.
    v.w = 2.0f;
    Vector3& returned = normalize(v);
    EXPECT_EQ(&returned, &v);
    if (c.tolerance == 0)
      EXPECT_EQ(v, c.expected) << c.input.x << " " << c.input.y << " " << c.input.z;
    else
      expectNear(v, c.expected, c.tolerance);
    EXPECT_EQ(v.w, 0.0f);
  }
  Vector3 source{0, 0, 2};
  // The copying form must leave its argument as it was, in contrast to normalize above, which
  // changes the vector it is given and returns a reference to it.
  EXPECT_EQ(normalized(source), Vector3::UnitZ);
  EXPECT_EQ(source, Vector3(0, 0, 2));
}

TEST(Vector3Ops, LengthOfExtremeComponents) {
  // Squaring in float would fail both ways: 3e20 squared overflows to infinity, and 3e-25 squared
  // is 9e-50, which underflows to 0 and would lose the length altogether.
  EXPECT_FLOAT_EQ(length(Vector3(3e20f, 4e20f, 0)), 5e20f);
  EXPECT_FLOAT_EQ(length(Vector3(3e-25f, 0, 4e-25f)), 5e-25f);
}

// Vector4

TEST(Vector4Ops, ScaleDivideHomogenize) {
  Vector4 v{2, 4, -6, 2};
  EXPECT_EQ(v * 0.5f, Vector4(1, 2, -3, 1));
  EXPECT_EQ(v / 2.0f, Vector4(1, 2, -3, 1));
  Vector4& h = homogenize(v);
  EXPECT_EQ(&h, &v);
  EXPECT_EQ(v, Vector4(1, 2, -3, 1));
  Vector4 thirds{1, 2, 3, 3};
  // w must come out as exactly 1, although 1/3 has no exact float value.
  homogenize(thirds);
  EXPECT_EQ(thirds.w, 1.0f);
}

TEST(Vector4Ops, TransformIsRowVectorTimesMatrix) {
  Inputs in(11);
  for (int n = 0; n < 5; ++n) {
    Matrix4x4 m = in.matrix();
    Vector4 v{in.uniform(-2, 2), in.uniform(-2, 2), in.uniform(-2, 2), in.uniform(-2, 2)};
    // Our row vector times m equals the transpose of m times a column vector, and toGlm already
    // gives that transpose, so GLM needs the matrix on the left.
    glm::dvec4 expected = toGlm(m) * glm::dvec4(v.x, v.y, v.z, v.w);
    Vector4 r = v * m;
    EXPECT_NEAR(r.x, expected.x, 1e-5);
    EXPECT_NEAR(r.y, expected.y, 1e-5);
    EXPECT_NEAR(r.z, expected.z, 1e-5);
    EXPECT_NEAR(r.w, expected.w, 1e-5);
    // Both spellings must give the same bits, so this comparison has no tolerance.
    EXPECT_EQ(transform(v, m), r);
  }
}

// Matrix4x4

TEST(Matrix, MultiplyMatchesGlm) {
  Inputs in(1);
  for (int n = 0; n < 8; ++n) {
    Matrix4x4 a = in.matrix(), b = in.matrix();
    // (A B)^T = B^T A^T.
    expectMatrixNear(multiply(a, b), toGlm(b) * toGlm(a), 1e-5);
    expectMatrixNear(a * b, toGlm(b) * toGlm(a), 1e-5);
  }
}

TEST(Matrix, MultiplyInPlaceAllowsAliasing) {
  Inputs in(2);
  Matrix4x4 a = in.matrix(), b = in.matrix();
  Matrix4x4 expected = multiply(a, b);
  // The product goes into a copy, since a is needed unchanged for the squaring below.
  Matrix4x4 c = a;
  EXPECT_EQ(&multiplyInPlace(c, b), &c);
  EXPECT_EQ(c, expected);
  Matrix4x4 square = multiply(a, a);
  // Target and both operands are one matrix here. Writing a result entry before all the products
  // that need the old entry are formed would spoil the rest.
  multiplyInPlace(a, a);
  EXPECT_EQ(a, square);
}

TEST(Matrix, InverseMatchesGlm) {
  Inputs in(3);
  for (int n = 0; n < 8; ++n) {
    Matrix4x4 a = in.matrix();
    // inverse works in place and reports success, so a copy is inverted and a stays available for
    // the two checks.
    Matrix4x4 inv = a;
    ASSERT_TRUE(inverse(inv));
    expectMatrixNear(inv, glm::inverse(toGlm(a)), 1e-6);
    expectMatrixNear(multiply(a, inv), Matrix4x4::identity(), 1e-5f);
  }
  // A rigid transform: inverse is rotation transposed with negated translation.
  Matrix4x4 rigid = compose({0.3f, -1.2f, 2.0f}, {5, -7, 9}, {1, 1, 1}, false);
  Matrix4x4 inv = rigid;
  // With unit scale the transform only turns and moves, so sending a point through it and then
  // through the inverse must bring the point back.
  ASSERT_TRUE(inverse(inv));
  expectNear(transformPoint(transformPoint({1, 2, 3}, rigid), inv), {1, 2, 3}, 1e-5f);
}

TEST(Matrix, InverseOfSingularMatrixLeavesItUnchanged) {
  Matrix4x4 flat;
  // A scale of 0 along y flattens space and makes the determinant 0. inverse must then return
  // false and leave the matrix untouched, so a caller that tests the result still has its old
  // matrix.
  scale(flat, {1, 0, 1});
  Matrix4x4 before = flat;
  EXPECT_FALSE(inverse(flat));
  EXPECT_EQ(flat, before);
  Matrix4x4 zero = Matrix4x4::zero();
  EXPECT_FALSE(inverse(zero));
  EXPECT_EQ(zero, Matrix4x4::zero());
}

TEST(Matrix, TransposeSwapsTheListedPairs) {
  Matrix4x4 m;
  for (int i = 0; i < 16; ++i) m.m[i] = float(i);
  EXPECT_EQ(&transpose(m), &m);
  // Each pair is 4 * row + column and the same with row and column swapped: 6 is row 1, column 2,
  // and 9 is row 2, column 1. Transposing twice must restore the start.
  const int pairs[][2] = {{1, 4}, {2, 8}, {3, 12}, {6, 9}, {7, 13}, {11, 14}};
  for (const auto& p : pairs) {
    EXPECT_EQ(m.m[p[0]], float(p[1]));
    EXPECT_EQ(m.m[p[1]], float(p[0]));
  }
  for (int d : {0, 5, 10, 15}) EXPECT_EQ(m.m[d], float(d));
  transpose(m);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], float(i));
}

TEST(Matrix, PointTransforms) {
  Matrix4x4 m;
  for (int i = 0; i < 16; ++i) m.m[i] = float(i + 1);
  // The translation is the first three entries of the last row, m[12] to m[14], which hold 13, 14
  // and 15 here.
  EXPECT_EQ(translation(m), Vector3(13, 14, 15));
  // x m0 + y m4 + z m8 + m12 ...; the last column plays no part (no divide).
  EXPECT_EQ(transformPoint({1, 2, 3}, m), Vector3(1 * 1 + 2 * 5 + 3 * 9 + 13, 1 * 2 + 2 * 6 + 3 * 10 + 14,
                                                  1 * 3 + 2 * 7 + 3 * 11 + 15));
  // This form reads the matrix as if it were transposed, so its offsets come from entries 3, 7 and
  // 11, here 4, 8 and 12. The first component is 1 + 4 + 9 + 4 = 18.
  EXPECT_EQ(transformPointTransposed(m, {1, 2, 3}),
            Vector3(1 * 1 + 2 * 2 + 3 * 3 + 4, 5 * 1 + 6 * 2 + 7 * 3 + 8, 9 * 1 + 10 * 2 + 11 * 3 + 12));
  Matrix4x4 t = m;
  transpose(t);
  EXPECT_EQ(transformPointTransposed(m, {-1, 0.5f, 4}), transformPoint({-1, 0.5f, 4}, t));
  EXPECT_EQ(transformPoint(withGarbageW(1, 1, 1), Matrix4x4::identity()).w, 0.0f);
}

TEST(Matrix, TranslateAndScaleApplyAfterTheExistingTransform) {
  Matrix4x4 m;
  scale(m, {2, 3, 4});
  translate(m, {1, 2, 3});
  // Scaling comes first: (1, 1, 1) becomes (2, 3, 4), and the move by (1, 2, 3) gives (3, 5, 7).
  EXPECT_EQ(transformPoint({1, 1, 1}, m), Vector3(3, 5, 7));
  Matrix4x4 n;
  translate(n, {1, 2, 3});
  scale(n, {2, 3, 4});
  // In the other order the offset is scaled too: (1 + 1) * 2 = 4, (1 + 2) * 3 = 9 and (1 + 3) * 4
  // = 16.
  EXPECT_EQ(transformPoint({1, 1, 1}, n), Vector3(4, 9, 16));
}

TEST(Matrix, RotateEulerAppliesXThenYThenZ) {
  struct Case {
    Vector3 angles;
    Vector3 point;
    Vector3 expected;
  };
  const Case cases[] = {
      {{Pi / 2, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{0, Pi / 2, 0}, {0, 0, 1}, {1, 0, 0}},
      {{0, 0, Pi / 2}, {1, 0, 0}, {0, 1, 0}},
      // X first sends +Y to +Z, then Y sends +Z to +X.
      {{Pi / 2, Pi / 2, 0}, {0, 1, 0}, {1, 0, 0}},
      // Y first would leave +Y alone and X then send it to +Z.
      {{Pi / 2, 0, Pi / 2}, {0, 1, 0}, {0, 0, 1}},
      {{0, Pi / 2, Pi / 2}, {0, 0, 1}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    Matrix4x4 m;
    rotateEuler(m, c.angles);
    // The tolerance is needed because Pi / 2 as a float is not exactly a quarter turn, so its
    // cosine is a tiny number instead of 0.
    expectNear(transformPoint(c.point, m), c.expected, 1e-6f);
  }
}

TEST(Matrix, RotateEulerMatchesGlmRotations) {
  Inputs in(4);
  for (int n = 0; n < 5; ++n) {
    Vector3 a = in.vector(Pi);
    Matrix4x4 start = in.matrix();
    // Starting from a random matrix instead of the identity shows that rotateEuler adds its turn
    // after the transform that is already there.
    Matrix4x4 m = start;
    rotateEuler(m, a);
    // M Rx Ry Rz transposed is Rz^T Ry^T Rx^T M^T; GLM's rotate(X, angle)
    // is our Rx transposed (both turn +Y towards +Z).
    glm::dmat4 g = glm::rotate(glm::dmat4(1.0), double(a.z), glm::dvec3(0, 0, 1));
    // glm::rotate multiplies on the right, so calling it for z, then y, then x builds the reversed
    // product described above.
    g = glm::rotate(g, double(a.y), glm::dvec3(0, 1, 0));
    g = glm::rotate(g, double(a.x), glm::dvec3(1, 0, 0));
    expectMatrixNear(m, g * toGlm(start), 1e-5);
  }
}

TEST(Matrix, ComposeInBothOrders) {
  const Vector3 rotation{0, 0, Pi / 2}, offset{1, 0, 0}, size{2, 2, 2};
  Matrix4x4 s, r, t;
  scale(s, size);
  rotateEuler(r, rotation);
  translate(t, offset);

  Matrix4x4 rotateThenMove = compose(rotation, offset, size, false);
  // The match is exact, so compose must round as these two products do: scale, then rotate, then
  // move.
  EXPECT_EQ(rotateThenMove, multiply(multiply(s, r), t));
  // (1, 0, 0) is scaled to (2, 0, 0), turned to (0, 2, 0) and moved to (1, 2, 0).
  expectNear(transformPoint({1, 0, 0}, rotateThenMove), {1, 2, 0}, 1e-6f);

  Matrix4x4 moveThenRotate = compose(rotation, offset, size, true);
  EXPECT_EQ(moveThenRotate, multiply(multiply(s, t), r));
  // Here the move comes before the turn: (2, 0, 0) becomes (3, 0, 0) and then (0, 3, 0).
  expectNear(transformPoint({1, 0, 0}, moveThenRotate), {0, 3, 0}, 1e-6f);
}

TEST(Matrix, PerspectiveFigures) {
  Matrix4x4 p = perspective(45, 4.0f / 3.0f, 0.1f, 100);
  // m[5] is 1 / tan(22.5 degrees) = 2.414214, and m[0] is that divided by the aspect of 4/3. m[10]
  // is 100 / (100 - 0.1), and m[14] is -0.1 times m[10].
  EXPECT_NEAR(p.m[5], 2.414214f, 1e-6f);
  EXPECT_NEAR(p.m[0], 1.810660f, 1e-6f);
  EXPECT_NEAR(p.m[10], 1.001001f, 1e-6f);
  EXPECT_NEAR(p.m[14], -0.1001001f, 1e-7f);
  // This 1 copies the view depth z into w, so the later division by w shrinks things with
  // distance.
  EXPECT_EQ(p.m[11], 1.0f);
  for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13, 15}) EXPECT_EQ(p.m[i], 0.0f) << i;
}

TEST(Matrix, PerspectiveMatchesGlmZeroToOneLeftHanded) {
  struct Case {
    float fov, aspect, zNear, zFar;
  };
  // The cases include an aspect below 1 and a thin depth range from 2 to 3. Our field of view is
  // in degrees, while GLM wants radians.
  const Case cases[] = {{45, 4.0f / 3.0f, 0.1f, 100}, {90, 1, 1, 10}, {30, 16.0f / 9.0f, 0.5f, 1000}, {120, 0.5f, 2, 3}};
  for (const Case& c : cases) {
    Matrix4x4 p = perspective(c.fov, c.aspect, c.zNear, c.zFar);
    expectMatrixNear(p, glm::perspectiveLH_ZO(glm::radians(double(c.fov)), double(c.aspect), double(c.zNear),
                                              double(c.zFar)),
                     1e-6);
    // Depth runs 0 at the near plane to 1 at the far plane.
    Vector4 nearPoint = Vector4{0, 0, c.zNear, 1} * p;
    Vector4 farPoint = Vector4{0, 0, c.zFar, 1} * p;
    // After the product w holds the view depth, so homogenize has to divide by it before z can be
    // read as a depth from 0 to 1.
    EXPECT_NEAR(homogenize(nearPoint).z, 0.0f, 1e-6f);
    EXPECT_NEAR(homogenize(farPoint).z, 1.0f, 1e-6f);
  }
}

TEST(Matrix, OrthographicMatchesGlmAndMapsTheBox) {
  Matrix4x4 o = orthographic(-4, 2, -1, 3, 0.5f, 10);
  expectMatrixNear(o, glm::orthoLH_ZO(-4.0, 2.0, -1.0, 3.0, 0.5, 10.0), 1e-6);
  // The low corner of the box maps to (-1, -1, 0) and the high corner to (1, 1, 1). An
  // orthographic projection keeps w at 1, so transformPoint, which does not divide, is enough.
  expectNear(transformPoint({-4, -1, 0.5f}, o), {-1, -1, 0}, 1e-6f);
  expectNear(transformPoint({2, 3, 10}, o), {1, 1, 1}, 1e-6f);
}

TEST(Matrix, LookAtMatchesGlmLeftHanded) {
  struct Case {
    Vector3 eye, target, up;
  };
  // The up vectors are mostly not perpendicular to the view direction, and one is not of unit
  // length, so lookAt has to straighten and normalize its axes itself.
  const Case cases[] = {
      {{0, 0, -5}, {0, 0, 0}, {0, 1, 0}},
      {{3, 4, -2}, {-1, 0.5f, 6}, {0, 1, 0}},
      {{-7, 2, 1}, {1, -3, 2}, {0.2f, 0.9f, -0.1f}},
      {{10, 10, 10}, {0, 0, 0}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    Matrix4x4 v = lookAt(c.eye, c.target, c.up);
    glm::dmat4 g = glm::lookAtLH(glm::dvec3(c.eye.x, c.eye.y, c.eye.z), glm::dvec3(c.target.x, c.target.y, c.target.z),
                                 glm::dvec3(c.up.x, c.up.y, c.up.z));
    expectMatrixNear(v, g, 2e-6);
    // The target lies straight ahead, +z.
    Vector3 seen = transformPoint(c.target, v);
    EXPECT_NEAR(seen.x, 0.0f, 1e-5f);
    EXPECT_NEAR(seen.y, 0.0f, 1e-5f);
    // The view transform turns and moves but does not scale, so the depth of the target equals its
    // distance from the eye.
    EXPECT_NEAR(seen.z, length(c.target - c.eye), 1e-5f);
  }
}

TEST(Matrix, CubeFaceRotationTurnsEachFaceDirectionToPlusZ) {
  const Vector3 directions[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int face = 0; face < 6; ++face) {
    Matrix4x4 m = cubeFaceRotation(face);
    // The faces run +X, -X, +Y, -Y, +Z, -Z. The matrices swap and negate axes without rounding, so
    // the results can be compared exactly.
    EXPECT_EQ(transformPoint(directions[face], m), Vector3(0, 0, 1)) << face;
    EXPECT_EQ(m.m[15], 1.0f);
    // These six entries are the last column above the corner and the translation row; both must be
    // 0 in a pure rotation.
    for (int i : {3, 7, 11, 12, 13, 14}) EXPECT_EQ(m.m[i], 0.0f) << face;
    // A proper rotation: orthonormal with determinant 1.
    EXPECT_DOUBLE_EQ(glm::determinant(toGlm(m)), 1.0) << face;
    Matrix4x4 t = m;
    transpose(t);
    // For a rotation the transpose is the inverse, so the product must be the identity.
    EXPECT_EQ(multiply(m, t), Matrix4x4::identity()) << face;
  }
  EXPECT_EQ(cubeFaceRotation(4), Matrix4x4::identity());
  // Sideways faces keep +Y up; the +Y face looks up with -Z as its up.
  EXPECT_EQ(transformPoint({0, 1, 0}, cubeFaceRotation(0)), Vector3(0, 1, 0));
  EXPECT_EQ(transformPoint({0, 0, -1}, cubeFaceRotation(2)), Vector3(0, 1, 0));
  // Any face number outside 0 to 5 tested here, above or below, falls back to the identity.
  EXPECT_EQ(cubeFaceRotation(6), Matrix4x4::identity());
  EXPECT_EQ(cubeFaceRotation(-1), Matrix4x4::identity());
}

TEST(Matrix, FromQuaternionOfScaledIdentityIsIdentity) {
  // The length is divided out, so a w of 2 means the same as 1. The all-zero quaternion has no
  // length to divide by and must give the identity instead of NaN.
  EXPECT_EQ(fromQuaternion({0, 0, 0, 2}), Matrix4x4::identity());
  EXPECT_EQ(fromQuaternion({0, 0, 0, 1}), Matrix4x4::identity());
  EXPECT_EQ(fromQuaternion({0, 0, 0, 0}), Matrix4x4::identity());
}

TEST(Matrix, FromQuaternionMatchesGlmAndIgnoresLength) {
  Inputs in(5);
  for (int n = 0; n < 6; ++n) {
    Quaternion q = in.unitQuaternion();
    Matrix4x4 m = fromQuaternion(q);
    expectMatrixNear(m, glm::mat4_cast(toGlm(q)), 1e-6);
    // The matrix entries are built from products of two components, so without the division by the
    // squared length a factor of 3.5 would enlarge those products by 12.25.
    expectMatrixNear(fromQuaternion(scale(q, 3.5f)), m, 1e-6f);
  }
}

TEST(Matrix, FromQuaternionAgreesWithRotateEuler) {
  Inputs in(6);
  for (int n = 0; n < 6; ++n) {
    // This ties the two Euler paths together: fromEuler must use the same X, Y, Z order and the
    // same turning directions as rotateEuler, or the two ways to build one rotation drift apart.
    Vector3 a = in.vector(Pi);
    Matrix4x4 r;
    rotateEuler(r, a);
    expectMatrixNear(fromQuaternion(fromEuler(a.x, a.y, a.z)), r, 1e-6f);
  }
}

// Quaternion

TEST(QuaternionOps, ComponentOperations) {
  Quaternion a{1, 2, 3, 4}, b{-2, 0.5f, 1, -1};
  EXPECT_EQ(add(a, b), Quaternion(-1, 2.5f, 4, 3));
  EXPECT_EQ(scale(a, 0.5f), Quaternion(0.5f, 1, 1.5f, 2));
  EXPECT_EQ(conjugate(a), Quaternion(-1, -2, -3, 4));
  // w counts in the length: 1 + 9 + 25 + 49 = 84.
  EXPECT_EQ(length(Quaternion{1, 3, 5, 7}), std::sqrt(84.0f));
  EXPECT_EQ(length(Quaternion{2, 2, 2, 2}), 4.0f);
  Quaternion q{2, 2, 2, 2};
  EXPECT_EQ(&normalize(q), &q);
  EXPECT_EQ(q, Quaternion(0.5f, 0.5f, 0.5f, 0.5f));
  // A zero quaternion cannot be normalized and has to come back as zeros.
  Quaternion none{0, 0, 0, 0};
  EXPECT_EQ(normalize(none), Quaternion(0, 0, 0, 0));
  // lerp blends each component on its own, (1 - 2) / 2 = -0.5 for x and (4 - 1) / 2 = 1.5 for w,
  // and does not normalize the result. A caller that needs a rotation has to do that.
  EXPECT_EQ(lerp(a, b, 0.5f), Quaternion(-0.5f, 1.25f, 2, 1.5f));
  EXPECT_EQ(lerp(a, b, 0.0f), a);
}

TEST(QuaternionOps, MultiplyMatchesGlm) {
  Inputs in(7);
  for (int n = 0; n < 8; ++n) {
    Quaternion a = in.unitQuaternion();
    Quaternion b = in.unitQuaternion();
    // Giving b a length between 0.5 and 2 shows that multiply keeps lengths and does not normalize
    // its result.
    b = scale(b, in.uniform(0.5f, 2));
    expectQuaternionNear(multiply(a, b), toGlm(a) * toGlm(b), 1e-6);
  }
  // i j = k, j i = -k.
  EXPECT_EQ(multiply(Quaternion(1, 0, 0, 0), Quaternion(0, 1, 0, 0)), Quaternion(0, 0, 1, 0));
  EXPECT_EQ(multiply(Quaternion(0, 1, 0, 0), Quaternion(1, 0, 0, 0)), Quaternion(0, 0, -1, 0));
}

TEST(QuaternionOps, AxisAngleAndEulerMatchGlm) {
  Inputs in(8);
  for (int n = 0; n < 6; ++n) {
    // The axis is normalized first because glm::angleAxis expects a unit axis.
    Vector3 axis = normalized(in.vector(1));
    float angle = in.uniform(-Pi, Pi);
    expectQuaternionNear(fromAxisAngle(axis, angle),
                         glm::angleAxis(double(angle), glm::dvec3(axis.x, axis.y, axis.z)), 1e-6);
    Vector3 e = in.vector(Pi);
    expectQuaternionNear(fromEuler(e.x, e.y, e.z), glm::dquat(glm::dvec3(e.x, e.y, e.z)), 1e-6);
  }
  // A non-unit axis still gives a unit quaternion.
  EXPECT_NEAR(length(fromAxisAngle({0, 0, 5}, 1.0f)), 1.0f, 1e-6f);
  // Angles add about a common axis.
  expectQuaternionNear(multiply(fromAxisAngle(Vector3::UnitZ, 0.4f), fromAxisAngle(Vector3::UnitZ, 0.7f)),
                       fromAxisAngle(Vector3::UnitZ, 1.1f), 1e-6f);
}

TEST(QuaternionOps, LogAndExp) {
  EXPECT_EQ(log(Quaternion{0, 0, 0, 1}), Quaternion(0, 0, 0, 0));
  EXPECT_EQ(exp(Quaternion{0, 0, 0, 0}), Quaternion(0, 0, 0, 1));
  // The log of a rotation by a about a unit axis is axis * a/2.
  Quaternion q = fromAxisAngle(Vector3::UnitY, 1.2f);
  expectQuaternionNear(log(q), {0, 0.6f, 0, 0}, 1e-6f);
  // exp undoes log, so the vector (0, 0.6, 0) must lead back to the turn by 1.2, twice its length.
  expectQuaternionNear(exp(Quaternion{0, 0.6f, 0, 0}), q, 1e-6f);
  Inputs in(9);
  for (int n = 0; n < 6; ++n) {
    Quaternion u = in.unitQuaternion();
    // A draw with w below 0 is replaced by its negation, which is the same rotation, so the round
    // trip is compared for w at or above 0.
    if (u.w < 0) u = scale(u, -1);
    expectQuaternionNear(exp(log(u)), u, 2e-6f);
  }
  // exp ignores w of its argument.
  EXPECT_EQ(exp(Quaternion{0, 0.6f, 0, 5}), exp(Quaternion{0, 0.6f, 0, 0}));
  // A w a rounding step above 1 is a zero angle, not NaN.
  Quaternion overOne{0, 0, 0, std::nextafter(1.0f, 2.0f)};
  EXPECT_EQ(log(overOne), Quaternion(0, 0, 0, 0));
}

TEST(QuaternionOps, SlerpOfAQuaternionWithItselfIsThatQuaternion) {
  // Equal inputs span a zero angle, where the usual slerp weights divide by the sine of 0. These
  // quaternions have a dot product of exactly 1 with themselves, so the result must match exactly,
  // even for t = 1.5. The random ones below may miss 1 by rounding and get a tolerance.
  const Quaternion exact[] = {{0, 0, 0, 1}, {1, 0, 0, 0}, {0, -1, 0, 0}, {0.5f, 0.5f, 0.5f, 0.5f}};
  for (const Quaternion& q : exact)
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f, 1.5f}) EXPECT_EQ(slerp(q, q, t), q) << t;
  Inputs in(10);
  for (int n = 0; n < 50; ++n) {
    Quaternion q = in.unitQuaternion();
    for (float t : {0.0f, 0.3f, 0.5f, 1.0f}) expectQuaternionNear(slerp(q, q, t), q, 1e-6f);
  }
}

TEST(QuaternionOps, SlerpMatchesGlmOnTheShortArc) {
  Inputs in(12);
  // Counting only the pairs that are used gives eight comparisons however many draws are skipped.
  int compared = 0;
  while (compared < 8) {
    Quaternion a = in.unitQuaternion(), b = in.unitQuaternion();
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // GLM flips b to the shorter arc when the dot is negative; we do not.
    if (d < 0) continue;
    ++compared;
    for (float t : {0.0f, 0.2f, 0.5f, 0.9f, 1.0f})
      expectQuaternionNear(slerp(a, b, t), glm::slerp(toGlm(a), toGlm(b), double(t)), 2e-6);
  }
}

TEST(QuaternionOps, SlerpKeepsTheLongArcWhenTheDotIsNegative) {
  Quaternion a = fromAxisAngle(Vector3::UnitZ, 0.2f);
  Quaternion b = scale(fromAxisAngle(Vector3::UnitZ, 1.6f), -1);
  // The half angles are 0.1 and 0.8, so the dot is -cos(0.7), about -0.76. The assertion makes
  // sure that the inputs really are on the long arc.
  ASSERT_LT(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w, 0.0f);
  // The midpoint of the arc from a to b as given is the normalized sum.
  expectQuaternionNear(slerp(a, b, 0.5f), normalized(add(a, b)), 1e-6f);
  // At t = 0 the start must come back bit for bit, while the far end may differ by rounding.
  EXPECT_EQ(slerp(a, b, 0.0f), a);
  expectQuaternionNear(slerp(a, b, 1.0f), b, 1e-6f);
}

TEST(QuaternionOps, SquadControlOfEvenlySpacedRotationsIsTheMiddleOne) {
  Quaternion prev = fromAxisAngle(Vector3::UnitX, 0.2f);
  Quaternion q = fromAxisAngle(Vector3::UnitX, 0.5f);
  Quaternion next = fromAxisAngle(Vector3::UnitX, 0.8f);
  // The steps to both neighbours are 0.3 in opposite directions, so their logs cancel and the
  // control point stays at q.
  expectQuaternionNear(squadControl(prev, q, next), q, 1e-6f);
  // Uneven spacing bends the control point along the same axis.
  Quaternion bent = squadControl(prev, q, fromAxisAngle(Vector3::UnitX, 1.4f));
  // The logs hold half angles: (0.2 - 0.5) / 2 = -0.15 and (1.4 - 0.5) / 2 = 0.45. Their sum, 0.3,
  // moves the angle back by 0.3 * 0.5 = 0.15, from 0.5 to 0.35.
  expectQuaternionNear(bent, fromAxisAngle(Vector3::UnitX, 0.5f - (-0.15f + 0.45f) * 0.5f), 1e-6f);
}

TEST(QuaternionOps, SquadHitsItsEndpoints) {
  Inputs in(13);
  Quaternion q0 = in.unitQuaternion(), q1 = in.unitQuaternion();
  Quaternion s0 = in.unitQuaternion(), s1 = in.unitQuaternion();
  // In the usual squad formula the control arc has the weight 2t(1 - t), which is 0 at both ends,
  // so arbitrary controls must not disturb the end points.
  EXPECT_EQ(squad(0.0f, q0, q1, s0, s1), q0);
  EXPECT_EQ(squad(1.0f, q0, q1, s0, s1), q1);
  // With the controls on the endpoints it is a plain slerp.
  expectQuaternionNear(squad(0.3f, q0, q1, q0, q1), slerp(q0, q1, 0.3f), 1e-6f);
}

// Plane

TEST(PlaneOps, FromPointsAndClassify) {
  // The edges from the first point run along +X and +Y, and their cross product gives the normal
  // +Z. d is minus the dot of the normal with a point, -2, so the distance of z = 7 is 7 - 2 = 5.
  Plane p = Plane::fromPoints({0, 0, 2}, {1, 0, 2}, {0, 1, 2});
  EXPECT_EQ(p.normal, Vector3(0, 0, 1));
  EXPECT_EQ(p.normal.w, 0.0f);
  EXPECT_EQ(p.d, -2.0f);
  EXPECT_EQ(p.distance({5, -3, 7}), 5.0f);
  struct Case {
    Vector3 point;
    PlaneSide expected;
  };
  // Points within 5e-7 of the plane count as on it, and points 1e-5 away do not. The case (9, -4,
  // 2) shows that moving along the plane changes nothing.
  const Case cases[] = {
      {{0, 0, 3}, PlaneFront},         {{0, 0, 1}, PlaneBack},           {{9, -4, 2}, PlaneOn},
      {{0, 0, 2.0000005f}, PlaneOn},   {{0, 0, 1.9999995f}, PlaneOn},    {{1, 1, 2.00001f}, PlaneFront},
      {{1, 1, 1.99999f}, PlaneBack},
  };
  for (const Case& c : cases) EXPECT_EQ(p.classify(c.point), c.expected) << c.point.z;
  EXPECT_EQ(int(PlaneFront), 0);
  EXPECT_EQ(int(PlaneBack), 1);
  EXPECT_EQ(int(PlaneOn), 2);
}

TEST(PlaneOps, ThresholdIsOneMillionth) {
  Plane p;
  p.normal = Vector3::UnitY;
  p.d = 0;
  EXPECT_EQ(p.classify({0, 2e-6f, 0}), PlaneFront);
  // The limit itself still counts as on the plane, on both sides.
  EXPECT_EQ(p.classify({0, 1e-6f, 0}), PlaneOn);
  EXPECT_EQ(p.classify({0, -1e-6f, 0}), PlaneOn);
  EXPECT_EQ(p.classify({0, -2e-6f, 0}), PlaneBack);
}

TEST(PlaneOps, WindingDecidesTheFrontSide) {
  Plane p = Plane::fromPoints({1, 0, 0}, {0, 0, 0}, {0, 1, 0});
  // The edges are (-1, 0, 0) and (-1, 1, 0), whose cross product points to -Z. Listing the points
  // in the opposite turning order flips the front side.
  EXPECT_EQ(p.normal, Vector3(0, 0, -1));
  EXPECT_EQ(p.classify({0, 0, -1}), PlaneFront);
}

// Colour

TEST(ColorOps, FromBytesReplicatesTheByte) {
  const uint8_t values[] = {0, 1, 64, 127, 128, 204, 254, 255};
  for (uint8_t v : values) {
    Color c = Color::fromBytes(v, v, v, v);
    // Multiplying by 257 equals writing the byte twice: 128 becomes 0x8080 = 32896. This way 255
    // reaches the full 65535, which a plain shift by 8 would miss.
    EXPECT_EQ(c.r, v * 257);
    EXPECT_EQ(c.r, uint16_t(v << 8 | v));
    EXPECT_EQ(c.toPacked(), uint32_t(v) * 0x01010101u);
  }
  EXPECT_EQ(Color::fromBytes(255, 255, 255, 255), Color(65535, 65535, 65535, 65535));
}

TEST(ColorOps, PacksHighBytesAsArgb) {
  EXPECT_EQ(Color::fromBytes(255, 128, 0, 255).toPacked(), 0xFFFF8000u);
  // Only the high byte of each channel is kept, 12, 34, 56 and 78, and alpha moves to the top. The
  // low bytes are dropped without rounding.
  EXPECT_EQ((Color{0x12FF, 0x3401, 0x56AB, 0x78CD}).toPacked(), 0x78123456u);
  EXPECT_EQ(Color{}.toPacked(), 0u);
}

TEST(ColorOps, FromFloatsRoundsTiesToEvenAndSaturates) {
  struct Case {
    float f;
    uint16_t expected;
  };
  // 0.25 * 65535 = 16383.75 rounds up to 16384 and 0.75 * 65535 = 49151.25 rounds down. Values
  // outside 0 to 1 are clamped, and NaN must become 0.
  const Case cases[] = {
      {0.0f, 0},       {1.0f, 65535},   {0.5f, 32768},  // 32767.5 goes to the even neighbour
      {0.25f, 16384},  {0.75f, 49151},  {1.0f / 65535.0f, 1},
      {-0.25f, 0},     {1.5f, 65535},   {std::nanf(""), 0},
  };
  for (const Case& c : cases) {
    Color col = Color::fromFloats(c.f, c.f, c.f, c.f);
    EXPECT_EQ(col, Color(c.expected, c.expected, c.expected, c.expected)) << c.f;
  }
  EXPECT_EQ(Color::fromFloats(1, 0.5f, 0, 0.25f), Color(65535, 32768, 0, 16384));
}

TEST(ColorOps, FromVector4QuantisesToEightBitsFirst) {
  struct Case {
    float f;
    uint16_t expected;
  };
  // Each value is first rounded to a byte and then widened by 257: 0.25 * 255 = 63.75 gives 64,
  // and 0.7 gives about 178.5 and ends at 178.
  const Case cases[] = {
      {0.0f, 0},          {1.0f, 65535},          {0.5f, 128 * 257},  // 127.5 goes to the even 128
      {0.25f, 64 * 257},  {0.7f, 178 * 257},      {2.0f, 65535},
      {-1.0f, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Color::fromVector4({c.f, c.f, c.f, c.f}).g, c.expected) << c.f;
  EXPECT_EQ(Color::fromVector4({1, 0.5f, 0, 1}), Color::Orange);
  // The two conversions differ for the same input: 0.5 gives 128 * 257 = 32896 through bytes but
  // 32768 directly.
  EXPECT_NE(Color::fromVector4({0.5f, 0.5f, 0.5f, 0.5f}), Color::fromFloats(0.5f, 0.5f, 0.5f, 0.5f));
}

TEST(ColorOps, ToFloatsUsesTheSingleScaleConstant) {
  // The constant is 1/65535 rounded to a float. Multiplying 65535 by it must still give exactly 1,
  // so that full channels stay full.
  EXPECT_EQ(ColorChannelScale, 0.000015259022f);
  Vector4 f = Color{1, 65535, 32896, 0}.toFloats();
  EXPECT_EQ(f.x, 0.000015259022f);
  EXPECT_EQ(f.y, 1.0f);
  EXPECT_EQ(f.z, 32896.0f * 0.000015259022f);
  EXPECT_EQ(f.w, 0.0f);
  // Every channel value survives the trip through floats.
  for (int v = 0; v <= 65535; ++v) {
    // The loop counts in int because a 16-bit counter would wrap from 65535 to 0 and never end.
    uint16_t c = uint16_t(v);
    Color back = Color::fromFloats(Color{c, c, c, c}.toFloats().x, 0, 0, 0);
    // An assertion stops at the first wrong value instead of printing thousands of failures.
    ASSERT_EQ(back.r, c);
  }
}

TEST(ColorOps, NamedConstants) {
  struct Case {
    const char* name;
    Color color;
    uint32_t packed;
  };
  const Case cases[] = {
      {"Red", Color::Red, 0xFFFF0000u},         {"Green", Color::Green, 0xFF00FF00u},
      {"Blue", Color::Blue, 0xFF0000FFu},       {"Orange", Color::Orange, 0xFFFF8000u},
      {"Yellow", Color::Yellow, 0xFFFFFF00u},   {"Magenta", Color::Magenta, 0xFFFF00FFu},
      {"Cyan", Color::Cyan, 0xFF00FFFFu},       {"Rose", Color::Rose, 0xFFFF0080u},
      {"White", Color::White, 0xFFFFFFFFu},     {"Black", Color::Black, 0xFF000000u},
      {"Grey", Color::Grey, 0xFF808080u},       {"DarkGrey", Color::DarkGrey, 0xFF404040u},
      {"LightGrey", Color::LightGrey, 0xFFCCCCCCu},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.color.toPacked(), c.packed) << c.name;
    EXPECT_EQ(c.color.a, 65535) << c.name;
    // The packed form shows only high bytes, so this also checks that the low byte of red repeats
    // the high one, as fromBytes would make it.
    EXPECT_EQ(c.color.r, (c.packed >> 16 & 0xFF) * 257) << c.name;
  }
  // The named colours must be usable in constant expressions; 32896 is 128 * 257.
  static_assert(Color::Orange.g == 32896);
}

// Splines

TEST(Splines, CatmullRomPassesThroughTheInnerPoints) {
  const Vector3 p0{-3, 7, 1}, p1{2, -1, 4}, p2{5, 3, -2}, p3{0, 8, 6};
  // The curve runs from p1 to p2, while p0 and p3 only shape it. The ends must be hit exactly, so
  // that neighbouring segments meet without a gap.
  EXPECT_EQ(catmullRom(0.0f, p0, p1, p2, p3), p1);
  EXPECT_EQ(catmullRom(1.0f, p0, p1, p2, p3), p2);
  EXPECT_EQ(catmullRom(0.5f, p0, p1, p2, p3).w, 0.0f);
}

TEST(Splines, CatmullRomMatchesTheBasisWeights) {
  Inputs in(14);
  for (int n = 0; n < 5; ++n) {
    Vector3 p[4] = {in.vector(5), in.vector(5), in.vector(5), in.vector(5)};
    for (double t : {0.1, 0.25, 0.5, 0.8}) {
      // The four weights sum to 1. At t = 0.5 they are -0.0625, 0.5625, 0.5625 and -0.0625, so the
      // outer points push the curve slightly away from themselves.
      double w[4] = {(-t + 2 * t * t - t * t * t) / 2, (2 - 5 * t * t + 3 * t * t * t) / 2,
                     (t + 4 * t * t - 3 * t * t * t) / 2, (-t * t + t * t * t) / 2};
      Vector3 expected{};
      for (int i = 0; i < 4; ++i) expected = expected + p[i] * float(w[i]);
      expectNear(catmullRom(float(t), p[0], p[1], p[2], p[3]), expected, 1e-5f);
    }
  }
  // Evenly spaced collinear points give uniform motion.
  EXPECT_EQ(catmullRom(0.25f, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}), Vector3(1.25f, 0, 0));
}

TEST(Splines, BezierMidpointAndTangent) {
  const Vector3 p0{0, 0, 0}, p1{2, 4, 0}, p2{6, 4, 8}, p3{8, 0, -8};
  Vector3 point, tangent;
  // The point is returned by reference to the output argument, and the tangent only comes back
  // through its own argument.
  EXPECT_EQ(&bezier(0.5f, p0, p1, p2, p3, point, tangent), &point);
  // (p0 + 3 p1 + 3 p2 + p3) / 8 and a third of the derivative, (p2 + p3 - p0 - p1) / 4.
  EXPECT_EQ(point, (p0 + p1 * 3 + p2 * 3 + p3) * 0.125f);
  // For these points the tangent is (3, 0, 0). The true derivative is three times that, so a
  // caller that needs a speed has to multiply by 3.
  EXPECT_EQ(tangent, (p2 + p3 - p0 - p1) * 0.25f);

  bezier(0.0f, p0, p1, p2, p3, point, tangent);
  EXPECT_EQ(point, p0);
  // At the ends the tangent is simply the step between the end point and its neighbouring control
  // point.
  EXPECT_EQ(tangent, p1 - p0);
  bezier(1.0f, p0, p1, p2, p3, point, tangent);
  EXPECT_EQ(point, p3);
  EXPECT_EQ(tangent, p3 - p2);
}

TEST(Splines, BezierMatchesTheBernsteinForm) {
  Inputs in(15);
  for (int n = 0; n < 5; ++n) {
    Vector3 p[4] = {in.vector(5), in.vector(5), in.vector(5), in.vector(5)};
    for (float t : {0.1f, 0.3f, 0.7f}) {
      float u = 1 - t;
      Vector3 expected = p[0] * (u * u * u) + p[1] * (3 * u * u * t) + p[2] * (3 * u * t * t) + p[3] * (t * t * t);
      // The derivative of a cubic is a quadratic curve through the steps between neighbouring
      // points, with weights u * u, 2 * u * t and t * t; the usual factor 3 is left out to match
      // bezier.
      Vector3 derivativeThird = (p[1] - p[0]) * (u * u) + (p[2] - p[1]) * (2 * u * t) + (p[3] - p[2]) * (t * t);
      Vector3 point, tangent;
      bezier(t, p[0], p[1], p[2], p[3], point, tangent);
      expectNear(point, expected, 1e-5f);
      expectNear(tangent, derivativeThird, 1e-5f);
    }
  }
}

}  // namespace
}  // namespace valcor
