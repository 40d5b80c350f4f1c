/*
 * Computes output images from several input images: one operator lights a base image with a normal
 * map, one folds further inputs into a copy of the first, and one rebuilds single channels from a
 * second image. Each execute reads its parameters by position, so those indices depend on the
 * order in the catalogue entry given to the constructor. Output goes into the operator's own
 * bitmap, which must already have its size; an empty one ends the work early.
 */
#include "bitmap/combiners.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/scalar.h"
#include "base/vector.h"
#include "bitmap/pixel_kernels.h"
#include "ops/catalogue_bitmap.h"

namespace valcor {

namespace {

// The pixel of a power-of-two image that tiles the output at (x, y); equal
// sizes read the same position.
const BitmapPixel& tiled(const Bitmap& image, uint32_t x, uint32_t y) {
  // Masking replaces the modulo because sides are powers of two: x = 5 in an image 4 wide reads
  // column 5 & 3 = 1. The image must not be empty, since a width of 0 would turn the mask into all
  // ones.
  return image.at(x & (image.width - 1), y & (image.height - 1));
}

// v = roundToInt(level); the product v x base / 255 passes 255 for every
// base of at least 1 once v reaches 65025, so larger levels are held there
// (and the most negative ones likewise); NaN gives 0.
int32_t litLevel(float level) {
  if (level >= 65025.0f) return 65025;
  if (level <= -65025.0f) return -65025;
  return level == level ? roundToInt(level) : 0;
}

}  // namespace

LightBitmap::LightBitmap() { addEntryParameters(*this, catalogue::LightBitmap); }

void LightBitmap::execute(GraphicsDevice* device) {
  (void)device;
  const Bitmap base = inputImage(0);
  const Bitmap normals = inputImage(1);
  if (base.empty() || normals.empty() || bitmap.empty() || base.pixelCount != bitmap.pixelCount) return;
  const BitmapPixel ambient = pixel::fromColor(parameter(0)->asVector4());
  const BitmapPixel diffuse = pixel::fromColor(parameter(1)->asVector4());
  const BitmapPixel highlightColor = pixel::fromColor(parameter(2)->asVector4());
  // Every value is used as stored; the lit levels are held where they
  // become integers.
  const Vector3 l = parameter(3)->asVector3();
  // Parameter value 0.5 is the zero point of each axis, and y is flipped. The vector is not
  // normalized, so its length scales the light: (0.5, 0.5, 1) becomes (0, 0, 0.5).
  const Vector3 light{l.x - 0.5f, 0.5f - l.y, l.z - 0.5f};
  const float highlight = parameter(4)->asFloat();
  const float intensity = parameter(5)->asFloat();
  float a[3], d[3], s[3];
  for (int c = 0; c < 3; ++c) {
    a[c] = float(pixel::channel8(ambient, c));
    d[c] = float(pixel::channel8(diffuse, c));
    s[c] = float(pixel::channel8(highlightColor, c));
  }
  // Rows of normals are made unit length together.
  constexpr uint32_t Block = 256;
  float xs[Block], ys[Block], zs[Block];
  float levels[3][Block];
  for (uint32_t y = 0; y < bitmap.height; ++y) {
    for (uint32_t x0 = 0; x0 < bitmap.width; x0 += Block) {
      // The stack arrays hold 256 entries, so wider rows are cut into blocks; a row 64 wide gives
      // a single block with n = 64.
      const uint32_t n = bitmap.width - x0 < Block ? bitmap.width - x0 : Block;
      for (uint32_t k = 0; k < n; ++k) {
        const BitmapPixel& np = tiled(normals, x0 + k, y);
        // Byte 127 stands for 0, so the bytes (127, 127, 254) give (0, 0, 127), which has length 1
        // after normalizing.
        xs[k] = float(int32_t(pixel::channel8(np, 0)) - 127);
        ys[k] = float(int32_t(pixel::channel8(np, 1)) - 127);
        zs[k] = float(int32_t(pixel::channel8(np, 2)) - 127);
      }
      normalizeMany(xs, ys, zs, n);
      // The lit level of each channel, four pixels at a time where SSE2 is
      // on (the same single-precision operations in the same order).
      uint32_t k = 0;
#if defined(__SSE2__)
      if (bitmapSimdEnabled()) {
        const __m128 lx = _mm_set1_ps(light.x), ly = _mm_set1_ps(light.y), lz = _mm_set1_ps(light.z);
        for (; k + 4 <= n; k += 4) {
          __m128 e = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(xs + k), lx), _mm_mul_ps(_mm_loadu_ps(ys + k), ly)),
                                _mm_mul_ps(_mm_loadu_ps(zs + k), lz));
          // Zero must stay the second operand: _mm_max_ps returns that one when e is NaN, just as
          // the scalar test below does.
          e = _mm_max_ps(_mm_mul_ps(e, _mm_set1_ps(intensity)), _mm_setzero_ps());
          for (int c = 0; c < 3; ++c) {
            __m128 inner = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_set1_ps(s[c]), e), _mm_set1_ps(highlight)), _mm_set1_ps(d[c]));
            __m128 v = _mm_add_ps(_mm_mul_ps(e, inner), _mm_set1_ps(a[c]));
            _mm_storeu_ps(levels[c] + k, v);
          }
        }
      }
