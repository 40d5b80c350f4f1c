// Bitmap operators that combine several images: lighting by a normal map,
// blending in one of seven modes, copying channels between two images.
#pragma once

#include <cstdint>

#include "bitmap/bitmap.h"

namespace valcor {

// 7: diffuse lighting of input 0 by the normal map input 1, with a
// quadratic highlight term.
class LightBitmap : public BitmapOperator {
 public:
  LightBitmap();
  int32_t typeIdValue() const override { return 7; }
  void execute(GraphicsDevice* device) override;
};

// 9: folds every further input into a copy of input 0.
class CombineBitmap : public BitmapOperator {
 public:
  CombineBitmap();
  int32_t typeIdValue() const override { return 9; }
  void execute(GraphicsDevice* device) override;
};

// 24: copies chosen channels of one input into the other.
class ChannelsBitmap : public BitmapOperator {
 public:
  ChannelsBitmap();
  int32_t typeIdValue() const override { return 24; }
  void execute(GraphicsDevice* device) override;
};

}  // namespace valcor
