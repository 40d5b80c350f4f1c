/*
 * Checks the operators that merge several bitmaps: type 9 folds its inputs into one image, type 24
 * picks channels from two inputs, and type 7 lights a colour image with a normal map. Most inputs
 * are solid colours, so one expected pixel stands for the whole result. Where sizes differ, the
 * fold pairs pixels by array index, while the other two repeat the smaller image.
 */
#include <gtest/gtest.h>

#include "bitmap/combiners.h"
#include "support.h"

namespace valcor {
namespace {

using test::BitmapGraph;
using test::px;
using test::px8;

TEST(CombineBitmap, ModesFoldFromLeftToRight) {
  BitmapGraph g;
  const BitmapPixel p = px(60000, 100, 40000, 65535);
  const BitmapPixel q = px(10000, 200, 40000, 1000);
  test::FixedBitmap* a = g.solid(4, 4, p);
  test::FixedBitmap* b = g.solid(4, 4, q);
  BitmapOperator* combine = g.make(9, {a, b});
  struct Case {
    int32_t mode;
    BitmapPixel expected;
  };
  // Modes 0 to 2 add, subtract and multiply the colour but copy alpha from the newer input, hence
  // 1000. Modes 3 to 6 treat alpha like the other channels, for example 65535 - 1000 = 64535 as
  // the absolute difference. A mode outside 0 to 6 leaves the first input as it is.
  const Case cases[] = {{0, px(65535, 300, 65535, 1000)}, {1, px(50000, 0, 0, 1000)}, {2, px(9155, 0, 24414, 1000)},
                        {3, px(50000, 100, 0, 64535)},    {4, px(35000, 150, 40000, 33267)},
                        {5, px(10000, 100, 40000, 1000)}, {6, px(60000, 200, 40000, 65535)},
                        {7, p},                           {-3, p}};
  for (const Case& c : cases) {
    combine->parameter(0)->setInt(0, c.mode);
    BitmapGraph::run(combine);
    for (const BitmapPixel& r : test::pixelsOf(combine)) ASSERT_EQ(r, c.expected) << c.mode;
  }
  // Average of three: ((I0 + I1) / 2 + I2) / 2.
  BitmapOperator* three = g.make(9, {a, b, g.solid(4, 4, px(1, 2, 3, 4))});
  three->parameter(0)->setInt(0, 4);
  BitmapGraph::run(three);
  // Each step truncates, and the last input weighs half of the result: alpha is (65535 + 1000) / 2
  // = 33267, then (33267 + 4) / 2 = 16635.
  EXPECT_EQ(three->bitmap.at(2, 2), px(17500, 76, 20001, 16635));

  BitmapOperator* single = g.make(9, {a});
  BitmapGraph::run(single);
  EXPECT_EQ(test::pixelsOf(single), test::pixelsOf(a));
}

// Pixels are paired by position in the array, not by coordinates. The 2 x 2 input therefore
// changes the first four pixels, which are the whole top row, and the 8 x 8 input contributes its
// first 16. The input of another kind is skipped. Alpha is 10 throughout because the last input
// supplies it.
TEST(CombineBitmap, UnequalSizesAndOtherKindsStayInside) {
  BitmapGraph g;
  test::FixedBitmap* base = g.solid(4, 4, px(100, 100, 100, 100));
  test::FixedBitmap* small = g.solid(2, 2, px(1, 1, 1, 1));
  test::FixedBitmap* large = g.solid(8, 8, px(10, 10, 10, 10));
  BitmapOperator* combine = g.make(9, {base, small, g.other(), large});
  BitmapGraph::run(combine);
  ASSERT_EQ(combine->bitmap.pixelCount, 16u);
  for (uint32_t i = 0; i < 16; ++i)
    EXPECT_EQ(combine->bitmap.pixels[i], i < 4 ? px(111, 111, 111, 10) : px(110, 110, 110, 10)) << i;
}

TEST(ChannelsBitmap, CopiesChosenChannels) {
  BitmapGraph g;
  const BitmapPixel p = px8(1, 2, 3, 4);
  const BitmapPixel q = px(0x10FF, 0x2000, 0x30AA, 0x4000);
  test::FixedBitmap* a = g.solid(4, 4, p);
  test::FixedBitmap* b = g.solid(4, 4, q);
  BitmapOperator* channels = g.make(24, {a, b});
  struct Case {
    int32_t base, r, g, b, a;
    BitmapPixel expected;
  };
  // The first number names the base input. For each channel, 0 keeps the base value with all 16
  // bits, and 1 to 4 take r, g, b or a of the other input, reduced to its high byte. With base 0,
  // selector 1 turns 0x10FF into 0x1010; with base 1, blue stays 0x30AA.
  const Case cases[] = {
      {0, 0, 0, 0, 0, p},
      {1, 0, 0, 0, 0, q},
      {0, 0, 0, 0, 1, px8(1, 2, 3, 0x10)},
      {0, 4, 3, 2, 1, px8(0x40, 0x30, 0x20, 0x10)},
      {1, 1, 1, 0, 0, px(0x0101, 0x0101, 0x30AA, 0x4000)},
      {7, 9, -1, 0, 2, px8(1, 2, 3, 0x20)},  // out of range counts as 0
  };
  for (const Case& c : cases) {
    const int32_t values[] = {c.base, c.r, c.g, c.b, c.a};
    for (uint32_t i = 0; i < 5; ++i) channels->parameter(i)->setInt(0, values[i]);
    BitmapGraph::run(channels);
    for (const BitmapPixel& r : test::pixelsOf(channels)) ASSERT_EQ(r, c.expected) << c.base << c.r << c.g << c.b << c.a;
  }
}

TEST(ChannelsBitmap, DifferentSizesTileWithMasks) {
  BitmapGraph g;
  test::FixedBitmap* a = g.solid(8, 4, OpaqueBlack);
  test::FixedBitmap* b = g.image(2, 8, [](uint32_t x, uint32_t y) { return px8(uint8_t(x * 10 + y), 0, 0, 0); });
  BitmapOperator* channels = g.make(24, {a, b});
  channels->parameter(2)->setInt(0, 1);
  BitmapGraph::run(channels);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 8; ++x) ASSERT_EQ(channels->bitmap.at(x, y), px8(0, uint8_t((x & 1) * 10 + y), 0, 255));
  // The smaller input as the base tiles the output too.
  channels->parameter(0)->setInt(0, 1);
  channels->parameter(2)->setInt(0, 0);
  channels->parameter(4)->setInt(0, 1);
  BitmapGraph::run(channels);
  ASSERT_EQ(channels->bitmap.width, 8u);
  // Column 7 reads column 7 & 1 = 1 of the base, so red is 1 * 10 + 3 = 13. Alpha comes from the
  // red of the black input.
  EXPECT_EQ(channels->bitmap.at(7, 3), px8(13, 0, 0, 0));
}

TEST(LightBitmap, AmbientDiffuseAndHighlight) {
  BitmapGraph g;
  test::FixedBitmap* colour = g.solid(4, 4, px8(100, 200, 255, 7));
  test::FixedBitmap* facing = g.solid(4, 4, px8(127, 127, 255, 255));
  BitmapOperator* light = g.make(7, {colour, facing});
  // The default light at (1, 1, 0.5) lies in the surface plane: e = 0, so
  // only the ambient colour lights: 255 x base / 255.
  BitmapGraph::run(light);
  EXPECT_EQ(light->bitmap.at(1, 1), px8(100, 200, 255, 255));
  test::setColor(light, 0, 0.2f, 0.2f, 0.2f, 1.0f);
  BitmapGraph::run(light);
  EXPECT_EQ(light->bitmap.at(1, 1), px8(100 * 51 / 255, 200 * 51 / 255, 51, 255));
  // Light straight above: e = 1; v = 1 x (128 x 1 x 1 + 255) + 51 = 434.
  light->parameter(3)->setFloat(0, 0.5f);
  light->parameter(3)->setFloat(1, 0.5f);
  light->parameter(3)->setFloat(2, 1.5f);
  BitmapGraph::run(light);
  EXPECT_EQ(light->bitmap.at(2, 3), px8(434 * 100 / 255, 255, 255, 255));
  // Intensity 2: e = 2; v = 2 x (128 x 2 + 255) + 51 = 1073.
  light->parameter(5)->setFloat(0, 2.0f);
  // Red loses its other terms and keeps the ambient 51, which gives 51 * 100 / 255 = 20. Green and
  // blue still get light through parameter 1 and saturate.
  light->parameter(1)->setFloat(0, 0.0f);
  test::setColor(light, 2, 0.0f, 0.0f, 0.0f, 1.0f);
  BitmapGraph::run(light);
  EXPECT_EQ(light->bitmap.at(0, 0), px8(51 * 100 / 255, 255, 255, 255));
}

TEST(LightBitmap, SmallerNormalMapTilesAndMissingOneDoesNothing) {
  BitmapGraph g;
  test::FixedBitmap* colour = g.solid(8, 8, px8(200, 200, 200, 255));
  // Normal map 2 x 1: facing the light, then facing away from it.
  test::FixedBitmap* normals =
      g.image(2, 1, [](uint32_t x, uint32_t) { return x == 0 ? px8(127, 127, 255, 255) : px8(127, 127, 0, 255); });
  BitmapOperator* light = g.make(7, {colour, normals});
  test::setColor(light, 0, 0.0f, 0.0f, 0.0f, 1.0f);
  light->parameter(3)->setFloat(0, 0.5f);
  light->parameter(3)->setFloat(1, 0.5f);
  light->parameter(3)->setFloat(2, 1.5f);
  BitmapGraph::run(light);
  // The map has two columns, so even columns face the light: (128 + 255) * 200 / 255 is above 255
  // and saturates. Odd columns face away and must get no light at all.
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x)
      ASSERT_EQ(light->bitmap.at(x, y), x % 2 == 0 ? px8(255, 255, 255, 255) : px8(0, 0, 0, 255)) << x << "," << y;
  BitmapOperator* lonely = g.make(7, {colour});
  BitmapGraph::run(lonely);
  for (const BitmapPixel& p : test::pixelsOf(lonely)) ASSERT_EQ(p, OpaqueBlack);
}

}  // namespace
}  // namespace valcor
