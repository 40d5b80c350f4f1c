// Stored parameter values outside their ranges are used as given: a range
// only bounds animation. Each case is worked out from the operator's formula
// with the stored value, independently of the operator's code.
#include <gtest/gtest.h>

#include <cmath>

#include "bitmap/filters.h"
#include "support.h"

namespace valcor {
namespace {

using test::BitmapGraph;
using test::px;
using test::px8;

uint8_t toByte(double v) { return uint8_t(std::nearbyint(v)); }

TEST(StoredValues, NormalsStrengthOfTwoHundredFiftySixOrMore) {
  BitmapGraph g;
  // Strength 256 on a flat input: the normal is the zero vector, which
  // normalising leaves as it is, so every channel maps 0 to 127.5 -> 128.
  BitmapOperator* flat = g.make(10, {g.solid(8, 8, px(5000, 5000, 5000, 5000))});
  flat->parameter(0)->setInt(0, 256);
  BitmapGraph::run(flat);
  for (const BitmapPixel& p : test::pixelsOf(flat)) ASSERT_EQ(p, px8(128, 128, 128, 255));

  // Strength 300: z = 256 - 300 = -44 points backwards. With one white pixel
  // right of (0, 0): n = (2 x (0 - 255), 0, -44) at (0, 0).
  BitmapOperator* tilt = g.make(10, {g.image(8, 8, [](uint32_t x, uint32_t y) {
    return x == 1 && y == 0 ? OpaqueWhite : OpaqueBlack;
  })});
  tilt->parameter(0)->setInt(0, 300);
  BitmapGraph::run(tilt);
  const double len = std::sqrt(510.0 * 510.0 + 44.0 * 44.0);
  EXPECT_EQ(tilt->bitmap.at(0, 0), px8(toByte((1 - 510 / len) * 127.5), 128, toByte((1 - 44 / len) * 127.5), 255));
  // Flat pixels far from it face straight back: blue 0.
  EXPECT_EQ(tilt->bitmap.at(5, 5), px8(128, 128, 0, 255));
}

TEST(StoredValues, LineCoreRadiusBelowItsRange) {
  BitmapGraph g;
  const BitmapPixel base = px(1000, 2000, 3000, 65535);
  BitmapOperator* line = g.make(21, {g.solid(16, 16, base)});
  // A horizontal segment on row 8; core 0.02, fade 1.
  line->parameter(0)->setFloat(0, 0.25f);
  line->parameter(0)->setFloat(1, 0.5f);
  line->parameter(1)->setFloat(0, 0.75f);
  line->parameter(1)->setFloat(1, 0.5f);
  line->parameter(2)->setFloat(0, 0.02f);
  line->parameter(3)->setFloat(0, 1.0f);
  BitmapGraph::run(line);
  // Distance 1: r = (1 - 0.02) / 1 (a core held to 0.1 would give 0.9).
  const float r = (1.0f - 0.02f) / 1.0f;
  EXPECT_EQ(line->bitmap.at(8, 9), pixel::addSat(pixel::scale(base, r), pixel::scale(OpaqueWhite, 1.0f - r)));
  // A fade of 0 is a hard edge at the core.
  line->parameter(3)->setFloat(0, 0.0f);
  BitmapGraph::run(line);
  EXPECT_EQ(line->bitmap.at(8, 8), OpaqueWhite);
  EXPECT_EQ(line->bitmap.at(8, 9), base);
}

TEST(StoredValues, AdjustContrastBrightnessAndSaturationBeyondTheirRanges) {
  BitmapGraph g;
  struct Case {
    const char* what;
    float brightness, contrast, hue, saturation;
    BitmapPixel in, out;
  } cases[] = {
      // ((129 - 128) x 300 + 128) x 0.5 = 214 (a contrast held to 128 gives 128).
      {"contrast 300", 0.5f, 300.0f, 1.0f, 1.0f, px8(129, 129, 129, 255), px8(214, 214, 214, 255)},
      // (10 - 128) x 1 + 128 = 10, x 300 = 3000 -> 255.
      {"brightness 300", 300.0f, 1.0f, 1.0f, 1.0f, px8(10, 0, 5, 255), px8(255, 0, 255, 255)},
      // A negative contrast mirrors about 128: (200 - 128) x -1 + 128 = 56.
      {"contrast -1", 1.0f, -1.0f, 1.0f, 1.0f, px8(200, 200, 200, 9), px8(56, 56, 56, 9)},
      // Pure red (hue 0, S 255) with hue -1: offset -718 clamps the hue at 0.
      {"hue -1", 1.0f, 1.0f, -1.0f, 1.0f, px8(255, 0, 0, 255), px8(255, 0, 0, 255)},
      // A huge hue clamps at 359, almost red again: sector 5 with f = 59.
      {"hue 1e30", 1.0f, 1.0f, 1e30f, 1.0f, px8(255, 0, 0, 255), px8(255, 0, 4, 255)},
      // Saturation factor -1: S' is negative, which leaves the pixel unchanged.
      {"saturation -1", 1.0f, 1.0f, 1.0f, -1.0f, px8(200, 100, 50, 255), px8(200, 100, 50, 255)},
      // Saturation factor 40 on a pale colour: S = 38 -> 255, fully saturated.
      {"saturation 40", 1.0f, 1.0f, 1.0f, 40.0f, px8(200, 180, 180, 255), px8(200, 0, 0, 255)},
  };
  for (const Case& c : cases) {
    BitmapOperator* adjust = g.make(12, {g.solid(4, 4, c.in)});
    adjust->parameter(0)->setFloat(0, c.brightness);
    adjust->parameter(1)->setFloat(0, c.contrast);
    adjust->parameter(2)->setFloat(0, c.hue);
    adjust->parameter(3)->setFloat(0, c.saturation);
    BitmapGraph::run(adjust);
    EXPECT_EQ(adjust->bitmap.at(2, 1), c.out) << c.what;
  }
}

TEST(StoredValues, BlurGainAndPassesBeyondTheirRanges) {
  BitmapGraph g;
  const BitmapPixel in = px(0x1234, 0x5678, 0x9ABC, 0xDEF0);
  BitmapOperator* blur = g.make(8, {g.solid(8, 8, in)});
  blur->parameter(1)->setFloat(0, 0.25f);
  blur->parameter(1)->setFloat(1, 0.25f);
  // On a uniform image each of the two sweeps multiplies the 8-bit channel
  // by the gain, at most 255: gain 20 saturates everything.
  blur->parameter(2)->setFloat(0, 20.0f);
  BitmapGraph::run(blur);
  EXPECT_EQ(blur->bitmap.at(3, 3), px8(255, 255, 255, 255));
  blur->parameter(2)->setFloat(0, 2.0f);
  BitmapGraph::run(blur);
  EXPECT_EQ(blur->bitmap.at(3, 3), px8(0x12 * 4, 255, 255, 255));
  // A negative gain darkens everything to 0.
  blur->parameter(2)->setFloat(0, -3.0f);
  BitmapGraph::run(blur);
  EXPECT_EQ(blur->bitmap.at(3, 3), px8(0, 0, 0, 0));
  // Extra passes -1: the blur runs no time; the input is copied as it is.
  blur->parameter(0)->setInt(0, -1);
  BitmapGraph::run(blur);
  EXPECT_EQ(blur->bitmap.at(3, 3), in);
}

TEST(StoredValues, LightIntensityAndPositionBeyondTheirRanges) {
  BitmapGraph g;
  BitmapOperator* light = g.make(7, {g.solid(4, 4, px8(100, 10, 1, 255)), g.solid(4, 4, px8(127, 127, 255, 255))});
  test::setColor(light, 0, 0.0f, 0.0f, 0.0f, 1.0f);  // no ambient
  test::setColor(light, 2, 0.0f, 0.0f, 0.0f, 1.0f);  // no highlight
  // Light at z = 20.5 straight above (N = (0, 0, 1)): e = 20 x intensity.
  light->parameter(3)->setFloat(0, 0.5f);
  light->parameter(3)->setFloat(1, 0.5f);
  light->parameter(3)->setFloat(2, 20.5f);
  light->parameter(5)->setFloat(0, 0.05f);
  BitmapGraph::run(light);
  // e = 1: v = 255, out = base.
  EXPECT_EQ(light->bitmap.at(1, 1), px8(100, 10, 1, 255));
  // Intensity 10: e = 200, v = 51000; 51000 x 100 / 255 -> 255, x 10 -> 255,
  // x 1 = 200.
  light->parameter(5)->setFloat(0, 10.0f);
  BitmapGraph::run(light);
  EXPECT_EQ(light->bitmap.at(1, 1), px8(255, 255, 200, 255));
  // Intensity 1e30: the level is beyond every byte; a negative intensity
  // gives e = 0 and, without ambient, black.
  light->parameter(5)->setFloat(0, 1e30f);
  BitmapGraph::run(light);
  EXPECT_EQ(light->bitmap.at(1, 1), px8(255, 255, 255, 255));
  light->parameter(5)->setFloat(0, -2.0f);
  BitmapGraph::run(light);
  EXPECT_EQ(light->bitmap.at(1, 1), px8(0, 0, 0, 255));
}

TEST(StoredValues, TransformCentreAndZoomBeyondTheirRanges) {
  BitmapGraph g;
  test::FixedBitmap* in = g.noisy(8, 8, 3);
  // A centre of 4.5 widths reads 4 widths further on: the image wraps, so it
  // is the default centre 0.5 (a centre held to 4 would shift half a width).
  BitmapOperator* shifted = g.make(11, {in});
  shifted->parameter(2)->setFloat(0, 4.5f);
  BitmapGraph::run(shifted);
  EXPECT_EQ(test::pixelsOf(shifted), test::pixelsOf(in));
  // Zoom exponent 17 shrinks 0.05^16 times: every pixel reads the centre.
  BitmapOperator* point = g.make(11, {in});
  point->parameter(1)->setFloat(0, 17.0f);
  point->parameter(1)->setFloat(1, 17.0f);
  BitmapGraph::run(point);
  for (const BitmapPixel& p : test::pixelsOf(point)) ASSERT_EQ(p, in->bitmap.at(4, 4));
  // Infinite and NaN values sample without fault.
  point->parameter(0)->setFloat(0, INFINITY);
  point->parameter(2)->setFloat(1, NAN);
  BitmapGraph::run(point);
  EXPECT_EQ(point->bitmap.pixelCount, 64u);
}

TEST(StoredValues, NoiseCountsAndDivisors) {
  BitmapGraph g;
  BitmapOperator* noise = g.make(2);
  noise->parameter(0)->setInt(0, 3);
  noise->parameter(1)->setInt(0, 3);
  test::setColor(noise, 6, 0.0f, 0.0f, 0.0f, 1.0f);
  test::setColor(noise, 7, 1.0f, 1.0f, 1.0f, 1.0f);
  // No octaves: s = 0, t = 0.5 everywhere.
  noise->parameter(2)->setInt(0, 0);
  BitmapGraph::run(noise);
  const BitmapPixel middle = pixel::lerp(px8(0, 0, 0, 255), px8(255, 255, 255, 255), 0.5f);
  for (const BitmapPixel& p : test::pixelsOf(noise)) ASSERT_EQ(p, middle);
  // Frequency exponent 0: one lattice cell, the same value at every pixel
  // of the first octave: a uniform image.
  noise->parameter(2)->setInt(0, 1);
  noise->parameter(3)->setInt(0, 0);
  BitmapGraph::run(noise);
  for (const BitmapPixel& p : test::pixelsOf(noise)) ASSERT_EQ(p, noise->bitmap.at(0, 0));
  // Divisor -0.000001 is 0: an infinite term, so t is 0 or 1 everywhere.
  noise->parameter(3)->setInt(0, 1);
  noise->parameter(5)->setFloat(0, -0.000001f);
  BitmapGraph::run(noise);
  for (const BitmapPixel& p : test::pixelsOf(noise))
    ASSERT_TRUE(p == px8(0, 0, 0, 255) || p == px8(255, 255, 255, 255)) << p;
}

}  // namespace
}  // namespace valcor
