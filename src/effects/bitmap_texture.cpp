/*
 * Moves an operator's finished image onto the GPU: the pixels are read from its result, copied
 * into a new texture and uploaded.
 */
#include "effects/bitmap_texture.h"

#include <cstring>

#include "gfx/device.h"
#include "gfx/resources.h"
#include "ops/operator.h"

namespace valcor {

Bitmap bitmapOf(const Operator* op) {
  if (op == nullptr || op->category() != CategoryBitmap || op->result() == nullptr) return Bitmap{};
  return static_cast<const BitmapView*>(op->result())->current();
}

Texture* createBitmapTexture(GraphicsDevice* device, const Bitmap& image, bool mipmaps, bool dynamic) {
  if (device == nullptr || image.empty()) return nullptr;
  // The copy below takes its length from pixelCount, so the product has to match it. In 32 bits,
  // 65536 x 65536 would wrap to 0.
  if (uint64_t(image.width) * image.height != image.pixelCount) return nullptr;
  Texture* texture = device->createTexture(int32_t(image.width), int32_t(image.height), false, mipmaps, dynamic, Rgba16);
  if (texture == nullptr) return nullptr;
  uint8_t* texels = texture->lock();
  if (texels != nullptr) {
    std::memcpy(texels, image.pixels, size_t(image.pixelCount) * sizeof(BitmapPixel));
    texture->upload();
  }
  return texture;
}

}  // namespace valcor