#endif
      // Finishes the pixels left over from the groups of four, or handles the whole block when the
      // SSE2 path did not run.
      for (; k < n; ++k) {
        float e = (xs[k] * light.x + ys[k] * light.y + zs[k] * light.z) * intensity;
        e = e > 0.0f ? e : 0.0f;
        for (int c = 0; c < 3; ++c) levels[c][k] = e * (s[c] * e * highlight + d[c]) + a[c];
      }
      for (k = 0; k < n; ++k) {
        const BitmapPixel& colour = base.at(x0 + k, y);
        BitmapPixel& out = bitmap.at(x0 + k, y);
        for (int c = 0; c < 3; ++c) {
          // A level of 300 on a base byte of 128 gives 38400 / 255 = 150, so levels above 255 can
          // still brighten dark pixels before the clamp. Alpha is not written and keeps what the
          // output already held.
          const int64_t lit = int64_t(litLevel(levels[c][k])) * int64_t(pixel::channel8(colour, c)) / 255;
          pixel::setChannel8(out, c, uint32_t(lit < 0 ? 0 : lit < 255 ? lit : 255));
        }
      }
    }
  }
}

CombineBitmap::CombineBitmap() { addEntryParameters(*this, catalogue::CombineBitmap); }

void CombineBitmap::execute(GraphicsDevice* device) {
  (void)device;
  copyFirstInput();
  if (bitmap.empty()) return;
  // The stored mode indexes this table directly, so reordering it would change the meaning of
  // saved parameters.
  static const PixelOp Ops[7] = {PixelOp::AddSat, PixelOp::SubSat, PixelOp::Mul, PixelOp::AbsDiff,
                                 PixelOp::Average, PixelOp::Min,    PixelOp::Max};
  const int32_t mode = parameter(0)->asInt();
  // Checked before the table is indexed; an unknown mode leaves the copy of the first input as the
  // result.
  if (mode < 0 || mode > 6) return;
  for (uint32_t i = 1; i < inputCount(); ++i) {
    const Bitmap q = inputImage(i);
    if (q.empty()) continue;
    // Only as many pixels as both images hold.
    uint32_t n = q.pixelCount < bitmap.pixelCount ? q.pixelCount : bitmap.pixelCount;
    // Pixels pair up by array index, not by coordinates, and nothing is tiled here. Each pass
    // works on the result of the previous one, and output pixels past n keep their value.
    combinePixels(Ops[mode], mode <= 2, bitmap.pixels, q.pixels, n);
  }
}

ChannelsBitmap::ChannelsBitmap() { addEntryParameters(*this, catalogue::ChannelsBitmap); }

void ChannelsBitmap::execute(GraphicsDevice* device) {
  (void)device;
  if (bitmap.empty()) return;
  int32_t b = parameter(0)->asInt();
  // Selects which input is the base; the remaining one supplies replacement channels. Values other
  // than 0 and 1 count as 0, which keeps 1 - b a valid index.
  if (b != 0 && b != 1) b = 0;
  const Bitmap base = inputImage(uint32_t(b));
  const Bitmap other = inputImage(uint32_t(1 - b));
  if (!base.empty()) {
    if (base.width == bitmap.width && base.height == bitmap.height) {
      std::memcpy(bitmap.pixels, base.pixels, size_t(bitmap.pixelCount) * sizeof(BitmapPixel));
    } else {
      for (uint32_t y = 0; y < bitmap.height; ++y)
        for (uint32_t x = 0; x < bitmap.width; ++x) bitmap.at(x, y) = tiled(base, x, y);
    }
  }
  if (other.empty()) return;
  for (int k = 0; k < 4; ++k) {
    int32_t source = parameter(uint32_t(1 + k))->asInt();
    // Sources 1 to 4 mean red to alpha of the other image; different values keep the base's
    // channel. Only the high byte is carried over, so 0x1234 arrives as 0x1212.
    if (source < 1 || source > 4) continue;
    for (uint32_t y = 0; y < bitmap.height; ++y)
      for (uint32_t x = 0; x < bitmap.width; ++x)
        pixel::setChannel8(bitmap.at(x, y), k, pixel::channel8(tiled(other, x, y), source - 1));
  }
}

}  // namespace valcor
