#include "bitmap/filters.h"

#include <algorithm>
#include <cmath>

#include "base/scalar.h"
#include "base/vector.h"
#include "bitmap/pixel_kernels.h"
#include "ops/catalogue_bitmap.h"
#include "runtime/runtime.h"

namespace valcor {

namespace {

// Output pixels whose source coordinates are computed at once.
constexpr uint32_t TransformChunk = 256;

}  // namespace

BlurBitmap::BlurBitmap() { addEntryParameters(*this, catalogue::BlurBitmap); }

void BlurBitmap::execute(GraphicsDevice* device) {
  (void)device;
  if (bitmap.empty()) return;
  // The first sweep reads input 0 directly (the result is the same as
  // sweeping a copy of it); without an input the current image is blurred.
  const Bitmap in = inputImage(0);
  const BitmapPixel* first = in.pixelCount == bitmap.pixelCount && !in.empty() ? in.pixels : bitmap.pixels;
  // The blur runs p + 1 times: p = -1 (or less) runs it no time, and a
  // loaded small integer gives at most 255 extra passes, each a sweep over
  // every pixel. Radii are window sizes, held to 0 ... 16 image widths
  // (the first window sum costs the radius on every row). The gain is used
  // as stored; the division table holds each entry to 0 ... 255.
  const int64_t passes = std::clamp<int64_t>(int64_t(parameter(0)->asInt()) + 1, 0, 256);
  const uint32_t rx = uint32_t(roundToInt(float(bitmap.width) * clampedFloat(parameter(1), 0, 0.0f, 16.0f)));
  const uint32_t ry = uint32_t(roundToInt(float(bitmap.height) * clampedFloat(parameter(1), 1, 0.0f, 16.0f)));
  const float gain = parameter(2)->asFloat();
  if (passes == 0) {
    copyFirstInput();
    return;
  }
  BoxDivider horizontal(gain, 2 * rx + 1);
  BoxDivider vertical(gain, 2 * ry + 1);
  BitmapPixel* scratch = static_cast<BitmapPixel*>(allocate(size_t(bitmap.pixelCount) * sizeof(BitmapPixel)));
  if (scratch == nullptr) {
    copyFirstInput();
    return;
  }
  for (int64_t pass = 0; pass < passes; ++pass) {
    blurRows(pass == 0 ? first : bitmap.pixels, scratch, bitmap.width, bitmap.height, rx, horizontal);
    blurColumns(scratch, bitmap.pixels, bitmap.width, bitmap.height, ry, vertical);
  }
  release(scratch);
}

NormalsBitmap::NormalsBitmap() { addEntryParameters(*this, catalogue::NormalsBitmap); }

void NormalsBitmap::execute(GraphicsDevice* device) {
  (void)device;
  const Bitmap in = inputImage(0);
  if (in.empty() || bitmap.empty() || in.pixelCount != bitmap.pixelCount) return;
  const uint32_t mask = in.pixelCount - 1;
  const uint32_t w = in.width;
  // The strength is used as stored: 256 makes the normal of a flat region
  // the zero vector, which stays zero; above 256 z points backwards.
  const float nz = float(256.0 - double(parameter(0)->asInt()));
  // Each luminance is read by eight neighbours: compute it once per pixel.
  uint8_t* luminance = static_cast<uint8_t*>(allocate(in.pixelCount));
  if (luminance == nullptr) return;
  for (uint32_t j = 0; j < in.pixelCount; ++j) luminance[j] = uint8_t(pixel::luminance8(in.pixels[j]));
  auto lum = [luminance, mask](uint32_t j) { return int32_t(luminance[j & mask]); };
  // Blocks of normals are made unit length together.
  constexpr uint32_t Block = 256;
  float xs[Block], ys[Block], zs[Block];
  for (uint32_t i0 = 0; i0 < in.pixelCount; i0 += Block) {
    const uint32_t n = in.pixelCount - i0 < Block ? in.pixelCount - i0 : Block;
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t i = i0 + k;
      xs[k] = float(2 * (lum(i - 1) - lum(i + 1)) + lum(i - w - 1) - lum(i - w + 1) + lum(i + w - 1) - lum(i + w + 1));
      ys[k] = float(2 * (lum(i - w) - lum(i + w)) + lum(i - w - 1) + lum(i - w + 1) - lum(i + w - 1) - lum(i + w + 1));
      zs[k] = nz;
    }
    normalizeMany(xs, ys, zs, n);
    for (uint32_t k = 0; k < n; ++k) {
      BitmapPixel& out = bitmap.pixels[i0 + k];
      pixel::setChannel8(out, 0, uint32_t(roundToInt((xs[k] + 1.0f) * 127.5f)));
      pixel::setChannel8(out, 1, uint32_t(roundToInt((ys[k] + 1.0f) * 127.5f)));
      pixel::setChannel8(out, 2, uint32_t(roundToInt((zs[k] + 1.0f) * 127.5f)));
    }
  }
  release(luminance);
}

