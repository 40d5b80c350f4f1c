// Bitmap operators that transform input 0: blur, normal map, rotate and
// zoom, HSV adjustment, arithmetic with a colour, alpha from luminance.
#pragma once

#include <cstdint>

#include "bitmap/bitmap.h"

namespace valcor {

// 8: separable box blur with wrap-around, repeated.
class BlurBitmap : public BitmapOperator {
 public:
  BlurBitmap();
  int32_t typeIdValue() const override { return 8; }
  void execute(GraphicsDevice* device) override;
};

// 10: tangent-space normal map from the luminance of input 0.
class NormalsBitmap : public BitmapOperator {
 public:
  NormalsBitmap();
  int32_t typeIdValue() const override { return 10; }
  void execute(GraphicsDevice* device) override;
};

// 11: rotation, zoom and offset with bilinear sampling.
class TransformBitmap : public BitmapOperator {
 public:
  TransformBitmap();
  int32_t typeIdValue() const override { return 11; }
  void execute(GraphicsDevice* device) override;
};

// Integer HSV of 8-bit channels: hue -1 (grey) or 0 ... 359, saturation and
// value 0 ... 255.
struct Hsv {
  int32_t h, s, v;
};
Hsv rgbToHsv(int32_t r, int32_t g, int32_t b);
// False (and rgb untouched) for a hue below -1 or S or V above 255.
bool hsvToRgb(int32_t h, int32_t s, int32_t v, int32_t rgb[3]);

// 12: brightness and contrast, then hue and saturation.
class AdjustBitmap : public BitmapOperator {
 public:
  AdjustBitmap();
  int32_t typeIdValue() const override { return 12; }
  void execute(GraphicsDevice* device) override;
};

// 13: arithmetic of every pixel with one colour.
class ColorMathBitmap : public BitmapOperator {
 public:
  ColorMathBitmap();
  int32_t typeIdValue() const override { return 13; }
  void execute(GraphicsDevice* device) override;
};

// 23: alpha from luminance, optionally inverted.
class AlphaBitmap : public BitmapOperator {
 public:
  AlphaBitmap();
  int32_t typeIdValue() const override { return 23; }
  void execute(GraphicsDevice* device) override;
};

}  // namespace valcor
