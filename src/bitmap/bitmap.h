// The CPU image with four 16-bit channels that every bitmap operator
// produces, its pixel arithmetic, wrap-around bilinear sampling and the
// category base class of the bitmap operators.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/color.h"
#include "base/scalar.h"
#include "base/vector.h"
#include "ops/operator.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace valcor {

// Red, green, blue, alpha as unsigned 16-bit channels; 65535 alpha is opaque.
using BitmapPixel = Color;
static_assert(offsetof(Color, r) == 0 && offsetof(Color, g) == 2 && offsetof(Color, b) == 4 && offsetof(Color, a) == 6);

inline constexpr BitmapPixel OpaqueBlack{0, 0, 0, 65535};
inline constexpr BitmapPixel OpaqueWhite{65535, 65535, 65535, 65535};

// Largest image an operator allocates: 2^24 pixels, 128 MiB.
inline constexpr uint64_t MaxBitmapPixels = uint64_t(1) << 24;

// Plain record; the owning operator frees the pixels. Width and height are
// powers of two (or both 0), so neighbour indices wrap with masks.
struct Bitmap {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t pixelCount = 0;
  BitmapPixel* pixels = nullptr;

  bool empty() const { return pixelCount == 0 || pixels == nullptr; }
  BitmapPixel& at(uint32_t x, uint32_t y) { return pixels[size_t(y) * width + x]; }
  const BitmapPixel& at(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

// What a bitmap operator publishes: references into its own Bitmap, so a
// consumer sees the current size and pixel array even after a reallocation.
struct BitmapView {
  uint32_t& width;
  uint32_t& height;
  uint32_t& pixelCount;
  BitmapPixel*& pixels;

  // The image as it is now; empty when the fields disagree.
  Bitmap current() const;
};

// normalize() of base/vector.h with the same operations (the sum of squares
// in double, one rounding, no change below NearZero) on values kept in
// registers: per-pixel loops otherwise stall on reading back the stored vector.
inline void normalizeInPlace(float& x, float& y, float& z) {
  double dx = x, dy = y, dz = z;
  float len = float(std::sqrt(dx * dx + dy * dy + dz * dz));
  if (std::fabs(len) < NearZero) return;
  float inv = 1.0f / len;
  x *= inv;
  y *= inv;
  z *= inv;
}

// Channel-wise pixel arithmetic; 16-bit unless the name says 8.
namespace pixel {

// Colour parameter (floats 0 ... 1) to a pixel at 8-bit precision.
BitmapPixel fromColor(const Vector4& c);
// Channel k (0 red ... 3 alpha; only the low two bits count).
inline uint16_t channel(const BitmapPixel& p, int k) {
  uint16_t v;
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(&p) + 2 * (k & 3), 2);
  return v;
}
inline void setChannel(BitmapPixel& p, int k, uint16_t v) {
  std::memcpy(reinterpret_cast<unsigned char*>(&p) + 2 * (k & 3), &v, 2);
}
// Channel k = roundToInt(f x 65535), held to 0 ... 65535.
void setFromUnit(BitmapPixel& p, int k, float f);

BitmapPixel addSat(const BitmapPixel& a, const BitmapPixel& b);
BitmapPixel subSat(const BitmapPixel& a, const BitmapPixel& b);
BitmapPixel mul(const BitmapPixel& a, const BitmapPixel& b);
BitmapPixel absDiff(const BitmapPixel& a, const BitmapPixel& b);
BitmapPixel average(const BitmapPixel& a, const BitmapPixel& b);
BitmapPixel min(const BitmapPixel& a, const BitmapPixel& b);
BitmapPixel max(const BitmapPixel& a, const BitmapPixel& b);
BitmapPixel lerp(const BitmapPixel& a, const BitmapPixel& b, float t);
// roundToInt(a x f) per channel, held to 0 ... 65535.
uint16_t scaleChannel(uint16_t a, float f);
BitmapPixel scale(const BitmapPixel& a, float f);

inline uint32_t luminance8(const BitmapPixel& p) { return (uint32_t(p.r) * 11 + uint32_t(p.g) * 16 + uint32_t(p.b) * 5) >> 13; }
BitmapPixel toGrey(const BitmapPixel& p);
inline uint32_t channel8(const BitmapPixel& p, int k) { return uint32_t(channel(p, k)) >> 8; }
inline void setChannel8(BitmapPixel& p, int k, uint32_t v) { setChannel(p, k, uint16_t((v & 255) * 257)); }

}  // namespace pixel

// Bilinear sample at (x, y) in pixel units; the image repeats as a tile.
// An empty image gives opaque black.
BitmapPixel sampleBilinear(const BitmapView& view, float x, float y);
BitmapPixel sampleBilinear(const Bitmap& image, float x, float y);

// The category base of all bitmap operators (category flag 1).
class BitmapOperator : public Operator {
 public:
  BitmapOperator();
  ~BitmapOperator() override;

  void* result() override { return &view; }
  const void* result() const override { return &view; }
  int32_t categoryFlag() const override { return CategoryBitmap; }
  // Takes input 0's size when there is a bitmap input 0.
  void preExecute(GraphicsDevice* device) override;
  uint64_t resultBytes() const override { return uint64_t(bitmap.pixelCount) * sizeof(BitmapPixel); }
  void dropResult() override { releasePixels(); }

  // Reallocates (opaque black) only when the size changes. A size above
  // MaxBitmapPixels, or an allocation the heap refuses, leaves a 0 x 0 image
  // and warns once per refused size; false then.
  bool resize(uint32_t width, uint32_t height);
  // Generators: 1 << (e & 31) per side.
  bool resizeToExponents(int32_t widthExponent, int32_t heightExponent);
  void copyFirstInput();

  // Input i's current image when it is a bitmap operator; empty otherwise.
  Bitmap inputImage(uint32_t i) const;
  bool hasInput0() const { return inputOf(0, CategoryBitmap) != nullptr; }

  Bitmap bitmap;
  BitmapView view;

 private:
  void releasePixels();
  uint64_t refusedPixels = 0;
};

// Parameter readers for the few values an operator must bound to stay safe
// (counts that multiply work or index tables, sizes); every other stored
// value is used as given.
int32_t clampedInt(const OperatorParameter* p, int i, int32_t lo, int32_t hi);
// NaN counts as lo.
float clampedFloat(const OperatorParameter* p, int i, float lo, float hi);
// roundToInt held to 0 ... 255; NaN gives 0, values beyond the ends the end.
inline int32_t roundToByte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return roundToInt(v);
}

}  // namespace valcor