TransformBitmap::TransformBitmap() { addEntryParameters(*this, catalogue::TransformBitmap); }

void TransformBitmap::execute(GraphicsDevice* device) {
  (void)device;
  const Bitmap in = inputImage(0);
  if (in.empty() || bitmap.empty() || in.pixelCount != bitmap.pixelCount) return;
  // Every value is used as stored: sampling takes any coordinate, huge,
  // infinite or NaN ones included.
  const float angle = parameter(0)->asFloat() * 6.2831855f;
  const float c = valcor::cos(angle), s = valcor::sin(angle);
  const float kx = valcor::pow(0.05f, parameter(1)->asFloat(0) - 1.0f);
  const float ky = valcor::pow(0.05f, parameter(1)->asFloat(1) - 1.0f);
  const float w = float(bitmap.width), h = float(bitmap.height);
  const float cx = parameter(2)->asFloat(0) * w;
  const float cy = parameter(2)->asFloat(1) * h;
  const uint8_t flags = parameter(3)->asByte();
  const bool clampX = (flags & 1) != 0, clampY = (flags & 2) != 0;
  const float halfW = w * 0.5f, halfH = h * 0.5f;
  float xs[TransformChunk], ys[TransformChunk];
  for (uint32_t y = 0; y < bitmap.height; ++y) {
    const float v = float(y) - halfH;
    for (uint32_t x0 = 0; x0 < bitmap.width; x0 += TransformChunk) {
      uint32_t n = bitmap.width - x0 < TransformChunk ? bitmap.width - x0 : TransformChunk;
      for (uint32_t i = 0; i < n; ++i) {
        const float u = float(x0 + i) - halfW;
        float sx = cx + kx * (u * c - v * s);
        float sy = cy + ky * (u * s + v * c);
        if (clampX) sx = sx >= 0.0f ? (sx <= w - 1.0f ? sx : w - 1.0f) : 0.0f;
        if (clampY) sy = sy >= 0.0f ? (sy <= h - 1.0f ? sy : h - 1.0f) : 0.0f;
        xs[i] = sx;
        ys[i] = sy;
      }
      sampleRow(in, xs, ys, &bitmap.at(x0, y), n);
    }
  }
}

namespace {

// floor(n / q) for 0 <= n <= 130305 and 1 <= q <= 510 (every division of
// rgbToHsv) as a multiply: with m = ceil(2^40 / q) the error n (m q - 2^40)
// / (q 2^40) stays below 1 / q because n q < 2^40.
class SmallDivisions {
 public:
  SmallDivisions() {
    for (uint64_t q = 1; q <= 510; ++q) reciprocal[q] = ((uint64_t(1) << 40) + q - 1) / q;
  }
  int32_t operator()(int32_t n, int32_t q) const { return int32_t((uint64_t(n) * reciprocal[q]) >> 40); }

 private:
  uint64_t reciprocal[511] = {};
};

const SmallDivisions& divide() {
  static const SmallDivisions table;
  return table;
}

}  // namespace

Hsv rgbToHsv(int32_t r, int32_t g, int32_t b) {
  const SmallDivisions& div = divide();
  int dominant = 0;
  int32_t v = r;
  if (g > v) {
    dominant = 1;
    v = g;
  }
  if (b > v) {
    dominant = 2;
    v = b;
  }
  int32_t m = r < g ? (r < b ? r : b) : (g < b ? g : b);
  int32_t d = v - m;
  int32_t s = v > 0 ? div(d * 510 + v, 2 * v) : 0;
  if (s == 0) return {-1, 0, v};
  int32_t q = 2 * d;
  int32_t h;
  if (dominant == 0)
    h = g >= b ? div((g - b) * 120 + d, q) : div((d + g - b) * 120 + d, q) + 300;
  else if (dominant == 1)
    h = b > r ? div((b - r) * 120 + d, q) + 120 : div((d + b - r) * 120 + d, q) + 60;
  else
    h = r > g ? div((r - g) * 120 + d, q) + 240 : div((d + r - g) * 120 + d, q) + 180;
  return {h, s, v};
}

