#include "effects/bitmap_texture.h"

#include <cstring>

#include "gfx/device.h"
#include "gfx/resources.h"
#include "ops/operator.h"

namespace valcor {

namespace {

// Source columns (or rows) [first, end) that texel i of `to` covers when
// `from` pixels are spread evenly over them: at least one each.
void span(uint32_t i, uint32_t from, uint32_t to, uint32_t& first, uint32_t& end) {
  first = uint32_t(uint64_t(i) * from / to);
  end = uint32_t(uint64_t(i + 1) * from / to);
  if (end <= first) end = first + 1;
}

// Each texel the rounded mean of the pixels it covers (a box filter), so the
// same bitmap always gives the same smaller texture.
void downsample(const Bitmap& image, BitmapPixel* texels, uint32_t width, uint32_t height) {
  for (uint32_t y = 0; y < height; ++y) {
    uint32_t y0, y1;
    span(y, image.height, height, y0, y1);
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t x0, x1;
      span(x, image.width, width, x0, x1);
      uint64_t sum[4] = {0, 0, 0, 0};
      for (uint32_t sy = y0; sy < y1; ++sy)
        for (uint32_t sx = x0; sx < x1; ++sx) {
          const BitmapPixel& p = image.at(sx, sy);
          sum[0] += p.r, sum[1] += p.g, sum[2] += p.b, sum[3] += p.a;
        }
      const uint64_t n = uint64_t(y1 - y0) * (x1 - x0);
      BitmapPixel& out = texels[size_t(y) * width + x];
      out.r = uint16_t((sum[0] + n / 2) / n);
      out.g = uint16_t((sum[1] + n / 2) / n);
      out.b = uint16_t((sum[2] + n / 2) / n);
      out.a = uint16_t((sum[3] + n / 2) / n);
    }
  }
}

}  // namespace

Bitmap bitmapOf(const Operator* op) {
  if (op == nullptr || op->category() != CategoryBitmap || op->result() == nullptr) return Bitmap{};
  return static_cast<const BitmapView*>(op->result())->current();
}

Texture* createBitmapTexture(GraphicsDevice* device, const Bitmap& image, bool mipmaps, bool dynamic) {
  if (device == nullptr || image.empty()) return nullptr;
  if (uint64_t(image.width) * image.height != image.pixelCount) return nullptr;
  // The device clamps each side to its largest texture size.
  Texture* texture = device->createTexture(int32_t(image.width), int32_t(image.height), false, mipmaps, dynamic, Rgba16);
  if (texture == nullptr) return nullptr;
  uint8_t* texels = texture->lock();
  if (texels == nullptr) return texture;
  const Size size = texture->size();
  if (size.width <= 0 || size.height <= 0 || uint32_t(size.width) > image.width ||
      uint32_t(size.height) > image.height)
    return texture;
  if (uint32_t(size.width) == image.width && uint32_t(size.height) == image.height)
    std::memcpy(texels, image.pixels, size_t(image.pixelCount) * sizeof(BitmapPixel));
  else
    downsample(image, reinterpret_cast<BitmapPixel*>(texels), uint32_t(size.width), uint32_t(size.height));
  texture->upload();
  return texture;
}

}  // namespace valcor
