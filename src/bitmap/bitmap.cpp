/*
 * Implements per-channel pixel arithmetic and the ownership of a bitmap operator's image. An
 * operator is sized first, by preExecute from input 0 or by resizeToExponents, and its pixels are
 * then filled in place. Consumers reach them through the view, which refers to the operator's own
 * fields, and inputImage turns that into a snapshot that borrows the pixels. A refused allocation
 * leaves an empty image, so code that reads pixels has to check for one.
 */
#include "bitmap/bitmap.h"

#include <cmath>
#include <cstring>
#include <string>

#include "base/scalar.h"
#include "bitmap/pixel_kernels.h"
#include "ops/budget.h"
#include "runtime/runtime.h"

namespace valcor {

Bitmap BitmapView::current() const {
  Bitmap b{width, height, pixelCount, pixels};
  // The product is formed in 64 bits so that large sides cannot wrap round to a matching count.
  if (b.pixels == nullptr || uint64_t(b.width) * b.height != b.pixelCount) return Bitmap{};
  return b;
}

namespace pixel {

namespace {

uint16_t clamp16(int32_t v) { return uint16_t(v < 0 ? 0 : v > 65535 ? 65535 : v); }

// Applies f to each pair of channels, alpha included, so every operation built on it treats alpha
// like a colour.
template <typename F>
BitmapPixel eachChannel(const BitmapPixel& a, const BitmapPixel& b, F f) {
  return {f(a.r, b.r), f(a.g, b.g), f(a.b, b.b), f(a.a, b.a)};
}

}  // namespace

// Saturates out-of-range floats like the colour type does, instead of
// keeping the low 8 bits of the rounded value (which turns 1.01 into 2).
BitmapPixel fromColor(const Vector4& c) { return Color::fromVector4(c); }

// 0.5 gives 32767.5, which rounds to the even 32768. NaN rounds to INT32_MIN and is then held at
// 0.
void setFromUnit(BitmapPixel& p, int k, float f) { setChannel(p, k, clamp16(roundToInt(f * 65535.0f))); }

BitmapPixel addSat(const BitmapPixel& a, const BitmapPixel& b) {
  return eachChannel(a, b, [](uint16_t x, uint16_t y) { return clamp16(int32_t(x) + y); });
}
BitmapPixel subSat(const BitmapPixel& a, const BitmapPixel& b) {
  return eachChannel(a, b, [](uint16_t x, uint16_t y) { return clamp16(int32_t(x) - y); });
}
BitmapPixel mul(const BitmapPixel& a, const BitmapPixel& b) {
  // Unsigned 32-bit operands keep the full product from overflowing int. The shift divides by
  // 65536, not 65535, so white times white gives 65534.
  return eachChannel(a, b, [](uint16_t x, uint16_t y) { return uint16_t((uint32_t(x) * y) >> 16); });
}
BitmapPixel absDiff(const BitmapPixel& a, const BitmapPixel& b) {
  return eachChannel(a, b, [](uint16_t x, uint16_t y) { return uint16_t(x > y ? x - y : y - x); });
}
BitmapPixel average(const BitmapPixel& a, const BitmapPixel& b) {
  return eachChannel(a, b, [](uint16_t x, uint16_t y) { return uint16_t((uint32_t(x) + y) >> 1); });
}
BitmapPixel min(const BitmapPixel& a, const BitmapPixel& b) {
  return eachChannel(a, b, [](uint16_t x, uint16_t y) { return x < y ? x : y; });
}
BitmapPixel max(const BitmapPixel& a, const BitmapPixel& b) {
  return eachChannel(a, b, [](uint16_t x, uint16_t y) { return x > y ? x : y; });
}

BitmapPixel lerp(const BitmapPixel& a, const BitmapPixel& b, float t) {
  return eachChannel(a, b, [t](uint16_t x, uint16_t y) {
    // The difference is signed so that y may be below x; t outside 0 ... 1 extrapolates until the
    // channel limit.
    return clamp16(roundToInt(float(x) + float(int32_t(y) - int32_t(x)) * t));
  });
}

uint16_t scaleChannel(uint16_t a, float f) { return clamp16(roundToInt(float(a) * f)); }

BitmapPixel scale(const BitmapPixel& a, float f) {
  return {scaleChannel(a.r, f), scaleChannel(a.g, f), scaleChannel(a.b, f), scaleChannel(a.a, f)};
}

BitmapPixel toGrey(const BitmapPixel& p) {
  // The weights add up to 32, which the shift divides out, so white stays exactly 65535.
  uint16_t v = uint16_t((uint32_t(p.r) * 11 + uint32_t(p.g) * 16 + uint32_t(p.b) * 5) >> 5);
  return {v, v, v, p.a};
}

}  // namespace pixel

BitmapPixel sampleBilinear(const Bitmap& image, float x, float y) {
  if (image.empty()) return OpaqueBlack;
  return blendTap(image.pixels, bilinearTap(image.width, image.height, x, y));
}

BitmapPixel sampleBilinear(const BitmapView& view, float x, float y) { return sampleBilinear(view.current(), x, y); }

// The references are bound once, so bitmap has to be changed in place for consumers to see the new
// state.
BitmapOperator::BitmapOperator()
    : view{bitmap.width, bitmap.height, bitmap.pixelCount, bitmap.pixels} {}

BitmapOperator::~BitmapOperator() { releasePixels(); }

void BitmapOperator::releasePixels() {
  if (bitmap.pixels != nullptr) release(bitmap.pixels);
  // Clearing the fields makes a second call harmless, for instance dropResult followed by the
  // destructor.
  bitmap = Bitmap{};
}

bool BitmapOperator::resize(uint32_t width, uint32_t height) {
  // An unchanged size keeps the old pixels as they are, so an operator cannot count on a black
  // image here.
  if (width == bitmap.width && height == bitmap.height && (bitmap.pixels != nullptr || width == 0 || height == 0))
    return true;
  // The old block goes before the new one is requested, so the two are never held together and a
  // refusal leaves the image empty.
  releasePixels();
  uint64_t count = uint64_t(width) * height;
  if (count == 0) {
    bitmap.width = width;
    bitmap.height = height;
    return true;
  }
  void* block = count <= MaxBitmapPixels ? allocate(size_t(count) * sizeof(BitmapPixel)) : nullptr;
  if (block == nullptr) {
    // One warning per refused size, not one per frame of an animated graph.
    if (refusedPixels != count)
      reportOperatorWarning(*this, std::to_string(width) + " x " + std::to_string(height) +
                                       " pixels cannot be allocated; it stays empty");
    refusedPixels = count;
    return false;
  }
  // After a success, a later refusal of the same size warns again.
  refusedPixels = 0;
  bitmap.pixels = static_cast<BitmapPixel*>(block);
  bitmap.width = width;
  bitmap.height = height;
  bitmap.pixelCount = uint32_t(count);
  fillPixels(bitmap.pixels, bitmap.pixelCount, OpaqueBlack);
  return true;
}

bool BitmapOperator::resizeToExponents(int32_t widthExponent, int32_t heightExponent) {
  // The mask keeps the shift below 32, where it is defined: 8 gives 256, and 33 acts like 1 and
  // gives 2. Exponents 12 and 12 just reach MaxBitmapPixels.
  return resize(uint32_t(1) << (widthExponent & 31), uint32_t(1) << (heightExponent & 31));
}

void BitmapOperator::preExecute(GraphicsDevice* device) {
  (void)device;
  // Without a bitmap input the current size stays, so a generator can set its own.
  if (!hasInput0()) return;
  Bitmap in = inputImage(0);
  resize(in.width, in.height);
}

void BitmapOperator::copyFirstInput() {
  Bitmap in = inputImage(0);
  if (in.empty() || bitmap.empty()) return;
  // Pixels are copied in storage order without regard to rows, so the picture is preserved only if
  // both widths match, as after preExecute.
  uint32_t n = in.pixelCount < bitmap.pixelCount ? in.pixelCount : bitmap.pixelCount;
  if (in.pixels != bitmap.pixels) std::memcpy(bitmap.pixels, in.pixels, size_t(n) * sizeof(BitmapPixel));
}

Bitmap BitmapOperator::inputImage(uint32_t i) const {
  Operator* op = inputOf(i, CategoryBitmap);
  if (op == nullptr) return Bitmap{};
  // The category filter is what makes this cast valid: a bitmap operator's result() points to its
  // BitmapView.
  const BitmapView* v = static_cast<const BitmapView*>(op->result());
  return v == nullptr ? Bitmap{} : v->current();
}

int32_t clampedInt(const OperatorParameter* p, int i, int32_t lo, int32_t hi) {
  // A missing parameter reads as lo.
  int32_t v = p == nullptr ? lo : p->asInt(i);
  return v < lo ? lo : v > hi ? hi : v;
}

float clampedFloat(const OperatorParameter* p, int i, float lo, float hi) {
  float v = p == nullptr ? lo : p->asFloat(i);
  return v >= lo ? (v <= hi ? v : hi) : lo;
}

}  // namespace valcor
