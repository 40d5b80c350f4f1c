/*
 * Pins the exact numbers of the 16-bit pixel arithmetic, then the storage rules that bitmap
 * operators share, then sampling between pixels. The pixel tests call functions directly. The
 * operator tests build a BitmapGraph, create operators by type number, set parameters by index,
 * run them and read the pixels back from the operator's bitmap.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bitmap/bitmap.h"
#include "support.h"

namespace valcor {
namespace {

using test::BitmapGraph;
using test::px;
using test::px8;

// Each float channel is first rounded to 8 bits, and the byte then fills both halves of the 16-bit
// channel, which is a multiplication by 257. So 0.5 becomes 128 and is stored as 128 * 257 =
// 32896, not 32768. NaN counts as 0.
TEST(BitmapPixel, FromColorHasEightBitPrecision) {
  struct Case {
    Vector4 color;
    BitmapPixel expected;
  };
  const Case cases[] = {
      {{1, 1, 1, 1}, px(65535, 65535, 65535, 65535)},
      {{0.5f, 0.5f, 0.5f, 1}, px(32896, 32896, 32896, 65535)},
      {{0, 0, 0, 0}, px(0, 0, 0, 0)},
      {{0.2f, 0.4f, 0.6f, 0.8f}, px8(51, 102, 153, 204)},
      // Out-of-range floats saturate instead of wrapping their low byte.
      {{1.01f, -0.5f, 2.0f, std::numeric_limits<float>::quiet_NaN()}, px(65535, 0, 65535, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(pixel::fromColor(c.color), c.expected) << c.color.x;
}

// The expected values fit weights of 88, 128 and 40 over 256, truncated. Full red gives 65535 * 88
// / 256 = 22527, whose high byte is 87. The weights add up to 256, so white stays at full scale
// although the three single results add up to 253.
TEST(BitmapPixel, LuminanceOfThePrimaries) {
  EXPECT_EQ(pixel::luminance8(OpaqueWhite), 255u);
  EXPECT_EQ(pixel::luminance8(Color::Red), 87u);
  EXPECT_EQ(pixel::luminance8(Color::Green), 127u);
  EXPECT_EQ(pixel::luminance8(Color::Blue), 39u);
  EXPECT_EQ(pixel::luminance8(OpaqueBlack), 0u);
  EXPECT_EQ(pixel::toGrey(px(65535, 0, 0, 1234)), px(22527, 22527, 22527, 1234));
  EXPECT_EQ(pixel::toGrey(OpaqueWhite), px(65535, 65535, 65535, 65535));
}

// The results fix the rounding: average truncates, so 65535 and 0 give 32767, while scale rounds
// halves to even, so 1, 3 and 5 at 0.5 become 0, 2 and 2. Sums and differences saturate.
TEST(BitmapPixel, ChannelArithmetic) {
  const BitmapPixel a = px(60000, 100, 40000, 65535);
  const BitmapPixel b = px(10000, 200, 40000, 0);
  struct Case {
    const char* name;
    BitmapPixel result;
    BitmapPixel expected;
  };
  const Case cases[] = {
      {"addSat", pixel::addSat(a, b), px(65535, 300, 65535, 65535)},
      {"subSat", pixel::subSat(a, b), px(50000, 0, 0, 65535)},
      {"mul", pixel::mul(a, b), px(9155, 0, 24414, 0)},
      {"absDiff", pixel::absDiff(a, b), px(50000, 100, 0, 65535)},
      {"average", pixel::average(a, b), px(35000, 150, 40000, 32767)},
      {"min", pixel::min(a, b), px(10000, 100, 40000, 0)},
      {"max", pixel::max(a, b), px(60000, 200, 40000, 65535)},
      {"lerp 0", pixel::lerp(a, b, 0.0f), a},
      {"lerp 1", pixel::lerp(a, b, 1.0f), b},
      {"lerp 0.25", pixel::lerp(a, b, 0.25f), px(47500, 125, 40000, 49151)},
      {"scale 2", pixel::scale(a, 2.0f), px(65535, 200, 65535, 65535)},
      {"scale 0.5", pixel::scale(px(1, 3, 5, 65535), 0.5f), px(0, 2, 2, 32768)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
}

TEST(BitmapPixel, EightBitChannels) {
  BitmapPixel p = px(0x1234, 0xABCD, 0x00FF, 0xFF00);
  const uint32_t high[] = {0x12, 0xAB, 0x00, 0xFF};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(pixel::channel8(p, k), high[k]);
  pixel::setChannel8(p, 1, 0x1FF);
  EXPECT_EQ(p.g, 0xFFFF);
  pixel::setChannel8(p, 3, 0x80);
  EXPECT_EQ(p.a, 0x8080);
  // Unlike fromColor, setFromUnit uses all 16 bits: 0.5 * 65535 = 32767.5 is stored as 32768, not
  // as 0x8080.
  pixel::setFromUnit(p, 0, 0.5f);
  EXPECT_EQ(p.r, 32768);
  pixel::setFromUnit(p, 2, 1.5f);
  EXPECT_EQ(p.b, 65535);
}

TEST(BitmapOperatorBase, ResizeKeepsPixelsOnlyAtTheSameSize) {
  BitmapGraph g;
  test::FixedBitmap* op = g.image(4, 2, [](uint32_t x, uint32_t y) { return px(uint16_t(x), uint16_t(y), 7, 9); });
  ASSERT_EQ(op->bitmap.pixelCount, 8u);
  BitmapPixel* before = op->bitmap.pixels;
  op->resize(4, 2);
  EXPECT_EQ(op->bitmap.pixels, before);
  EXPECT_EQ(op->bitmap.at(3, 1), px(3, 1, 7, 9));
  // The new shape also has 8 pixels, so comparing pixel counts would not be enough: a change of
  // width or height must discard the old content and fill with opaque black.
  op->resize(2, 4);
  EXPECT_EQ(op->bitmap.width, 2u);
  EXPECT_EQ(op->bitmap.height, 4u);
  for (const BitmapPixel& p : test::pixelsOf(op)) EXPECT_EQ(p, OpaqueBlack);
}

TEST(BitmapOperatorBase, FreshOperatorIsEmptyAndItsViewFollowsReallocation) {
  BitmapGraph g;
  BitmapOperator* op = g.make(1);
  EXPECT_EQ(op->bitmap.width, 0u);
  EXPECT_EQ(op->bitmap.pixels, nullptr);
  // The view is fetched before there is any storage. The same pointer must show the new size and
  // pixels after resize.
  const BitmapView* view = static_cast<const BitmapView*>(op->result());
  op->resize(8, 4);
  EXPECT_EQ(view->width, 8u);
  EXPECT_EQ(view->pixelCount, 32u);
  EXPECT_EQ(view->pixels, op->bitmap.pixels);
  EXPECT_EQ(op->category(), CategoryBitmap);
}

TEST(BitmapOperatorBase, OversizedImagesStayEmptyWithOneWarning) {
  BitmapGraph g;
  BitmapOperator* flat = g.make(1);
  flat->id = 42;
  struct Case {
    int32_t e0, e1;
  };
  // 2^25 pixels; 2^16 x 2^16 (whose 32-bit product is 0); 2^31 per side.
  const Case cases[] = {{13, 12}, {16, 16}, {31, 31}, {24, 1}};
  // The two runs at one size may warn once between them, but the next pair of exponents must warn
  // afresh, because stderr is captured anew for each case.
  for (const Case& c : cases) {
    flat->parameter(0)->setInt(0, c.e0);
    flat->parameter(1)->setInt(0, c.e1);
    ::testing::internal::CaptureStderr();
    BitmapGraph::run(flat);
    BitmapGraph::run(flat);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(flat->bitmap.empty()) << c.e0 << " " << c.e1;
    EXPECT_EQ(flat->bitmap.width, 0u);
    EXPECT_EQ(flat->bitmap.pixelCount, 0u);
    EXPECT_NE(err.find("operator 42 (FlatBitmap, type 1)"), std::string::npos) << err;
    // Equal first and last positions mean a single match. Two misses would also compare equal, so
    // the check above has to find the text first.
    EXPECT_EQ(err.find("operator 42"), err.rfind("operator 42")) << "warned twice: " << err;
    // Everything downstream treats it as empty.
    BitmapOperator* blur = g.make(8, {flat});
    BitmapOperator* normals = g.make(10, {flat});
    BitmapGraph::run(blur);
    BitmapGraph::run(normals);
    EXPECT_TRUE(blur->bitmap.empty());
    EXPECT_TRUE(normals->bitmap.empty());
  }
  // Exponents use only their low five bits: 32 + 2 is 4 pixels.
  flat->parameter(0)->setInt(0, 34);
  flat->parameter(1)->setInt(0, 0);
  BitmapGraph::run(flat);
  EXPECT_EQ(flat->bitmap.width, 4u);
  EXPECT_EQ(flat->bitmap.height, 1u);
}

TEST(BitmapOperatorBase, PreExecuteTakesInputSizeAndIgnoresOtherKinds) {
  BitmapGraph g;
  test::FixedBitmap* source = g.solid(16, 8, OpaqueWhite);
  BitmapOperator* copy = g.make(13, {source});
  BitmapGraph::run(copy);
  EXPECT_EQ(copy->bitmap.width, 16u);
  EXPECT_EQ(copy->bitmap.height, 8u);
  EXPECT_EQ(copy->bitmap.at(15, 7), OpaqueWhite);

  BitmapOperator* orphan = g.make(13, {g.other()});
  BitmapGraph::run(orphan);
  EXPECT_TRUE(orphan->bitmap.empty());
  // Filters that read input 0 directly do nothing without it.
  for (int32_t type : {10, 11, 12, 21, 7, 9, 24, 4, 6, 8, 23}) {
    BitmapOperator* op = g.make(type, {g.other()});
    BitmapGraph::run(op);
    EXPECT_TRUE(op->bitmap.empty()) << type;
    BitmapOperator* none = g.make(type);
    BitmapGraph::run(none);
    EXPECT_TRUE(none->bitmap.empty()) << type;
  }
}

TEST(SampleBilinear, WrapsAroundTheTile) {
  BitmapGraph g;
  const uint32_t w = 8, h = 4;
  test::FixedBitmap* img = g.image(w, h, [](uint32_t x, uint32_t y) {
    return px(uint16_t(1000 * x + 1), uint16_t(100 * y + 3), uint16_t(x * y), 65535);
  });
  const BitmapView& view = img->view;
  // At integer positions the sample is the pixel there, also one tile away.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      EXPECT_EQ(sampleBilinear(view, float(x), float(y)), img->bitmap.at(x, y));
      EXPECT_EQ(sampleBilinear(view, float(x) - float(w), float(y) + float(h)), img->bitmap.at(x, y));
    }
  EXPECT_EQ(sampleBilinear(view, float(w), 0.0f), img->bitmap.at(0, 0));
  // Half way between the last and the first column: each term is rounded
  // on its own (7001 / 2 and 1 / 2 round to even), then added.
  EXPECT_EQ(sampleBilinear(view, -0.5f, 0.0f), px(3500 + 0, 2 + 2, 0, 32768 + 32768 - 1));
  // The same sample built from its parts. Green shows the separate rounding: 3 * 0.5 becomes 2 on
  // both sides, giving 4 rather than 3. Alpha would reach 65536 and saturates.
  EXPECT_EQ(sampleBilinear(view, -0.5f, 0.0f), pixel::addSat(pixel::scale(img->bitmap.at(w - 1, 0), 0.5f),
                                                              pixel::scale(img->bitmap.at(0, 0), 0.5f)));
  // Coordinates far outside or not numbers still land in the image.
  const float odd[] = {1e30f, -1e30f, 3e9f, std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::quiet_NaN()};
  for (float v : odd) {
    BitmapPixel p = sampleBilinear(view, v, v);
    EXPECT_LE(p.r, 7001) << v;
  }
  // 3e9 is beyond the int32_t range, but it is exact as a float and a multiple of 8, so it wraps
  // to column 0.
  EXPECT_EQ(sampleBilinear(view, 3e9f, 0.0f), img->bitmap.at(0, 0));
}

}  // namespace
}  // namespace valcor
