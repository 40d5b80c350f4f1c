/*
 * Drives the fluid solver directly on small grids, then through the operators that wrap it. The
 * solver tests write cells into s.fields at offsets from s.index, run a step, a projection or a
 * render, and read the arrays back. Density source k works on field FluidDensity0 + k, and its
 * mesh is held by pointer, so a test keeps its meshes alive while it steps. The operator tests
 * share a fixture that empties the global operator stores, because loading and lookup by id go
 * through them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/bitmap_operators.h"
#include "mesh/fluid_operators.h"
#include "mesh/fluid_solver.h"
#include "ops/test_types.h"
#include "support.h"

namespace valcor {
namespace {

// A density source: emission points, then the descriptor vertex (colour as
// position, normal = (emission rate, diffusion, fade rate)).
void buildSource(Mesh& mesh, const std::vector<Vector3>& points, const Vector4& colour, float rate, float diffusion,
                 float fade) {
  for (const Vector3& p : points) mesh.addVertex(point4(p));
  mesh.addVertex(colour, Vector2{}, Vector4{rate, diffusion, fade, 0});
}

// The solver's only density field: a white descriptor without emission points.
void useOneField(FluidSolver& s, Mesh& source, float rate, float diffusion, float fade) {
  buildSource(source, {}, Vector4{1, 1, 1, 1}, rate, diffusion, fade);
  // Only the address is stored, so the mesh has to outlive the last step. With no emission points
  // in it, the density is just what a test writes into the field.
  s.densitySources[0] = &source;
  s.densityCount = 1;
}

// Scans the whole allocation, so walls and padding count as well as interior cells. A negative
// zero passes as zero, while a NaN fails because it compares unequal to 0.
bool allZero(const FluidSolver& s, uint32_t field) {
  for (uint32_t i = 0; i < s.cellCount; ++i)
    if (s.fields[field][i] != 0.0f) return false;
  return true;
}

// The result equals holding the request to 1 ... 500 and then rounding up: 5 gives 8, 499 gives
// 500, 0 and -7 give 4. INT32_MAX is in the table because adding 3 before the limit is applied
// would overflow.
TEST(FluidGrid, AxesRoundUpToMultiplesOfFourWithinOneToFiveHundred) {
  const std::vector<std::pair<int32_t, uint32_t>> cases = {{1, 4},     {3, 4},     {4, 4},  {5, 8},    {10, 12},
                                                           {128, 128}, {499, 500}, {500, 500}, {501, 500}, {0, 4},
                                                           {-7, 4},    {INT32_MAX, 500}};
  for (const auto& [requested, rounded] : cases) EXPECT_EQ(roundFluidAxis(requested), rounded) << requested;
}

// x and y are rounded to multiples of four, z is not: 10 stays 10 and 1 stays 1. An axis with a
// single interior cell is flat, and toGrid gives 1 for it whatever the position, so even z = -5 is
// not outside.
TEST(FluidGrid, OneCellBecomesFourByFourByOneWithAFlatZ) {
  FluidSolver s;
  EXPECT_EQ(s.cells[0], 12u);  // the constructor's 10 x 10 x 10
  EXPECT_EQ(s.cells[2], 10u);
  ASSERT_TRUE(s.resize(1, 1, 1));
  EXPECT_EQ(s.cells[0], 4u);
  EXPECT_EQ(s.cells[1], 4u);
  EXPECT_EQ(s.cells[2], 1u);
  EXPECT_TRUE(s.isFlat(2));
  // Starts as true, so the first pass fails unless toGrid really writes the flag.
  bool outside = true;
  for (float z : {-5.0f, 0.0f, 0.3f, 7.0f}) {
    const Vector3 g = s.toGrid(Vector4{0.5f, 0.5f, z, 0}, outside);
    EXPECT_FALSE(outside);
    EXPECT_EQ(g.z, 1.0f);
  }
}

// An axis has its cells plus a wall on both sides, here 130 x 130 x 3. Rows are padded to a
// multiple of four, so 130 becomes a stride of 132, and three spare floats sit in front of the
// first cell.
TEST(FluidGrid, LayoutOfAOneHundredTwentyEightSquareSlice) {
  FluidSolver s;
  ASSERT_TRUE(s.resize(128, 128, 1));
  EXPECT_EQ(s.stride[0], 1u);
  EXPECT_EQ(s.stride[1], 132u);
  EXPECT_EQ(s.stride[2], 132u * 130u);
  EXPECT_EQ(s.cellCount, 132u * 130u * 3u + 3u);
  EXPECT_EQ(s.cellsF[1], 128.0f);
  const float bounds[4] = {128.5f, 128.5f, 1.5f, 1.5f};
  for (int a = 0; a < 4; ++a) EXPECT_EQ(s.upperBound[a], bounds[a]);
  // h is one over the count with walls, 1 / (128 + 2). The divergence scale is -0.5 * h and the
  // gradient scale 0.5 / h, which gives 65 for x and 1.5 for z.
  EXPECT_EQ(s.h[0], 1.0f / 130.0f);
  EXPECT_EQ(s.h[2], 1.0f / 3.0f);
  EXPECT_EQ(s.divScale[0], -0.5f / 130.0f);
  EXPECT_FLOAT_EQ(s.gradScale[0], 65.0f);
  EXPECT_FLOAT_EQ(s.gradScale[2], 1.5f);
  const float weights[4] = {1.0f, 132.0f, 17160.0f, 0.0f};
  for (int a = 0; a < 4; ++a) EXPECT_EQ(s.indexWeights[a], weights[a]);
  EXPECT_EQ(s.index(0, 0, 0), 3u);
  // A 16-byte aligned array and an offset divisible by four put the first interior cell of a row
  // on a 16-byte boundary, as aligned SSE loads need. The spare floats bring this about: index(1,
  // 0, 0) is 3 + 1 = 4.
  for (uint32_t f = 0; f < FluidFieldCount; ++f) EXPECT_EQ(reinterpret_cast<uintptr_t>(s.fields[f]) % 16, 0u);
  for (uint32_t z = 0; z < 3; ++z)
    for (uint32_t y = 0; y < 130; ++y) EXPECT_EQ(s.index(1, y, z) % 4, 0u);
  // 3 + 129 + 129 * 132 + 2 * 17160 is 51480 and cellCount is 51483, so two floats of row padding
  // follow the last cell.
  EXPECT_EQ(s.index(129, 129, 2), s.cellCount - 3);
}

TEST(FluidGrid, OversizedGridsAreRefusedOnceAndTheOldGridStays) {
  FluidSolver s;
  ASSERT_TRUE(s.resize(16, 16, 1));
  s.fields[FluidDensity0][s.index(3, 3, 1)] = 0.5f;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(s.resize(500, 500, 500));
  EXPECT_FALSE(s.resize(500, 500, 500));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("fluid grid 500 x 500 x 500"), std::string::npos) << said;
  EXPECT_EQ(said.find("fluid grid", said.find("fluid grid") + 1), std::string::npos) << said;
  EXPECT_EQ(s.cells[0], 16u);
  EXPECT_EQ(s.fields[FluidDensity0][s.index(3, 3, 1)], 0.5f);
  // A stored z of 89478484 would wrap a 32-bit length; it is held to 500.
  ASSERT_TRUE(s.resize(4, 4, 89478484));
  // Without the limit the length would be 8 * 6 * 89478486 + 3 = 4294967331, which 32 bits hold as
  // 35.
  EXPECT_EQ(s.cells[2], 500u);
  EXPECT_EQ(s.cellCount, 8u * 6u * 502u + 3u);
}

TEST(FluidSolverTest, StepWithoutSourcesLeavesEveryFieldZero) {
  FluidSolver s;
  s.viscosity = 0.01f;
  s.reflectWalls = 1;
  for (int i = 0; i < 3; ++i) s.step(0.1f);
  for (uint32_t f = 0; f < FluidFieldCount; ++f) EXPECT_TRUE(allZero(s, f)) << f;
}

// The points of the first source leave the box on different sides: x below 0, x above 1, y below
// 0, y above 1. Their z decides nothing, since the grid is flat. The second source emits from the
// middle and shows that the step was not simply idle.
TEST(FluidSolverTest, EmissionOutsideTheBoxIsIgnored) {
  FluidSolver s;
  ASSERT_TRUE(s.resize(8, 8, 1));
  s.setDomain(Vector3{1, 1, 0.01f});
  Mesh outside, inside;
  buildSource(outside, {{-0.1f, 0.5f, 0}, {1.2f, 0.5f, 0}, {0.5f, -0.01f, 0}, {0.5f, 1.5f, 0}}, Vector4{1, 0, 0, 1}, 1,
              0, 0);
  buildSource(inside, {{0.5f, 0.5f, 0}}, Vector4{0, 1, 0, 1}, 1, 0, 0);
  s.densitySources[0] = &outside;
  s.densitySources[1] = &inside;
  s.densityCount = 2;
  s.step(0.1f);
  EXPECT_TRUE(allZero(s, FluidDensity0));
  EXPECT_FALSE(allZero(s, FluidDensity0 + 1));
}

// dt = 0: fading by factor 1 and diffusion with a = 0 change nothing inside;
// the walls still become copies of the cells next to them.
TEST(FluidSolverTest, ZeroTimeStepKeepsTheInteriorAndStillSetsTheWalls) {
  FluidSolver s;
  ASSERT_TRUE(s.resize(8, 8, 1));
  Mesh source;
  useOneField(s, source, 1, 0.5f, 0.5f);
  float* d = s.fields[FluidDensity0];
  std::vector<float> before;
  for (uint32_t y = 1; y <= 8; ++y)
    for (uint32_t x = 1; x <= 8; ++x) {
      // Gives multiples of 1/11 that jump between neighbours, such as 10/11 at (1, 1) and 6/11 at
      // (2, 1), so smoothing or a shift would show.
      d[s.index(x, y, 1)] = float((x * 7 + y * 3) % 11) / 11.0f;
      before.push_back(d[s.index(x, y, 1)]);
    }
  s.step(0.0f);
  size_t k = 0;
  for (uint32_t y = 1; y <= 8; ++y)
    for (uint32_t x = 1; x <= 8; ++x) EXPECT_EQ(d[s.index(x, y, 1)], before[k++]) << x << "," << y;
  // Walls are at 0 and 9, one cell beyond the interior. The flat z axis has walls too, layers 0
  // and 2. Corner cells are not looked at, as i runs from 1 to 8.
  for (uint32_t i = 1; i <= 8; ++i) {
    EXPECT_EQ(d[s.index(0, i, 1)], d[s.index(1, i, 1)]);
    EXPECT_EQ(d[s.index(9, i, 1)], d[s.index(8, i, 1)]);
    EXPECT_EQ(d[s.index(i, 0, 1)], d[s.index(i, 1, 1)]);
    EXPECT_EQ(d[s.index(i, 9, 1)], d[s.index(i, 8, 1)]);
    EXPECT_EQ(d[s.index(i, 3, 0)], d[s.index(i, 3, 1)]);
    EXPECT_EQ(d[s.index(i, 3, 2)], d[s.index(i, 3, 1)]);
  }
}

TEST(FluidSolverTest, ReflectingWallsNegateTheNormalComponentOnly) {
  FluidSolver s;
  ASSERT_TRUE(s.resize(4, 4, 4));
  s.reflectWalls = 1;
  float* u = s.fields[FluidU];
  float* v = s.fields[FluidV];
  for (uint32_t i = 0; i < s.cellCount; ++i) u[i] = v[i] = 2.0f;
  // The first argument picks the component: 1 for u, which flips on the x walls, 2 for v, which
  // flips on the y walls. Elsewhere the neighbour is copied, so u keeps 2 at y = 0 and v keeps 2
  // at x = 5.
  s.setBoundary(1, u);
  s.setBoundary(2, v);
  EXPECT_EQ(u[s.index(0, 2, 2)], -2.0f);
  EXPECT_EQ(u[s.index(2, 0, 2)], 2.0f);
  EXPECT_EQ(v[s.index(2, 0, 2)], -2.0f);
  EXPECT_EQ(v[s.index(5, 2, 2)], 2.0f);
}

// A constant velocity carries a blob by dt * n * u cells per step.
TEST(FluidSolverTest, ConstantVelocityCarriesABlobByTheExpectedCells) {
  struct Case {
    float u, v, cellsPerStep;
  };
  // The first case moves by whole cells. The second moves by 0.75 * 64 / 32 = 1.5 cells, which
  // interpolates and smears the blob, yet its centroid must still travel the full distance.
  for (const Case& c : {Case{1.0f, 0.0f, 2.0f}, Case{0.0f, 0.75f, 1.5f}}) {
    FluidSolver s;
    ASSERT_TRUE(s.resize(64, 64, 1));
    Mesh source;
    useOneField(s, source, 0, 0, 0);
    for (uint32_t i = 0; i < s.cellCount; ++i) {
      s.fields[FluidU][i] = c.u;
      s.fields[FluidV][i] = c.v;
    }
    float* d = s.fields[FluidDensity0];
    for (uint32_t y = 18; y <= 22; ++y)
      for (uint32_t x = 18; x <= 22; ++x) d[s.index(x, y, 1)] = 0.5f;
    // Mean cell position weighted by density. It divides by the total mass, so the field must not
    // be empty, and it relies on densityStep leaving its result in the same array d points to.
    auto centroid = [&](float& cx, float& cy) {
      double m = 0, mx = 0, my = 0;
      for (uint32_t y = 1; y <= 64; ++y)
        for (uint32_t x = 1; x <= 64; ++x) {
          const double w = d[s.index(x, y, 1)];
          m += w;
          mx += w * x;
          my += w * y;
        }
      cx = float(mx / m);
      cy = float(my / m);
    };
    float x0, y0;
    centroid(x0, y0);
    const float dt = 1.0f / 32.0f;  // dt * 64 = 2 cells per unit of velocity
    for (int stepIndex = 1; stepIndex <= 5; ++stepIndex) {
      // Called on its own because step() would also solve the velocity, and the flow would not
      // stay constant.
      s.densityStep(0, dt);
      std::memset(s.fields[FluidDensityScratch0], 0, s.cellCount * sizeof(float));  // as step() does
      float x1, y1;
      centroid(x1, y1);
      EXPECT_NEAR(x1 - x0, stepIndex * c.cellsPerStep * (c.u != 0), 1e-3f);
      EXPECT_NEAR(y1 - y0, stepIndex * c.cellsPerStep * (c.v != 0), 1e-3f);
    }
  }
}

// Root of the summed squared divergence in layer z = 1, by central differences. divScale is
// negative, but squaring drops the sign. The outermost cells read the walls, so those must be set
// first. There is no z term, so use it for flat grids.
float divergenceNorm(const FluidSolver& s) {
  double sum = 0;
  for (uint32_t y = 1; y <= s.cells[1]; ++y)
    for (uint32_t x = 1; x <= s.cells[0]; ++x) {
      const uint32_t i = s.index(x, y, 1);
      const float d = (s.fields[FluidU][i + 1] - s.fields[FluidU][i - 1]) * s.divScale[0] +
                      (s.fields[FluidV][i + s.stride[1]] - s.fields[FluidV][i - s.stride[1]]) * s.divScale[1];
      sum += double(d) * d;
    }
  return float(std::sqrt(sum));
}

TEST(FluidSolverTest, ProjectionLeavesASmallDivergence) {
  FluidSolver s;
  ASSERT_TRUE(s.resize(16, 16, 1));
  s.reflectWalls = 1;
  // A swirl around a local source.
  for (uint32_t y = 1; y <= 16; ++y)
    for (uint32_t x = 1; x <= 16; ++x) {
      // Measured from 8.5, the middle of 1 ... 16, in units of three cells. The (fx, fy) part
      // flows outwards and is what projection must remove; the part turned by 90 degrees is free
      // of divergence. At x = 16 the bump is at most exp(-6.25), about 0.002, so the walls hardly
      // matter.
      const float fx = (float(x) - 8.5f) / 3.0f, fy = (float(y) - 8.5f) / 3.0f;
      const float bump = std::exp(-(fx * fx + fy * fy));
      s.fields[FluidU][s.index(x, y, 1)] = (fx - 0.5f * fy) * bump;
      s.fields[FluidV][s.index(x, y, 1)] = (fy + 0.5f * fx) * bump;
    }
  s.setBoundary(1, s.fields[FluidU]);
  s.setBoundary(2, s.fields[FluidV]);
  const float before = divergenceNorm(s);
  s.project(&s.fields[FluidU], s.fields[FluidScratchU], s.fields[FluidScratchV]);
  const float after = divergenceNorm(s);
  EXPECT_GT(before, 0.01f);
  EXPECT_LT(after, before / 3.0f) << before << " -> " << after;
}

// Runs a busy simulation with SSE blocks and with the portable path.
void runBusy(FluidSolver& s, bool simd, int32_t nz) {
  s.useSimd = simd;
  ASSERT_TRUE(s.resize(12, 8, nz));
  s.setDomain(Vector3{1, 1, 1});
  s.reflectWalls = 1;
  s.viscosity = 0.001f;
  static Mesh emitter, obstacle, red, blue;
  // Only the first call fills the static meshes. Adding the points again would give the second
  // solver twice the sources, and the two runs could not match.
  if (emitter.vertices.empty()) {
    for (int i = 0; i < 5; ++i)
      emitter.addVertex(Vector4{0.2f + 0.1f * i, 0.3f, 0.4f, 0}, Vector2{}, Vector4{0.6f, 0.8f, 0.3f, 0});
    for (int i = 0; i < 4; ++i)
      obstacle.addVertex(Vector4{0.7f, 0.2f + 0.15f * i, 0.5f, 0}, Vector2{}, Vector4{-1, 0.2f, 0.1f, 0});
    buildSource(red, {{0.3f, 0.3f, 0.5f}, {0.35f, 0.6f, 0.5f}}, Vector4{1, 0, 0, 1}, 2.0f, 0.0005f, 0.2f);
    buildSource(blue, {{0.6f, 0.5f, 0.2f}}, Vector4{0, 0, 1, 1}, 1.0f, 0.0f, 0.0f);
  }
  s.emitterMesh = &emitter;
  s.emitterStrength = 4.0f / 5.0f;
  s.obstacleMesh = &obstacle;
  s.densitySources[0] = &red;
  s.densitySources[1] = &blue;
  s.densityCount = 2;
  for (int i = 0; i < 6; ++i) s.step(0.05f);
}

TEST(FluidSolverTest, SimdAndPortablePathsAgreeBitForBit) {
  for (int32_t nz : {1, 5}) {
    FluidSolver a, b;
    runBusy(a, true, nz);
    runBusy(b, false, nz);
    EXPECT_FALSE(allZero(a, FluidDensity0));
    EXPECT_FALSE(allZero(a, FluidU));
    // memcmp sees every bit, walls and padding included, so even 0 against -0 would fail. Float
    // sums depend on their order, hence the vector code must combine its terms just as the
    // portable code does.
    for (uint32_t f = 0; f < FluidFieldCount; ++f)
      EXPECT_EQ(std::memcmp(a.fields[f], b.fields[f], a.cellCount * sizeof(float)), 0) << "field " << f << " nz " << nz;
  }
}

// Zero domain sizes make positions NaN and huge strengths make velocities
// overflow: nothing is written out of place and densities stay in range.
TEST(FluidSolverTest, NaNPositionsAndOverflowingSourcesStaySafe) {
  FluidSolver s;
  ASSERT_TRUE(s.resize(8, 8, 3));
  Mesh emitter, source;
  emitter.addVertex(Vector4{0.5f, 0.5f, 0.5f, 0}, Vector2{}, Vector4{1, 1, 1, 0});
  buildSource(source, {{0.5f, 0.5f, 0.5f}, {0, 0, 0}}, Vector4{1, 1, 1, 1}, 1e38f, 0.1f, 0);
  s.emitterMesh = &emitter;
  s.emitterStrength = 1e37f;
  s.densitySources[0] = &source;
  s.densityCount = 1;
  // The valid domain comes second, so the solver goes on from whatever the zero domain left in its
  // fields.
  for (const Vector3& domain : {Vector3{0, 0, 0}, Vector3{1, 1, 1}}) {
    s.setDomain(domain);
    for (int i = 0; i < 3; ++i) s.step(0.1f);
  }
  for (uint32_t i = 0; i < s.cellCount; ++i) {
    const float d = s.fields[FluidDensity0][i];
    // A NaN fails both comparisons, so this rejects NaN as well as values out of range.
    ASSERT_TRUE(d >= -1.0f && d <= 1.0f) << i << " " << d;
  }
  std::vector<Color> pixels(64);
  s.renderSlice(pixels.data(), 8, 8);
}

TEST(FluidSolverTest, RenderSliceFillsOnlyTheTopLeftCornerWithRowsFlipped) {
  FluidSolver s;
  ASSERT_TRUE(s.resize(8, 4, 1));
  Mesh red, green;
  buildSource(red, {}, Vector4{1, 0, 0, 1}, 0, 0, 0);
  buildSource(green, {}, Vector4{0, 1, 0, 0.5f}, 0, 0, 0);
  s.densitySources[0] = &red;
  s.densitySources[1] = &green;
  s.densityCount = 2;
  // Bitmap rows 0 ... 3 show grid rows 5 ... 2 of the first interior z layer.
  s.fields[FluidDensity0][s.index(1, 2, 1)] = 0.5f;      // bottom-left
  s.fields[FluidDensity0][s.index(8, 4, 1)] = 3.0f;      // clamped to 1
  s.fields[FluidDensity0 + 1][s.index(8, 4, 1)] = 1.0f;  // adds green
  s.fields[FluidDensity0][s.index(3, 5, 1)] = 1.0f;      // the top boundary row is row 0
  s.fields[FluidDensity0][s.index(2, 1, 1)] = 1.0f;      // grid row 1 is not shown
  s.fields[FluidDensity0][s.index(2, 2, 0)] = 1.0f;      // nor the z boundary layer
  const Color marker{1, 2, 3, 4};
  std::vector<Color> pixels(16 * 16, marker);
  s.renderSlice(pixels.data(), 16, 16);
  auto at = [&](uint32_t x, uint32_t y) { return pixels[y * 16 + x]; };
  // Pixel (x, y) shows grid cell (x + 1, 5 - y), so cell (1, 2) lands at (0, 3). Half of 65535 is
  // 32767.5, rounded up to 32768.
  EXPECT_EQ(at(0, 3), (Color{32768, 0, 0, 32768}));
  // Full red from the clamped field plus full green from the other; the alphas 1 + 0.5 are held at
  // 65535.
  EXPECT_EQ(at(7, 1), (Color{65535, 65535, 0, 65535}));
  EXPECT_EQ(at(2, 0), (Color{65535, 0, 0, 65535}));
  // Pixel (1, 3) shows cell (2, 2, 1), which is empty. A row offset wrong by one would bring in
  // cell (2, 1, 1), a wrong layer cell (2, 2, 0).
  EXPECT_EQ(at(1, 3), (Color{0, 0, 0, 0}));
  EXPECT_EQ(at(1, 2), (Color{0, 0, 0, 0}));
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      if (x >= 8 || y >= 4) {
        ASSERT_EQ(at(x, y), marker) << x << "," << y;
      }
}

// The stores are emptied on both sides of a test so that no operator leaks into the next. SetUp
// runs for each test, hence the registration calls have to bear repetition in one process.
class FluidOperators : public ::testing::Test {
 protected:
  void SetUp() override {
    test::registerTestTypes();
    registerMeshOperators();
    registerBitmapOperators();
    registerTextAndFluidOperators();
    destroyAll();
  }
  void TearDown() override { destroyAll(); }
};

TEST_F(FluidOperators, RegisteredWithTheirNamesAndParameterCodes) {
  // Type id, name, category and the type code of each parameter in order. Project records address
  // parameters by position, so a swapped or inserted parameter would feed stored values to the
  // wrong one.
  const std::vector<std::tuple<int32_t, const char*, int32_t, std::vector<int>>> catalogue = {
      {25, "FluidBitmap", CategoryBitmap, {1, 1, 16}},
      {57, "TextMesh", CategoryMesh, {4, 5, 6, 6, 3}},
      {58, "FluidMesh", CategoryMesh, {6, 6, 13, 13, 8, 15, 16, 6, 6, 15, 3, 16, 15, 3, 3}},
  };
  for (const auto& [typeId, name, category, codes] : catalogue) {
    EXPECT_STREQ(OperatorRegistry::instance().nameOf(typeId), name);
    std::unique_ptr<Operator> op(OperatorRegistry::instance().create(typeId));
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->typeId(), typeId);
    EXPECT_EQ(op->categoryFlag(), category);
    ASSERT_EQ(op->parameterCount(), codes.size());
    for (uint32_t i = 0; i < codes.size(); ++i) {
      EXPECT_EQ(int(op->parameter(i)->type), codes[i]) << name << " #" << i;
      for (uint32_t j = 0; j < i; ++j) EXPECT_STRNE(op->parameter(i)->name, op->parameter(j)->name);
    }
  }
}

TEST_F(FluidOperators, FluidMeshUsesAtMostSixteenDensityInputsAndStaysEmpty) {
  test::Graph g;
  std::vector<Operator*> inputs;
  // Four sources more than the solver takes; the surplus must be left out, not written behind the
  // last density field.
  for (int i = 0; i < 20; ++i) {
    auto& source = g.add<test::TestMeshSource>();
    source.builder = [](Mesh& m) { buildSource(m, {{0.5f, 0.5f, 0.5f}}, Vector4{1, 1, 1, 1}, 1, 0, 0); };
    source.executeNow(nullptr);
    inputs.push_back(&source);
  }
  auto& fluid = g.add<FluidMesh>(inputs);
  test::setFloats(fluid, 0, {0.05f});
  EXPECT_TRUE(test::Graph::run(fluid));
  EXPECT_EQ(fluid.solver->densityCount, 16u);
  EXPECT_TRUE(fluid.mesh.vertices.empty());
  EXPECT_FALSE(allZero(*fluid.solver, FluidDensity0 + 15));
  EXPECT_EQ(fluid.lastTime, 0.05f);
  // Going back in time: dt = 0, lastTime follows t.
  test::setFloats(fluid, 0, {0.01f});
  fluid.executeNow(nullptr);
  EXPECT_EQ(fluid.lastTime, 0.01f);
}

TEST_F(FluidOperators, FluidBitmapWithoutAFluidLinkIsOpaqueBlack) {
  OperatorStore* store = addStore(new OperatorStore(5));
  auto* other = new test::TestMeshSource();  // a mesh operator, but no fluid
  other->id = 77;
  store->insert(other);
  test::Graph g;
  for (int32_t link : {0, 12345, 77}) {
    auto& image = g.add<FluidBitmap>();
    // Sizes are exponents of two: 3 means 8 pixels and 2 means 4.
    test::setInts(image, 0, {3});
    test::setInts(image, 1, {2});
    image.parameter(2)->setInt(0, link);
    image.executeNow(nullptr);
    ASSERT_EQ(image.bitmap.width, 8u);
    ASSERT_EQ(image.bitmap.height, 4u);
    for (uint32_t i = 0; i < image.bitmap.pixelCount; ++i) ASSERT_EQ(image.bitmap.pixels[i], OpaqueBlack) << link;
  }
}

// Grid points as emission points of a green field, a fluid over a 2D domain
// and a bitmap of it: all loaded from a project block and evaluated.
TEST_F(FluidOperators, LoadFromAProjectAndEvaluate) {
  ProjectRecord points(30);
  points.set(0, ProjectValue::ofInts({4, 4, 0, 0}));
  ProjectRecord density(63);
  // The grid's points lie in the plane y = 0, so they emit into grid row 1,
  // which the bitmap does not show; diffusion carries the green upwards.
  density.input(std::move(points))
      .set(0, ProjectValue::ofFloats({0, 1, 0, 1}))
      .set(1, ProjectValue::ofFloat(5))
      .set(2, ProjectValue::ofFloat(1));
  // Type 63 appends a vertex with green as its position, rate 5 and diffusion 1, so its output has
  // the layout that buildSource makes.
  ProjectRecord fluid(58);
  fluid.input(std::move(density))
      .set(0, ProjectValue::ofFloat(0.1f))
      .set(2, ProjectValue::ofInts({16, 16, 1, 0}))
      .set(4, ProjectValue::ofFloats({1, 1, 0.01f, 0}));
  ProjectRecord image(25);
  // The fluid hangs on parameter 2 as a link, not as an input, so evaluating the image has to
  // reach through the link as well.
  image.set(0, ProjectValue::ofInt(4)).set(1, ProjectValue::ofInt(4)).link(2, std::move(fluid));
  ProjectRecord text(57);
  text.set(0, ProjectValue::ofText("Times New Roman")).set(1, ProjectValue::ofText("Vo"));
  ProjectRecord root;
  root.input(std::move(image)).input(std::move(text));

  LoadResult r = test::writeAndLoad(root);
  ASSERT_TRUE(r.ok) << r.error;
  Operator* top = rootOperator();
  ASSERT_TRUE(top->evaluate(nullptr, 0.0f, nullptr, nullptr));
  const OperatorStore* store = storeAt(0);
  FluidMesh* fluidOp = nullptr;
  FluidBitmap* imageOp = nullptr;
  const Mesh* textMesh = nullptr;
  for (uint32_t i = 0; i < store->operatorCount(); ++i) {
    Operator* op = store->operatorAt(i);
    if (op->typeId() == 58) fluidOp = dynamic_cast<FluidMesh*>(op);
    if (op->typeId() == 25) imageOp = dynamic_cast<FluidBitmap*>(op);
    if (op->typeId() == 57) textMesh = meshOf(op);
  }
  ASSERT_NE(fluidOp, nullptr);
  ASSERT_NE(imageOp, nullptr);
  ASSERT_NE(textMesh, nullptr);
  EXPECT_EQ(fluidOp->solver->cells[0], 16u);
  EXPECT_EQ(fluidOp->solver->cells[2], 1u);
  EXPECT_EQ(fluidOp->solver->densityCount, 1u);
  ASSERT_EQ(imageOp->bitmap.width, 16u);
  uint32_t green = 0;
  for (uint32_t i = 0; i < imageOp->bitmap.pixelCount; ++i) {
    EXPECT_EQ(imageOp->bitmap.pixels[i].r, 0);
    green += imageOp->bitmap.pixels[i].g > 0;
  }
  EXPECT_GT(green, 0u);
  EXPECT_FALSE(textMesh->faces.empty());
  EXPECT_TRUE(test::isSound(*textMesh));
}

}  // namespace
}  // namespace valcor
