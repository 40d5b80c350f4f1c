/*
 * Fetches the image a bitmap operator currently holds and turns such an image into a texture. An
 * image whose sides already fit the device is copied as one block, and a larger one is averaged
 * down straight into the locked texels. Either way the upload comes last, once the texels are
 * filled.
 */
#include "effects/bitmap_texture.h"

#include <cstring>

#include "gfx/device.h"
#include "gfx/resources.h"
#include "ops/operator.h"
#include "render/model_operators.h"

namespace valcor {

Bitmap bitmapOf(const Operator* op) {
  if (op == nullptr || op->category() != CategoryBitmap || op->result() == nullptr) return Bitmap{};
  return static_cast<const BitmapView*>(op->result())->current();
}

Texture* createBitmapTexture(GraphicsDevice* device, const Bitmap& image, bool mipmaps, bool dynamic) {
  if (device == nullptr || image.empty()) return nullptr;
  // The block copy below takes its length from pixelCount, so it must equal the area; the 64-bit
  // product keeps two large sides from wrapping.
  if (uint64_t(image.width) * image.height != image.pixelCount) return nullptr;
  // The device clamps each side to its largest texture size.
  Texture* texture =
      device->createTexture(int32_t(image.width), int32_t(image.height), false, mipmaps, dynamic, Rgba16);
  if (texture == nullptr) return nullptr;
  uint8_t* texels = texture->lock();
  if (texels == nullptr) return texture;
  const Size size = texture->size();
  if (size.width <= 0 || size.height <= 0 || uint32_t(size.width) > image.width || uint32_t(size.height) > image.height)
    return texture;
  if (uint32_t(size.width) == image.width && uint32_t(size.height) == image.height)
    std::memcpy(texels, image.pixels, size_t(image.pixelCount) * sizeof(BitmapPixel));
  else
    shrinkBitmap(image, reinterpret_cast<BitmapPixel*>(texels), uint32_t(size.width), uint32_t(size.height));
  texture->upload();
  return texture;
}

}  // namespace valcor
