/*
 * Checks that the vector and the portable versions of the bitmap code give identical pixels. Each
 * comparison switches the path through global settings, runs the same work on the same input,
 * stores the output by path number and compares the buffers exactly. The helpers put the previous
 * settings back, because those outlive a single call. First come single kernels, then whole
 * operators, then the HSV adjustment, which has three paths to compare.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "bitmap/pixel_kernels.h"
#include "support.h"

namespace valcor {
namespace {

using test::BitmapGraph;
using test::px;

// Runs f once on the SSE2 paths and once on the portable ones.
template <typename F>
void onBothPaths(F f) {
  // The setter returns the setting it replaces, which is put back at the end so that later tests
  // run on the path they started with. The flag handed to f doubles as the index of its output
  // buffer.
  bool previous = setBitmapSimd(true);
  f(true);
  setBitmapSimd(false);
  f(false);
  setBitmapSimd(previous);
}

class SimdPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the fixture's tests need no check of
    // their own.
    if (!bitmapSimdAvailable()) GTEST_SKIP() << "no SSE2 paths on this processor";
  }
};

TEST_F(SimdPaths, KernelsAgree) {
  BitmapGraph g;
  test::FixedBitmap* a = g.noisy(16, 16, 1);
  test::FixedBitmap* b = g.noisy(16, 16, 2);
  for (int op = 0; op < 7; ++op)
    for (bool alpha : {false, true})
      for (uint32_t count : {1u, 2u, 7u, 256u}) {
        std::vector<BitmapPixel> out[2];
        onBothPaths([&](bool simd) {
          // Each path starts from a fresh copy, since both kernels work in place. The whole buffer
          // is compared, so a write beyond count would show as well.
          std::vector<BitmapPixel> d = test::pixelsOf(a);
          combinePixels(PixelOp(op), alpha, d.data(), b->bitmap.pixels, count);
          combinePixelsWith(PixelOp(op), d.data() + 100, 155, b->bitmap.pixels[3]);
          out[simd] = d;
        });
        ASSERT_EQ(out[0], out[1]) << op << " " << alpha << " " << count;
      }
  // Every pair of these nine values is tried, which gives 81 positions: tiny negatives, values
  // beyond 32-bit integers, infinity and NaN, where conversions to integers are most likely to
  // differ.
  const float odd[] = {-0.5f, 0.999999f, -1e-9f, 15.75f, -123.456f, 3e9f, -1e30f,
                       std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
  std::vector<float> xs, ys;
  for (float x : odd)
    for (float y : odd) {
      xs.push_back(x);
      ys.push_back(y);
    }
  // These positions run from -40 to about 106 in x and from about -33 to 3 in y, far outside the
  // 16 x 16 image.
  for (int i = 0; i < 2000; ++i) {
    xs.push_back(float(i) * 0.0731f - 40.0f);
    ys.push_back(float(i % 97) * -0.377f + 3.0f);
  }
  // Portable, the widest blend, and the SSE2 blend where a wider one exists.
  std::vector<BitmapPixel> sampled[3];
  onBothPaths([&](bool simd) {
    sampled[simd].resize(xs.size());
    sampleRow(a->bitmap, xs.data(), ys.data(), sampled[simd].data(), uint32_t(xs.size()));
  });
  // onBothPaths has already restored the SIMD setting, so this third run changes only the choice
  // of the narrow kernels.
  const bool previousNarrow = preferNarrowBitmapKernels(true);
  sampled[2].resize(xs.size());
  sampleRow(a->bitmap, xs.data(), ys.data(), sampled[2].data(), uint32_t(xs.size()));
  preferNarrowBitmapKernels(previousNarrow);
  EXPECT_EQ(sampled[0], sampled[1]);
  EXPECT_EQ(sampled[0], sampled[2]);
  // Windows just below and above the exact unit-gain division's limit.
  for (uint32_t radius : {16302u, 32766u, 32768u}) {
    BitmapGraph big;
    test::FixedBitmap* wide = big.noisy(32768, 2, radius);
    for (float gain : {1.0f, 0.999f}) {
      BoxDivider divide(gain, 2 * radius + 1);
      std::vector<BitmapPixel> out[2];
      onBothPaths([&](bool simd) {
        out[simd].resize(wide->bitmap.pixelCount);
        blurRows(wide->bitmap.pixels, out[simd].data(), 32768, 2, radius, divide);
      });
      ASSERT_EQ(out[0], out[1]) << radius << " " << gain;
    }
  }
  std::vector<BitmapPixel> filled[2];
  onBothPaths([&](bool simd) {
    filled[simd].assign(37, OpaqueBlack);
    // The fill starts one pixel in and stops one short of the end, so the two black pixels at the
    // borders reveal a write outside the range.
    fillPixels(filled[simd].data() + 1, 35, test::px(1, 2, 3, 4));
  });
  EXPECT_EQ(filled[0], filled[1]);
}

TEST_F(SimdPaths, EveryOperatorAgrees) {
  // A case names an operator type, its number of noise inputs and the parameters to change, as
  // pairs of a parameter index and its values; the others keep their defaults.
  struct Case {
    int32_t type;
    uint32_t inputs;
    std::vector<std::pair<uint32_t, std::vector<float>>> floats;
    std::vector<std::pair<uint32_t, int32_t>> ints;
  };
  // Blur windows follow from the 64 x 32 images: 64 * 0.98 rounds to radius 63 and a window of
  // 127, and 32 * 1.9 rounds to 61 and 123.
  const Case cases[] = {
      {1, 0, {{2, {0.1f, 0.7f, 0.3f, 0.9f}}}, {{0, 5}, {1, 3}}},
      {2, 0, {}, {{0, 6}, {1, 5}, {8, 99}}},
      {4, 1, {{0, {0.1f, 0.6f, 0.9f, 0.2f}}}, {}},
      {6, 1, {}, {{2, 200}, {3, 5}}},
      {21, 1, {{0, {0.1f, 0.2f}}, {1, {0.8f, 0.9f}}, {2, {2.5f}}, {3, {3.0f}}}, {}},
      {8, 1, {{1, {0.1f, 0.3f}}, {2, {1.7f}}}, {{0, 2}}},
      {8, 1, {{1, {5.0f, 16.0f}}, {2, {0.4f}}}, {}},
      {8, 1, {{1, {0.1f, 0.3f}}}, {{0, 1}}},    // gain 1, small windows
      {8, 1, {{1, {0.98f, 1.9f}}}, {}},         // gain 1, windows of 127 and 123
      {8, 1, {{1, {1.0f, 2.0f}}}, {}},          // gain 1, windows of 129 and 129
      {10, 1, {}, {{0, 77}}},
      {11, 1, {{0, {0.13f}}, {1, {0.7f, 1.6f}}, {2, {0.3f, -1.2f}}}, {}},
      {11, 1, {{0, {-2.7f}}, {1, {0.0f, 0.2f}}}, {{3, 3}}},
      {12, 1, {{0, {1.3f}}, {1, {1.5f}}, {2, {0.6f}}, {3, {1.8f}}}, {}},
      {13, 1, {{1, {0.3f, 0.6f, 0.9f, 0.5f}}}, {{0, 0}}},
      {13, 1, {{1, {0.3f, 0.6f, 0.9f, 0.5f}}}, {{0, 1}}},
      {13, 1, {{1, {0.3f, 0.6f, 0.9f, 0.5f}}}, {{0, 2}}},
      {13, 1, {}, {{0, 3}}},
      {13, 1, {}, {{0, 4}}},
      {23, 1, {}, {{0, 1}}},
      {7, 2, {{3, {0.2f, 0.9f, 1.1f}}, {4, {2.0f}}}, {}},
      {9, 3, {}, {{0, 0}}},
      {9, 3, {}, {{0, 1}}},
      {9, 3, {}, {{0, 2}}},
      {9, 3, {}, {{0, 3}}},
      {9, 3, {}, {{0, 4}}},
      {9, 3, {}, {{0, 5}}},
      {9, 3, {}, {{0, 6}}},
      {24, 2, {}, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 1}}},
  };
  for (const Case& c : cases) {
    std::vector<BitmapPixel> out[2];
    onBothPaths([&](bool simd) {
      // The graph is rebuilt for each path, so neither cached results nor state inside an operator
      // can pass from one run to the other. The seeds repeat, so the inputs are the same.
      BitmapGraph g;
      std::vector<Operator*> inputs;
      for (uint32_t i = 0; i < c.inputs; ++i) inputs.push_back(g.noisy(64, 32, i + 3));
      BitmapOperator* op = g.make(c.type, inputs);
      for (const auto& [index, values] : c.floats)
        for (size_t k = 0; k < values.size(); ++k) op->parameter(index)->setFloat(int(k), values[k]);
      for (const auto& [index, value] : c.ints) op->parameter(index)->setInt(0, value);
      BitmapGraph::run(op);
      out[simd] = test::pixelsOf(op);
    });
    // Two empty outputs would compare equal and hide an operator that produced nothing.
    ASSERT_FALSE(out[0].empty()) << c.type;
    EXPECT_EQ(out[0], out[1]) << "type " << c.type;
  }
}

// Runs f(path) on the portable path (0), the AVX2 one (1) and the widest (2).
template <typename F>
void onEveryHsvPath(F f) {
  // Path 0 switches SIMD off, path 1 leaves it on but asks for the narrow kernels, and path 2 has
  // both free. Both settings are restored after every round.
  for (int path = 0; path < 3; ++path) {
    bool previousSimd = setBitmapSimd(path != 0);
    bool previousNarrow = preferNarrowBitmapKernels(path == 1);
    f(path);
    preferNarrowBitmapKernels(previousNarrow);
    setBitmapSimd(previousSimd);
  }
}

// Every 24-bit colour through every path, under adjustments that reach each
// sector, the hue clamps at both ends and the failing (negative) saturation;
// the tails of runs that are not multiples of the vector width as well.
TEST(HsvAdjust, PathsAgreeOverTheCube) {
  struct Setting {
    int32_t hueOffset;
    int32_t saturationNum, saturationDen;  // saturation[s] = min(255, s num / den)
    int32_t failEvery;                     // every failEvery-th saturation is -1, 0 for none
    bool identityContrast;
  };
  // Offset -300 drives hues below 300 under zero, and 720 pushes every hue past the upper end.
  // With failEvery 17, saturations 0, 17, 34 and so on up to 255 fail, which includes all greys.
  const Setting settings[] = {{37, 3, 2, 17, true}, {-300, 2, 3, 0, false}, {720, 1, 1, 0, true}};
  std::vector<BitmapPixel> src(1u << 16), out[3];
  for (size_t si = 0; si < std::size(settings); ++si) {
    const Setting& st = settings[si];
    HsvAdjustment a;
    a.hueOffset = st.hueOffset;
    for (int32_t v = 0; v < 256; ++v) {
      // The steep contrast reaches both limits: 85 gives -1, held to 0, and 171 gives 257, held to
      // 255.
      a.contrast[v] = st.identityContrast ? v : std::min(255, std::max(0, (v - 128) * 3 + 128));
      a.saturation[v] = st.failEvery != 0 && v % st.failEvery == 0 ? -1 : std::min(255, v * st.saturationNum / st.saturationDen);
    }
    // The full cube once; a sample of it for the other settings.
    const uint32_t step = si == 0 ? 1 : 37;
    for (uint32_t r = 0; r < 256; r += step) {
      // The high byte of gb is green and the low byte blue: 0x1234 gives green 0x12 and blue 0x34.
      // Red and blue also get nonzero low halves, which must not make the paths differ.
      for (uint32_t gb = 0; gb < (1u << 16); ++gb)
        src[gb] = px(uint16_t(r << 8 | (gb & 255)), uint16_t(gb & 0xFF00), uint16_t(gb << 8 | r), uint16_t(gb * 31));
      onEveryHsvPath([&](int path) {
        out[path].assign(src.size(), BitmapPixel{});
        adjustPixels(a, src.data(), out[path].data(), uint32_t(src.size()));
      });
      // Comparing pixel by pixel lets a failure print the source colour that caused it.
      for (size_t i = 0; i < src.size(); ++i) {
        ASSERT_EQ(out[0][i], out[1][i]) << "AVX2, setting " << si << " source " << src[i];
        ASSERT_EQ(out[0][i], out[2][i]) << hsvAdjustKernel() << ", setting " << si << " source " << src[i];
      }
    }
  }
  // Short runs end in the padded tail.
  for (uint32_t count : {1u, 7u, 9u, 15u, 17u, 40u}) {
    BitmapGraph g;
    test::FixedBitmap* in = g.noisy(count, 1, count);
    HsvAdjustment a;
    a.hueOffset = 100;
    for (int32_t v = 0; v < 256; ++v) a.contrast[v] = a.saturation[v] = 255 - v;
    std::vector<BitmapPixel> tail[3];
    onEveryHsvPath([&](int path) {
      // One extra pixel after the run acts as a guard: it must keep 1, 2, 3, 4. Comparing whole
      // buffers with path 0 covers the guard of the portable path too.
      tail[path].assign(count + 1, px(1, 2, 3, 4));
      adjustPixels(a, in->bitmap.pixels, tail[path].data(), count);
    });
    for (int path = 1; path < 3; ++path) {
      EXPECT_EQ(tail[0], tail[path]) << count << " path " << path;
      EXPECT_EQ(tail[path][count], px(1, 2, 3, 4)) << "written past the end at " << count << " path " << path;
    }
  }
}

}  // namespace
}  // namespace valcor
