// Bitmap textures, as entries and occlusion noise make them and as
// materials and particles make them: the image as it is when the device
// takes its size, and a box-filtered image of the size the device takes when
// a side is longer.
#include <cstdint>
#include <vector>

#include "bitmap/bitmap_operators.h"
#include "effects/bitmap_texture.h"
#include "effects_support.h"

namespace valcor::testing {
namespace {

class BitmapTextures : public EffectTest {};

// Channel values of pixel (x, y): different in every pixel of a block, so
// that a texel of the wrong block or an unweighted pick shows.
BitmapPixel pixelOf(uint32_t x, uint32_t y) {
  return BitmapPixel{uint16_t((x * 977u + y * 131u) % 65536u), uint16_t((x * 31u) % 65536u),
                     uint16_t((y * 4099u) % 65536u), uint16_t(65535u - (x + y) % 1000u)};
}

// A bitmap operator with the pixels of pixelOf.
class PixelBitmap : public BitmapOperator {
 public:
  void execute(GraphicsDevice*) override {}
  void fill(uint32_t width, uint32_t height) {
    resize(width, height);
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) bitmap.at(x, y) = pixelOf(x, y);
  }
};

enum class Maker { Entry, OperatorRgba16, OperatorArgb8 };

TEST_F(BitmapTextures, ASideLongerThanTheDeviceTakesIsAveragedDown) {
  const uint32_t m = uint32_t(device().maxTextureSize());
  ASSERT_GT(m, 0u);
  struct Case {
    uint32_t width, height;   // the bitmap
    uint32_t blockX, blockY;  // pixels per texel
  };
  const Case cases[] = {
      {m, 2, 1, 1},      // fits: copied as it is
      {4 * m, 1, 4, 1},  // four times too wide: a 16384-wide device takes 65536 as blocks of 4
      {2, 2 * m, 1, 2},  // twice too tall
  };
  for (Maker maker : {Maker::Entry, Maker::OperatorRgba16, Maker::OperatorArgb8}) {
    for (const Case& c : cases) {
      PixelBitmap op;
      op.fill(c.width, c.height);
      Texture* texture =
          maker == Maker::Entry
              ? createBitmapTexture(&device(), bitmapOf(&op), false, false)
              : createBitmapTexture(&device(), &op, maker == Maker::OperatorArgb8 ? Argb8 : Rgba16, false);
      ASSERT_NE(texture, nullptr);
      // An 8-bit channel keeps the high byte of the mean: within one step of 257.
      const double tolerance = maker == Maker::OperatorArgb8 ? 257.51 : 0.51;
      const uint32_t w = c.width / c.blockX, h = c.height / c.blockY;
      ASSERT_EQ(texture->size(), (Size{int32_t(w), int32_t(h)})) << c.width << " x " << c.height;
      std::vector<float> texels = readTexture(*texture, int32_t(w), int32_t(h));
      for (uint32_t ty : {0u, h / 2, h - 1})
        for (uint32_t tx : {0u, w / 3, w - 1}) {
          double sum[4] = {0, 0, 0, 0};
          for (uint32_t y = ty * c.blockY; y < (ty + 1) * c.blockY; ++y)
            for (uint32_t x = tx * c.blockX; x < (tx + 1) * c.blockX; ++x) {
              BitmapPixel p = pixelOf(x, y);
              sum[0] += p.r, sum[1] += p.g, sum[2] += p.b, sum[3] += p.a;
            }
          const double n = double(c.blockX) * c.blockY;
          const float* t = &texels[(size_t(ty) * w + tx) * 4];
          for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(t[k] * 65535.0, sum[k] / n, tolerance)
                << int(maker) << ": " << c.width << " x " << c.height << " at " << tx << ", " << ty;
        }
      destroyTexture(texture);
    }
  }
}

}  // namespace
}  // namespace valcor::testing