bool hsvToRgb(int32_t h, int32_t s, int32_t v, int32_t rgb[3]) {
  if (h < -1 || s > 255 || v > 255 || s < 0 || v < 0) return false;
  if (s == 0 || h == -1) {
    rgb[0] = rgb[1] = rgb[2] = v;
    return true;
  }
  const uint32_t hue = uint32_t(h) % 360;
  const uint32_t sector = hue / 60, f = hue % 60;
  const uint32_t S = uint32_t(s), V = uint32_t(v);
  const int32_t p = int32_t(((255 - S) * V * 2 + 255) / 510);
  const int32_t q = int32_t(((15300 - f * S) * V * 2 + 15300) / 30600);
  const int32_t t = int32_t(((15300 - (60 - f) * S) * V * 2 + 15300) / 30600);
  const int32_t w = int32_t(V);
  // Sectors 0 ... 5: (V, t, p), (q, V, p), (p, V, t), (p, q, V), (t, p, V), (V, p, q),
  // chosen without branches (the sector of neighbouring pixels is random).
  rgb[0] = sector == 0 || sector == 5 ? w : sector == 1 ? q : sector == 4 ? t : p;
  rgb[1] = sector == 1 || sector == 2 ? w : sector == 0 ? t : sector == 3 ? q : p;
  rgb[2] = sector == 3 || sector == 4 ? w : sector == 2 ? t : sector == 5 ? q : p;
  return true;
}

AdjustBitmap::AdjustBitmap() { addEntryParameters(*this, catalogue::AdjustBitmap); }

void AdjustBitmap::execute(GraphicsDevice* device) {
  (void)device;
  const Bitmap in = inputImage(0);
  if (in.empty() || bitmap.empty() || in.pixelCount != bitmap.pixelCount) return;
  // Every value is used as stored. The roundings are held where their
  // results are: bytes 0 ... 255, and a hue offset beyond a full turn
  // either way, which the hue clamp makes the same (NaN gives 0).
  const float b = parameter(0)->asFloat();
  const float k = parameter(1)->asFloat();
  const float h = parameter(2)->asFloat();
  const float f = parameter(3)->asFloat();
  const float gain = k * b;
  const float offset = (k * 128.0f - 128.0f) * b;
  const float hueOffset = (h - 1.0f) * 359.0f;
  const int32_t dh = hueOffset > 720.0f ? 720 : hueOffset < -720.0f ? -720 : hueOffset == hueOffset ? roundToInt(hueOffset) : 0;
  // Both roundings depend on one byte only: tabulate them.
  HsvAdjustment adjustment;
  adjustment.hueOffset = dh;
  for (int32_t v = 0; v < 256; ++v) {
    adjustment.contrast[v] = roundToByte(float(v) * gain - offset);
    // A negative saturation leaves the pixel as the contrast made it.
    const float sat = float(v) * f;
    adjustment.saturation[v] = sat < -0.5f ? -1 : roundToByte(sat);
  }
  // The result depends only on the three high bytes.
  adjustPixels(adjustment, in.pixels, bitmap.pixels, in.pixelCount);
}

ColorMathBitmap::ColorMathBitmap() { addEntryParameters(*this, catalogue::ColorMathBitmap); }

void ColorMathBitmap::execute(GraphicsDevice* device) {
  (void)device;
  copyFirstInput();
  if (bitmap.empty()) return;
  const BitmapPixel k = pixel::fromColor(parameter(1)->asVector4());
  BitmapPixel* p = bitmap.pixels;
  const uint32_t n = bitmap.pixelCount;
  switch (parameter(0)->asInt()) {
    case 0:
      combinePixelsWith(PixelOp::AddSat, p, n, k);
      break;
    case 1:
      combinePixelsWith(PixelOp::SubSat, p, n, k);
      break;
    case 2:
      combinePixelsWith(PixelOp::Mul, p, n, k);
      break;
    case 3:
      for (uint32_t i = 0; i < n; ++i) p[i] = pixel::toGrey(p[i]);
      break;
    case 4:
      for (uint32_t i = 0; i < n; ++i) {
        BitmapPixel inverted = pixel::subSat(OpaqueWhite, p[i]);
        inverted.a = uint16_t(pixel::channel8(p[i], 3) * 257);
        p[i] = inverted;
      }
      break;
    default:
      break;
  }
}

AlphaBitmap::AlphaBitmap() { addEntryParameters(*this, catalogue::AlphaBitmap); }

void AlphaBitmap::execute(GraphicsDevice* device) {
  (void)device;
  copyFirstInput();
  const bool inverted = parameter(0)->asInt() == 1;
  for (uint32_t i = 0; i < bitmap.pixelCount && bitmap.pixels != nullptr; ++i) {
    uint32_t l = pixel::luminance8(bitmap.pixels[i]);
    pixel::setChannel8(bitmap.pixels[i], 3, inverted ? 255 - l : l);
  }
}

}  // namespace valcor
