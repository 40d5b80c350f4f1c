/*
 * Checks the operators that create or draw pixels. Types 1 and 2 take their size from two
 * exponents in parameters 0 and 1 and fill the whole image, while types 4, 6 and 21 take the size
 * from input 0 and draw a rectangle, dots or a line over it. Noise is compared with a
 * pixel-by-pixel sum written here, the rectangle and the line with pixel positions worked out from
 * fractions of the size.
 */
#include <gtest/gtest.h>

#include "base/scalar.h"
#include "bitmap/generators.h"
#include "support.h"

namespace valcor {
namespace {

using test::BitmapGraph;
using test::px;

TEST(FlatBitmap, FillsItsSizeWithOneColour) {
  BitmapGraph g;
  BitmapOperator* flat = g.make(1);
  BitmapGraph::run(flat);
  EXPECT_EQ(flat->bitmap.width, 256u);
  EXPECT_EQ(flat->bitmap.height, 256u);
  EXPECT_EQ(flat->bitmap.at(255, 255), OpaqueBlack);
  struct Case {
    int32_t e0, e1;
    uint32_t width, height;
  };
  const Case cases[] = {{0, 0, 1, 1}, {3, 1, 8, 2}, {0, 5, 1, 32}};
  test::setColor(flat, 2, 0.2f, 0.4f, 0.6f, 0.5f);
  for (const Case& c : cases) {
    flat->parameter(0)->setInt(0, c.e0);
    flat->parameter(1)->setInt(0, c.e1);
    BitmapGraph::run(flat);
    ASSERT_EQ(flat->bitmap.width, c.width);
    ASSERT_EQ(flat->bitmap.height, c.height);
    for (const BitmapPixel& p : test::pixelsOf(flat)) ASSERT_EQ(p, test::px8(51, 102, 153, 128));
  }
}

// Fixed entries pin the random sequence, since a change in it would alter the noise for a given
// seed. The table is no true permutation of 0 to 255: the value 255 does not occur among its 256
// entries.
TEST(NoiseBitmap, TableOfSeedZero) {
  ValueNoise t;
  t.build(0);
  EXPECT_EQ(t.perm[0], 232);
  EXPECT_EQ(t.perm[1], 158);
  EXPECT_EQ(t.perm[2], 175);
  EXPECT_NEAR(t.value[0], -0.7369f, 5e-5f);
  EXPECT_NEAR(t.value[1], -0.0827f, 5e-5f);
  EXPECT_NEAR(t.value[2], -0.5621f, 5e-5f);
  for (int i = 0; i < 256; ++i) {
    EXPECT_LE(t.perm[i], 254);
    EXPECT_GT(t.value[i], -1.0f);
    EXPECT_LT(t.value[i], 1.0f);
  }
}

TEST(NoiseBitmap, OctavesTileAcrossTheEdges) {
  ValueNoise t;
  t.build(77);
  // The comparisons are exact: the last lattice column and row must wrap to the first, or tiles
  // would show a seam.
  for (uint32_t cells : {2u, 4u, 64u})
    for (float v : {0.0f, 0.3f, 0.71f}) {
      EXPECT_EQ(t.noise(0.0f, v, cells), t.noise(1.0f, v, cells));
      EXPECT_EQ(t.noise(v, 0.0f, cells), t.noise(v, 1.0f, cells));
    }
  // At lattice points the noise is the lattice value.
  EXPECT_EQ(t.noise(0.25f, 0.5f, 4), t.lattice(1, 2));
}

// The image from the single-octave function, pixel by pixel.
std::vector<BitmapPixel> referenceNoise(uint32_t width, uint32_t height, int octaves, int base, float falloff,
                                        float divisor, BitmapPixel from, BitmapPixel to, int32_t seed) {
  ValueNoise t;
  t.build(seed);
  std::vector<BitmapPixel> out;
  float v = 0.0f;
  // The coordinates are running sums, yet they do not drift: the sizes used here are powers of two
  // up to 1024, so each step and sum is exact in float.
  for (uint32_t y = 0; y < height; ++y, v += 1.0f / float(height)) {
    float u = 0.0f;
    for (uint32_t x = 0; x < width; ++x, u += 1.0f / float(width)) {
      float s = 0.0f;
      // The small addend keeps a divisor of 0 from dividing by zero. Each octave doubles the
      // number of cells and multiplies the divisor by the falloff: with both at 1.5, the divisors
      // are about 1.5, 2.25 and 3.375.
      float d = divisor + 0.000001f;
      for (int k = 0; k < octaves; ++k, d *= falloff) s += t.noise(u, v, 1u << (base + k)) / d;
      // Noise from -1 to 1 maps to 0 to 1. The sum of octaves can go beyond that, for example s =
      // 3 gives f = 2, so it is clamped before blending.
      float f = (s + 1.0f) * 0.5f;
      out.push_back(pixel::lerp(from, to, f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f));
    }
  }
  return out;
}

TEST(NoiseBitmap, MatchesTheOctaveSumAndRepeats) {
  BitmapGraph g;
  BitmapOperator* noise = g.make(2);
  struct Case {
    int32_t e0, e1, octaves, base;
    float falloff, divisor;
    int32_t seed;
  };
  const Case cases[] = {
      {8, 8, 7, 1, 1.5f, 1.5f, 0}, {9, 3, 3, 2, 2.0f, 0.5f, 12345}, {2, 10, 10, 8, 1.1f, 0.0f, 65535}, {0, 0, 1, 1, 1, 1, 3}};
  for (const Case& c : cases) {
    noise->parameter(0)->setInt(0, c.e0);
    noise->parameter(1)->setInt(0, c.e1);
    noise->parameter(2)->setInt(0, c.octaves);
    noise->parameter(3)->setInt(0, c.base);
    noise->parameter(4)->setFloat(0, c.falloff);
    noise->parameter(5)->setFloat(0, c.divisor);
    noise->parameter(8)->setInt(0, c.seed);
    BitmapGraph::run(noise);
    std::vector<BitmapPixel> first = test::pixelsOf(noise);
    EXPECT_EQ(first, referenceNoise(1u << c.e0, 1u << c.e1, c.octaves, c.base, c.falloff, c.divisor, OpaqueWhite,
                                    OpaqueBlack, c.seed))
        << c.seed;
    // A second run must rebuild the same table from the seed, not continue a random sequence.
    BitmapGraph::run(noise);
    EXPECT_EQ(test::pixelsOf(noise), first);
  }
}

TEST(NoiseBitmap, OctavesAndFrequencyAreHeldWhereTheyIndexOrShift) {
  // Octaves index per-octave tables (at most 10); a negative frequency
  // exponent has no lattice (held at 0).
  BitmapGraph g;
  BitmapOperator* noise = g.make(2);
  noise->parameter(0)->setInt(0, 4);
  noise->parameter(1)->setInt(0, 4);
  noise->parameter(2)->setInt(0, 1000000);  // octaves
  noise->parameter(3)->setInt(0, -5);       // base frequency
  BitmapGraph::run(noise);
  ASSERT_EQ(noise->bitmap.pixelCount, 256u);
  std::vector<BitmapPixel> held = test::pixelsOf(noise);
  // The same image must come from the limits set openly, 10 octaves and exponent 0.
  noise->parameter(2)->setInt(0, 10);
  noise->parameter(3)->setInt(0, 0);
  BitmapGraph::run(noise);
  EXPECT_EQ(test::pixelsOf(noise), held);
}

TEST(RectBitmap, EdgesAreExclusiveAndOrderDoesNotMatter) {
  BitmapGraph g;
  test::FixedBitmap* black = g.solid(8, 8, OpaqueBlack);
  BitmapOperator* rect = g.make(4, {black});
  struct Case {
    Vector4 r;
    uint32_t x0, y0, x1, y1;
  };
  // Fractions are multiplied by the size of 8: 0.25 to 0.75 covers pixels 2 to 5, and 6 is
  // outside. Equal edges cover nothing, and edges off the image are cut to it.
  const Case cases[] = {{{0.25f, 0.25f, 0.75f, 0.75f}, 2, 2, 6, 6},
                        {{0.75f, 0.75f, 0.25f, 0.25f}, 2, 2, 6, 6},
                        {{0.5f, 0.0f, 0.5f, 1.0f}, 0, 0, 0, 0},
                        {{-3.0f, -1.0f, 9.0f, 0.125f}, 0, 0, 8, 1},
                        {{0.0f, 0.0f, 1.0f, 1.0f}, 0, 0, 8, 8}};
  for (const Case& c : cases) {
    for (int k = 0; k < 4; ++k) rect->parameter(0)->setFloat(k, (&c.r.x)[k]);
    // Each run must start again from the input, otherwise the rectangle of an earlier case would
    // remain.
    BitmapGraph::run(rect);
    for (uint32_t y = 0; y < 8; ++y)
      for (uint32_t x = 0; x < 8; ++x) {
        bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
        ASSERT_EQ(rect->bitmap.at(x, y), inside ? OpaqueWhite : OpaqueBlack) << c.r.x << " " << x << "," << y;
      }
  }
}

TEST(DotsBitmap, CountAndFirstDot) {
  BitmapGraph g;
  test::FixedBitmap* grey = g.solid(64, 64, px(100, 100, 100, 100));
  BitmapOperator* dots = g.make(6, {grey});
  // Setting 0 means one dot for each 4096 pixels, which is exactly the area of 64 x 64.
  dots->parameter(2)->setInt(0, 0);
  BitmapGraph::run(dots);
  int changed = 0;
  for (const BitmapPixel& p : test::pixelsOf(dots)) changed += p != px(100, 100, 100, 100);
  EXPECT_EQ(changed, 1);

  BitmapOperator* alone = g.make(6);
  BitmapGraph::run(alone);
  EXPECT_TRUE(alone->bitmap.empty());

  // Seed 0 on 256 x 256: the first dot lands at (167, 241) with t = 0.7556
  // between black and white; 16 dots per 4096 pixels at density 15.
  test::FixedBitmap* big = g.solid(256, 256, px(1, 1, 1, 1));
  BitmapOperator* first = g.make(6, {big});
  first->parameter(2)->setInt(0, 0);
  BitmapGraph::run(first);
  const BitmapPixel p = first->bitmap.at(167, 241);
  EXPECT_NEAR(double(p.r), 0.7556 * 65535, 4.0);
  EXPECT_EQ(p, px(p.r, p.r, p.r, 65535));
  changed = 0;
  for (const BitmapPixel& q : test::pixelsOf(first)) changed += q != px(1, 1, 1, 1);
  // 65536 / 4096 = 16 dots are drawn. Two may fall on the same pixel, so 15 changed pixels are
  // accepted.
  EXPECT_LE(changed, 16);
  EXPECT_GE(changed, 15);
}

TEST(LineBitmap, CoreFadeAndSquareEnds) {
  BitmapGraph g;
  const BitmapPixel base = px(1000, 2000, 3000, 65535);
  test::FixedBitmap* in = g.solid(16, 16, base);
  BitmapOperator* line = g.make(21, {in});
  // A = B: the input stays.
  line->parameter(1)->setFloat(0, 0.0f);
  line->parameter(1)->setFloat(1, 0.0f);
  BitmapGraph::run(line);
  for (const BitmapPixel& p : test::pixelsOf(line)) ASSERT_EQ(p, base);

  // A horizontal segment on row 8 from x = 4 to 12, core 1, fade 2.
  line->parameter(0)->setFloat(0, 0.25f);
  line->parameter(0)->setFloat(1, 0.5f);
  line->parameter(1)->setFloat(0, 0.75f);
  line->parameter(1)->setFloat(1, 0.5f);
  line->parameter(2)->setFloat(0, 1.0f);
  line->parameter(3)->setFloat(0, 2.0f);
  BitmapGraph::run(line);
  EXPECT_EQ(line->bitmap.at(8, 8), OpaqueWhite);
  EXPECT_EQ(line->bitmap.at(8, 9), OpaqueWhite);  // distance 1 = core
  // Distance 2: half way through the fade.
  EXPECT_EQ(line->bitmap.at(8, 10), pixel::addSat(pixel::scale(base, 0.5f), pixel::scale(OpaqueWhite, 0.5f)));
  EXPECT_EQ(line->bitmap.at(8, 11), base);  // distance 3: past the fade
  // This pixel is 1 away from the end point, so a round end would still paint it white.
  EXPECT_EQ(line->bitmap.at(3, 8), base);   // beyond the end: cut square
  EXPECT_EQ(line->bitmap.at(12, 8), OpaqueWhite);
  EXPECT_EQ(line->bitmap.at(13, 8), base);

  BitmapOperator* alone = g.make(21);
  BitmapGraph::run(alone);
  EXPECT_TRUE(alone->bitmap.empty());
}

}  // namespace
}  // namespace valcor
