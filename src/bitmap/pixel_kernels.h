// Array kernels behind the bitmap operators. Each has an SSE2 path (x86-64
// always has it) and a portable path; both give the same pixels bit for bit.
#pragma once

#include <cstdint>

#include "bitmap/bitmap.h"

namespace valcor {

// True when the SSE2 paths were compiled in.
bool bitmapSimdAvailable();
bool bitmapSimdEnabled();
// Selects the SSE2 paths (where available) or the portable ones; returns the
// previous choice. Tests use it to compare the two.
bool setBitmapSimd(bool enabled);
// With yes, the paths that have an AVX-512 form (HSV adjustment, bilinear
// blending) take their narrower one even where AVX-512 exists, so that tests
// compare them and benches time them; returns the previous choice.
bool preferNarrowBitmapKernels(bool yes);
bool narrowBitmapKernels();

void fillPixels(BitmapPixel* dst, uint32_t count, const BitmapPixel& value);

enum class PixelOp { AddSat, SubSat, Mul, AbsDiff, Average, Min, Max };

// dst[i] = op(dst[i], src[i]); with alphaFromSource the alpha becomes src's.
void combinePixels(PixelOp op, bool alphaFromSource, BitmapPixel* dst, const BitmapPixel* src, uint32_t count);
// dst[i] = op(dst[i], k).
void combinePixelsWith(PixelOp op, BitmapPixel* dst, uint32_t count, const BitmapPixel& k);

// AdjustBitmap's per-byte roundings and its hue offset: contrast maps each
// channel byte, saturation each saturation (-1 keeps the contrast's colour).
struct HsvAdjustment {
  int32_t contrast[256];
  int32_t saturation[256];
  int32_t hueOffset;
};
// dst[i] = src[i] through contrast, HSV, hue offset (held to 0 ... 359),
// saturation and back, at 8 bits; alpha keeps its high byte.
void adjustPixels(const HsvAdjustment& adjustment, const BitmapPixel* src, BitmapPixel* dst, uint32_t count);
// "AVX-512", "AVX2" or "portable": the path adjustPixels takes now.
const char* hsvAdjustKernel();


// Maps a box window sum of 8-bit values to min(roundToInt(gain x s / window), 255).
class BoxDivider {
 public:
  BoxDivider(float gain, uint32_t window);
  ~BoxDivider();
  BoxDivider(const BoxDivider&) = delete;
  BoxDivider& operator=(const BoxDivider&) = delete;

  uint32_t operator()(uint64_t s) const { return s < tableSize ? table[s] : compute(s); }
  uint32_t compute(uint64_t s) const;

  float gain;
  uint32_t window;

 private:
  // One entry per possible sum while that stays small; larger windows divide.
  uint8_t* table = nullptr;
  uint64_t tableSize = 0;
};

// One box sweep with wrap-around over 8-bit channels: along each row
// (horizontal) or down each column (vertical), radius r, src and dst both
// width x height and distinct.
void blurRows(const BitmapPixel* src, BitmapPixel* dst, uint32_t width, uint32_t height, uint32_t radius,
              const BoxDivider& divide);
void blurColumns(const BitmapPixel* src, BitmapPixel* dst, uint32_t width, uint32_t height, uint32_t radius,
                 const BoxDivider& divide);

// dst[i] = sampleBilinear(image, xs[i], ys[i]); image must not be empty.
void sampleRow(const Bitmap& image, const float* xs, const float* ys, BitmapPixel* dst, uint32_t count);
// "AVX-512", "SSE2" or "portable": the blend sampleRow uses now.
const char* sampleKernel();

// normalizeInPlace on count vectors given as three arrays of components.
void normalizeMany(float* xs, float* ys, float* zs, uint32_t count);

// The four source indices and weights of one bilinear sample.
struct BilinearTap {
  uint32_t i00, i10, i01, i11;
  float w00, w10, w01, w11;
};
BilinearTap bilinearTap(uint32_t width, uint32_t height, float x, float y);
BitmapPixel blendTap(const BitmapPixel* pixels, const BilinearTap& tap);

}  // namespace valcor
