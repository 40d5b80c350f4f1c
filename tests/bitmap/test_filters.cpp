/*
 * Checks the bitmap filters pixel by pixel, covering blur, normals, transform, HSV adjustment,
 * colour arithmetic and alpha from luminance. A BitmapGraph makes the input images and the
 * operator under test, parameters are set by index, and run() executes that operator before its
 * pixels are read. Expected values come from slow reference versions written here, from numbers
 * worked out by hand, or from pinned digests. Operators are often run again after changing a few
 * parameters, so settings carry over within such a test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "base/scalar.h"
#include "bitmap/filters.h"
#include "support.h"

namespace valcor {
namespace {

using test::BitmapGraph;
using test::px;
using test::px8;

// Box blur by direct window sums: every output pixel adds its 2r + 1
// neighbours (positions modulo the size) without running sums.
std::vector<BitmapPixel> referenceBlur(std::vector<BitmapPixel> img, uint32_t w, uint32_t h, uint32_t rx, uint32_t ry,
                                       float gain, int passes) {
  // The results are compared exactly, so the order of the float steps matters: multiply by the
  // gain, divide by the window size, round, then cap at 255.
  auto divide = [gain](uint64_t s, uint32_t k) {
    float q = gain * float(s);
    q = q / float(k);
    int32_t n = roundToInt(q);
    return uint32_t(n > 255 ? 255 : n);
  };
  std::vector<BitmapPixel> tmp(img.size());
  for (int pass = 0; pass < passes; ++pass) {
    for (int dir = 0; dir < 2; ++dir) {
      // Horizontal sums go from img to tmp and vertical ones back, so no sum reads a pixel already
      // blurred in the same direction, and img holds the result after every pass.
      const std::vector<BitmapPixel>& src = dir == 0 ? img : tmp;
      std::vector<BitmapPixel>& dst = dir == 0 ? tmp : img;
      uint32_t r = dir == 0 ? rx : ry;
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
          for (int c = 0; c < 4; ++c) {
            uint64_t s = 0;
            // The offset is signed and 64 bits wide so that positions left of the image stay
            // negative until wrapped: x = 0, j = -1 and w = 8 give -1 % 8 + 8 = 7.
            for (int64_t j = -int64_t(r); j <= int64_t(r); ++j) {
              uint32_t sx = dir == 0 ? uint32_t(((int64_t(x) + j) % w + w) % w) : x;
              uint32_t sy = dir == 1 ? uint32_t(((int64_t(y) + j) % h + h) % h) : y;
              s += pixel::channel8(src[sy * w + sx], c);
            }
            // The divisor stays 2r + 1 even when the window is wider than the image, because a
            // pixel met several times was also added several times.
            pixel::setChannel8(dst[y * w + x], c, divide(s, 2 * r + 1));
          }
    }
  }
  return img;
}

TEST(BlurBitmap, MatchesDirectWindowSums) {
  BitmapGraph g;
  struct Case {
    uint32_t w, h;
    float fx, fy, gain;
    int32_t extraPasses;
  };
  const Case cases[] = {
      {16, 8, 0.0f, 0.0f, 1.0f, 0},      // radius 0: the input at 8-bit precision
      {16, 8, 0.125f, 0.25f, 1.0f, 0},   // radii 2 and 2
      {32, 16, 0.1f, 0.05f, 2.5f, 2},    // brighter, three passes
      {8, 4, 1.0f, 3.0f, 1.0f, 0},       // windows wider than the image wrap
      {4, 2, 16.0f, 16.0f, 0.7f, 1},     // the largest radius
      {1, 8, 0.5f, 0.5f, 1.0f, 0},       // one column
      {8, 1, 0.5f, 4.0f, 1.0f, 0},       // one row
  };
  for (const Case& c : cases) {
    test::FixedBitmap* in = g.noisy(c.w, c.h, c.w * 31 + c.h);
    BitmapOperator* blur = g.make(8, {in});
    // Parameter 0 counts the passes after the first one, hence the extraPasses + 1 handed to the
    // reference.
    blur->parameter(0)->setInt(0, c.extraPasses);
    blur->parameter(1)->setFloat(0, c.fx);
    blur->parameter(1)->setFloat(1, c.fy);
    blur->parameter(2)->setFloat(0, c.gain);
    BitmapGraph::run(blur);
    // A radius is a fraction of the image size, rounded: 32 * 0.1 = 3.2 gives 3 and 16 * 0.05 =
    // 0.8 gives 1.
    uint32_t rx = uint32_t(roundToInt(float(c.w) * c.fx)), ry = uint32_t(roundToInt(float(c.h) * c.fy));
    EXPECT_EQ(test::pixelsOf(blur), referenceBlur(test::pixelsOf(in), c.w, c.h, rx, ry, c.gain, c.extraPasses + 1))
        << c.w << "x" << c.h << " " << c.fx;
  }
}

TEST(BlurBitmap, ZeroRadiusQuantisesAndUniformStaysUniform) {
  BitmapGraph g;
  // The low bytes are chosen to tell truncation from rounding: 0x12FF must become 0x12, not 0x13.
  test::FixedBitmap* in = g.solid(8, 8, px(0x12FF, 0x3400, 0xFFFF, 0x8081));
  BitmapOperator* blur = g.make(8, {in});
  blur->parameter(1)->setFloat(0, 0.0f);
  blur->parameter(1)->setFloat(1, 0.0f);
  BitmapGraph::run(blur);
  EXPECT_EQ(blur->bitmap.at(3, 3), px8(0x12, 0x34, 0xFF, 0x80));
  // Windows wider than the image count pixels more than once; a stored
  // radius is held to 0 ... 16 and a pass count to 255 (both multiply the
  // work), and a huge gain saturates every channel.
  blur->parameter(0)->setInt(0, 1000);
  // Held to 16, the first factor gives a radius of 8 * 16 = 128 and so a window of 257 pixels on a
  // row of 8; the negative second one becomes radius 0.
  blur->parameter(1)->setFloat(0, 100.0f);
  blur->parameter(1)->setFloat(1, -5.0f);
  blur->parameter(2)->setFloat(0, 1e30f);
  BitmapGraph::run(blur);
  EXPECT_EQ(blur->bitmap.at(5, 1), px8(0xFF, 0xFF, 0xFF, 0xFF));
}

// A normal component n in -1 ... 1 is stored as (1 + n) * 127.5 rounded, so a flat surface reads
// 128, 128, 255.
TEST(NormalsBitmap, FlatInputFacesOutAndEdgesTilt) {
  BitmapGraph g;
  BitmapOperator* normals = g.make(10, {g.solid(8, 8, px(5000, 5000, 5000, 5000))});
  BitmapGraph::run(normals);
  for (const BitmapPixel& p : test::pixelsOf(normals)) ASSERT_EQ(p, px8(128, 128, 255, 255));

  // One white pixel at (2, 2) on black: its left neighbour tilts away.
  test::FixedBitmap* spot =
      g.image(8, 8, [](uint32_t x, uint32_t y) { return x == 2 && y == 2 ? OpaqueWhite : OpaqueBlack; });
  BitmapOperator* tilt = g.make(10, {spot});
  BitmapGraph::run(tilt);
  // The normal has 510 across and 224 outwards, a length of about 557.02. That gives a red of 11
  // on the left of the spot, 244 on its right, and a blue of 179 on both sides.
  double len = std::sqrt(510.0 * 510.0 + 224.0 * 224.0);
  EXPECT_EQ(tilt->bitmap.at(1, 2), px8(uint8_t(std::lround((1 - 510 / len) * 127.5)), 128,
                                       uint8_t(std::lround((1 + 224 / len) * 127.5)), 255));
  EXPECT_EQ(tilt->bitmap.at(3, 2).r >> 8, uint32_t(std::lround((1 + 510 / len) * 127.5)));
  // Neighbours run over the whole pixel array: with the white pixel at
  // (0, 0), the last pixel has it as its right neighbour and (0, 7) below.
  BitmapOperator* wrap = g.make(10, {g.image(8, 8, [](uint32_t x, uint32_t y) { return x + y == 0 ? OpaqueWhite : OpaqueBlack; })});
  BitmapGraph::run(wrap);
  const uint8_t away = uint8_t(std::lround((1 - 510 / len) * 127.5));
  const uint8_t up = uint8_t(std::lround((1 + 224 / len) * 127.5));
  // The last pixel has index 63, and 63 + 1 wraps to 0. Wrapping within the row would find the
  // black pixel (0, 7) instead and leave this one flat.
  EXPECT_EQ(wrap->bitmap.at(7, 7), px8(away, 128, up, 255));
  EXPECT_EQ(wrap->bitmap.at(0, 7), px8(128, away, up, 255));
}

// Default parameters must copy the input exactly, also for a single pixel, where all neighbours
// coincide.
TEST(TransformBitmap, DefaultsRotationAndClamping) {
  BitmapGraph g;
  for (uint32_t size : {1u, 8u}) {
    test::FixedBitmap* in = g.noisy(size, size, 5);
    BitmapOperator* t = g.make(11, {in});
    BitmapGraph::run(t);
    EXPECT_EQ(test::pixelsOf(t), test::pixelsOf(in)) << size;
  }
  test::FixedBitmap* in = g.noisy(8, 8, 9);
  BitmapOperator* quarter = g.make(11, {in});
  // A quarter turn about (4, 4) reads source column 8 - y and row x. Row 0 would need column 8,
  // which the mask wraps to column 0.
  quarter->parameter(0)->setFloat(0, 0.25f);
  BitmapGraph::run(quarter);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) ASSERT_EQ(quarter->bitmap.at(x, y), in->bitmap.at((8 - y) & 7, x)) << x << "," << y;

  // Zoom exponent 0 spreads the source 20 times: x = 0 reads -76, which
  // wraps to column 4 or clamps to column 0.
  BitmapOperator* spread = g.make(11, {in});
  // Only the horizontal exponent is changed, so row 3 still reads row 3. Column 0 reads (0 - 4) *
  // 20 + 4 = -76.
  spread->parameter(1)->setFloat(0, 0.0f);
  BitmapGraph::run(spread);
  EXPECT_EQ(spread->bitmap.at(0, 3), in->bitmap.at(4, 3));
  // With clamping on, column 7 reads (7 - 4) * 20 + 4 = 64 and stops at the last column; wrapped,
  // it would be column 0.
  spread->parameter(3)->data()[0] = 1;
  BitmapGraph::run(spread);
  EXPECT_EQ(spread->bitmap.at(0, 3), in->bitmap.at(0, 3));
  EXPECT_EQ(spread->bitmap.at(7, 3), in->bitmap.at(7, 3));
  // Stored values far outside the ranges are held there.
  spread->parameter(1)->setFloat(0, -1e30f);
  spread->parameter(2)->setFloat(1, std::nanf(""));
  BitmapGraph::run(spread);
  // Only the size is checked: the run has to finish and produce its 64 pixels, whatever their
  // colours.
  EXPECT_EQ(spread->bitmap.pixelCount, 64u);
}

// Hue is in degrees and saturation and value run from 0 to 255. Greys have no hue and carry -1
// instead.
TEST(AdjustBitmap, HsvConversions) {
  struct Case {
    int32_t r, g, b;
    Hsv hsv;
  };
  const Case cases[] = {{255, 0, 0, {0, 255, 255}},     {0, 255, 0, {120, 255, 255}},  {0, 0, 255, {240, 255, 255}},
                        {255, 255, 0, {60, 255, 255}},  {100, 100, 100, {-1, 0, 100}}, {0, 0, 0, {-1, 0, 0}},
                        {255, 128, 0, {30, 255, 255}},  {40, 80, 200, {225, 204, 200}}};
  for (const Case& c : cases) {
    Hsv hsv = rgbToHsv(c.r, c.g, c.b);
    EXPECT_EQ(hsv.h, c.hsv.h) << c.r << " " << c.g << " " << c.b;
    EXPECT_EQ(hsv.s, c.hsv.s) << c.r << " " << c.g << " " << c.b;
    EXPECT_EQ(hsv.v, c.hsv.v) << c.r << " " << c.g << " " << c.b;
    int32_t rgb[3] = {-9, -9, -9};
    // Hue -1 must be accepted here, as the grey rows pass it back in. Whole degrees lose
    // precision, so each channel may come back one off.
    ASSERT_TRUE(hsvToRgb(hsv.h, hsv.s, hsv.v, rgb));
    EXPECT_NEAR(rgb[0], c.r, 1);
    EXPECT_NEAR(rgb[1], c.g, 1);
    EXPECT_NEAR(rgb[2], c.b, 1);
  }
  int32_t rgb[3] = {1, 2, 3};
  // Hue -2 and saturation 256 lie just outside the accepted ranges, and a refused conversion
  // leaves the output array as it was.
  EXPECT_FALSE(hsvToRgb(-2, 10, 10, rgb));
  EXPECT_FALSE(hsvToRgb(10, 256, 10, rgb));
  EXPECT_EQ(rgb[0], 1);
  // One degree before full red, blue is 255 / 60 = 4.25, stored as 4.
  ASSERT_TRUE(hsvToRgb(359, 255, 255, rgb));
  EXPECT_EQ(rgb[0], 255);
  EXPECT_EQ(rgb[1], 0);
  EXPECT_EQ(rgb[2], 4);
}

// The conversion with plain truncating divisions, for comparison.
Hsv referenceHsv(int32_t r, int32_t g, int32_t b) {
  int32_t v = std::max({r, g, b}), m = std::min({r, g, b}), d = v - m;
  // This is 255 * d / v rounded to the nearest integer by doubling and adding v: for 40, 80, 200
  // it gives 81800 / 400 = 204. Black has v = 0 and skips the division.
  int32_t s = v > 0 ? (d * 510 + v) / (2 * v) : 0;
  // For channels up to 255 a nonzero d gives at least 1, as in (510 + 255) / 510, so saturation 0
  // means d = 0 and the hue divisions below never divide by zero.
  if (s == 0) return {-1, 0, v};
  int32_t q = 2 * d;
  // Adding d before dividing by 2d rounds 60 times the channel difference over d. The second form
  // keeps the numerator positive when blue exceeds green, and its rounding can reach 360: 255, 0,
  // 1 gives 30735 / 510 + 300.
  if (r >= g && r >= b) return {g >= b ? ((g - b) * 120 + d) / q : ((d + g - b) * 120 + d) / q + 300, s, v};
  // Red is not the largest here, so g >= b means green is; ties go to red first, then to green.
  if (g >= b) return {b > r ? ((b - r) * 120 + d) / q + 120 : ((d + b - r) * 120 + d) / q + 60, s, v};
  return {r > g ? ((r - g) * 120 + d) / q + 240 : ((d + r - g) * 120 + d) / q + 180, s, v};
}

TEST(AdjustBitmap, HsvMatchesPlainDivisionOverTheCube) {
  // The three channels start at 0, 1 and 2 and advance by 3, so no two are ever equal. Greys
  // therefore need the separate loop below.
  for (int32_t r = 0; r < 256; r += 3)
    for (int32_t g = 1; g < 256; g += 3)
      for (int32_t b = 2; b < 256; b += 3) {
        Hsv got = rgbToHsv(r, g, b), want = referenceHsv(r, g, b);
        ASSERT_EQ(got.h, want.h) << r << " " << g << " " << b;
        ASSERT_EQ(got.s, want.s) << r << " " << g << " " << b;
        ASSERT_EQ(got.v, want.v);
      }
  for (int32_t v : {0, 1, 128, 254, 255}) {
    Hsv grey = rgbToHsv(v, v, v);
    EXPECT_EQ(grey.h, -1);
    EXPECT_EQ(grey.v, v);
  }
}

TEST(AdjustBitmap, DefaultsKeepGreyAndHueTwoClamps) {
  BitmapGraph g;
  test::FixedBitmap* in = g.image(16, 1, [](uint32_t x, uint32_t) {
    // 4369 is 0x1111, so column x has the byte 17x in both halves of a channel: 51 at x = 3 and
    // 119 at x = 7.
    uint16_t v = uint16_t(x * 4369);
    return x < 8 ? px(v, v, v, 0x1234) : x == 8 ? Color::Red : x == 9 ? Color::Green : px8(40, 80, 200, 9);
  });
  BitmapOperator* adjust = g.make(12, {in});
  BitmapGraph::run(adjust);
  for (uint32_t x = 0; x < 8; ++x) {
    uint32_t v = in->bitmap.at(x, 0).r >> 8;
    EXPECT_EQ(adjust->bitmap.at(x, 0), px8(uint8_t(v), uint8_t(v), uint8_t(v), 0x12)) << x;
  }
  EXPECT_EQ(adjust->bitmap.at(8, 0), Color::Red);
  EXPECT_EQ(adjust->bitmap.at(10, 0), px8(40, 80, 200, 9));
  // Hue 2 pushes both red and green past the end, where they are held at 359 degrees and come out
  // as the same 255, 0, 4. Greys have no hue to shift and keep their value.
  adjust->parameter(2)->setFloat(0, 2.0f);
  BitmapGraph::run(adjust);
  EXPECT_EQ(adjust->bitmap.at(8, 0), px8(255, 0, 4, 255));
  EXPECT_EQ(adjust->bitmap.at(9, 0), px8(255, 0, 4, 255));
  EXPECT_EQ(adjust->bitmap.at(3, 0), px8(51, 51, 51, 0x12));
  // Contrast 2 around 128 and brightness 0.5.
  adjust->parameter(0)->setFloat(0, 0.5f);
  adjust->parameter(1)->setFloat(0, 2.0f);
  adjust->parameter(2)->setFloat(0, 1.0f);
  BitmapGraph::run(adjust);
  EXPECT_EQ(adjust->bitmap.at(3, 0), px8(0, 0, 0, 0x12));      // (51 - 128) * 2 + 128 < 0
  EXPECT_EQ(adjust->bitmap.at(7, 0), px8(55, 55, 55, 0x12));   // ((119 - 128) * 2 + 128) / 2
}

// FNV-1a over every channel of every pixel.
uint64_t digestOf(const BitmapOperator* op) {
  uint64_t h = 14695981039346656037ull;
  for (const BitmapPixel& p : test::pixelsOf(op))
    for (uint16_t c : {p.r, p.g, p.b, p.a})
      for (int k = 0; k < 2; ++k) {
        // Taking the low byte first by shifting, rather than reading memory, keeps the digest
        // independent of the machine's byte order.
        h ^= uint8_t(c >> (8 * k));
        h *= 1099511628211ull;
      }
  return h;
}

// The output of every parameter set below is pinned: any change to the
// conversion, its roundings or the clamps shows here. One image holds red x
// green in all 65536 pairs with a mixed blue, the other random channels.
TEST(AdjustBitmap, PinnedOutputs) {
  BitmapGraph g;
  test::FixedBitmap* plane = g.image(256, 256, [](uint32_t x, uint32_t y) {
    return px(uint16_t(x << 8 | (y & 15)), uint16_t(y << 8 | 0x80), uint16_t(((x * 7 + y * 13) & 255) << 8 | (x & 255)),
              uint16_t(x * 251 + y));
  });
  test::FixedBitmap* noise = g.noisy(97, 61, 5);
  struct Case {
    float brightness, contrast, hue, saturation;
    uint64_t plane, noise;
  };
  const float nan = std::nanf("");
  // The row with NaN brightness has the same two digests as the last row, so a NaN brightness must
  // give the same output as brightness 0.
  const Case cases[] = {
      {1.0f, 1.0f, 1.0f, 1.0f, 0xbd983ab2ba7764c3ull, 0xbc86497a357a2e35ull},
      {1.0f, 1.0f, 1.3f, 1.0f, 0xfbb999e189b1a3e3ull, 0x2e64ef82c403b797ull},
      {1.0f, 1.0f, 0.4f, 1.7f, 0x7c4c8b60841b4739ull, 0x8432f1840658ff7full},
      {0.8f, 1.6f, 1.1f, 0.5f, 0x890a36bd9e923ee7ull, 0x2c14edf24726d871ull},
      {1.2f, 0.7f, 2.0f, 0.0f, 0xa0cca3c8f36c50fbull, 0xfdae2ca1fce0de35ull},
      {1.0f, 1.0f, 1.0f, -0.2f, 0xe62969410e09fc67ull, 0xf7a60670df332bb9ull},
      {1.0f, 1.0f, 0.0f, 16.0f, 0x5335ed394c8db153ull, 0x931cccee77a4d887ull},
      {nan, 1.0f, nan, nan, 0x5f870e9758a7a729ull, 0xc5435dc28e51a35full},
      {1.0f, 3.0f, -5.0f, 1.2f, 0xb2009ee62120c521ull, 0xefd9dab858a01e87ull},
      {255.0f, 128.0f, 1.5f, 2.5f, 0x9f7488b7d19ddc39ull, 0xf8729243e595ad0bull},
      {0.0f, 0.0f, 1.0f, 1.0f, 0x5f870e9758a7a729ull, 0xc5435dc28e51a35full},
  };
  BitmapOperator* a = g.make(12, {plane});
  BitmapOperator* b = g.make(12, {noise});
  for (const Case& c : cases) {
    // Each row sets all four parameters, so its digests don't depend on the rows before it.
    for (BitmapOperator* op : {a, b}) {
      op->parameter(0)->setFloat(0, c.brightness);
      op->parameter(1)->setFloat(0, c.contrast);
      op->parameter(2)->setFloat(0, c.hue);
      op->parameter(3)->setFloat(0, c.saturation);
      BitmapGraph::run(op);
    }
    EXPECT_EQ(digestOf(a), c.plane) << c.brightness << " " << c.contrast << " " << c.hue << " " << c.saturation;
    EXPECT_EQ(digestOf(b), c.noise) << c.brightness << " " << c.contrast << " " << c.hue << " " << c.saturation;
  }
}

// The colour's 0.5 becomes 128 * 257 = 32896 in 16 bits. Mode 0 adds and saturates, mode 1 gives
// 40000 - 32896 = 7104, and mode 2 gives 40000 * 32896 / 65536 = 20078. Modes outside 0 ... 4 copy
// the input.
TEST(ColorMathBitmap, Modes) {
  BitmapGraph g;
  const BitmapPixel p = px(40000, 1000, 65535, 30000);
  test::FixedBitmap* in = g.solid(4, 2, p);
  BitmapOperator* math = g.make(13, {in});
  test::setColor(math, 1, 0.5f, 0.0f, 1.0f, 1.0f);
  struct Case {
    int32_t mode;
    BitmapPixel expected;
  };
  const Case cases[] = {{0, px(65535, 1000, 65535, 65535)}, {1, px(7104, 1000, 0, 0)},
                        {2, px(20078, 0, 65534, 29999)},    {3, px(24489, 24489, 24489, 30000)},
                        {4, px(25535, 64535, 0, 30069)},    {5, p},
                        {-1, p}};
  for (const Case& c : cases) {
    math->parameter(0)->setInt(0, c.mode);
    BitmapGraph::run(math);
    for (const BitmapPixel& q : test::pixelsOf(math)) ASSERT_EQ(q, c.expected) << c.mode;
  }
  // Inverting twice gives the input back at 8-bit alpha.
  math->parameter(0)->setInt(0, 4);
  // Mode 4 inverts the colour channels in 16 bits, but cuts alpha to its high byte: 30000 >> 8 =
  // 117, stored as 117 * 257 = 30069. A second pass leaves that alpha unchanged.
  BitmapOperator* twice = g.make(13, {math});
  twice->parameter(0)->setInt(0, 4);
  // The first inversion has to run again before the second, because its bitmap still holds the
  // result of mode -1.
  BitmapGraph::run(math);
  BitmapGraph::run(twice);
  EXPECT_EQ(twice->bitmap.at(1, 1), px(40000, 1000, 65535, 30069));
  // The default opaque colour: mode 0 makes opaque, 1 transparent, 2 lowers by one.
  BitmapOperator* plain = g.make(13, {in});
  const BitmapPixel alphas[] = {px(40000, 1000, 65535, 65535), px(40000, 1000, 65535, 0),
                                px(0, 0, 0, 29999)};
  for (int mode = 0; mode < 3; ++mode) {
    plain->parameter(0)->setInt(0, mode);
    BitmapGraph::run(plain);
    EXPECT_EQ(plain->bitmap.at(0, 0), alphas[mode]) << mode;
  }
}

// The input's alpha plays no part: the red pixel's 7 is replaced by its luminance 87, spread to 16
// bits by 257. Setting parameter 0 to 1 stores the complement, 255 - 87 = 168.
TEST(AlphaBitmap, AlphaFromLuminance) {
  BitmapGraph g;
  test::FixedBitmap* in = g.image(2, 1, [](uint32_t x, uint32_t) { return x == 0 ? OpaqueWhite : px(65535, 0, 0, 7); });
  BitmapOperator* alpha = g.make(23, {in});
  BitmapGraph::run(alpha);
  EXPECT_EQ(alpha->bitmap.at(0, 0), OpaqueWhite);
  EXPECT_EQ(alpha->bitmap.at(1, 0), px(65535, 0, 0, 87 * 257));
  alpha->parameter(0)->setInt(0, 1);
  BitmapGraph::run(alpha);
  EXPECT_EQ(alpha->bitmap.at(0, 0), px(65535, 65535, 65535, 0));
  EXPECT_EQ(alpha->bitmap.at(1, 0), px(65535, 0, 0, 168 * 257));
}

}  // namespace
}  // namespace valcor
