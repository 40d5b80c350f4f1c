// Textures made from bitmap operators' images: the Rgba16 texel layout is the
// bitmap pixel layout, so the pixels are copied as one block.
#pragma once

#include "bitmap/bitmap.h"

namespace valcor {

class GraphicsDevice;
class Operator;
class Texture;

// The current image of a Bitmap operator; empty for null or another category.
Bitmap bitmapOf(const Operator* op);

// An Rgba16 texture holding the image, uploaded; null for an empty image or
// a device that refuses it. A side longer than the device's largest texture
// is shrunk to that size with shrinkBitmap (render/model_operators.h): each
// texel is then the rounded mean of the pixels it covers.
Texture* createBitmapTexture(GraphicsDevice* device, const Bitmap& image, bool mipmaps, bool dynamic);

}  // namespace valcor
