#include "bitmap/pixel_kernels.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "base/scalar.h"
#include "runtime/runtime.h"

#if defined(__SSE2__)
#include <immintrin.h>
#define VALCOR_BITMAP_SSE2 1
#else
// Defined as 0 rather than left undefined, because simdOn and bitmapSimdAvailable use it in
// ordinary expressions.
#define VALCOR_BITMAP_SSE2 0
#endif

namespace valcor {

namespace {

bool simdOn = VALCOR_BITMAP_SSE2 != 0;
std::atomic<bool> narrowKernels{false};

// Columns a vertical sweep keeps running sums for at once, so its scratch
// stays small whatever the width; the SSE2 sweep keeps whole rows of
// common widths, which streams through memory row after row.
constexpr uint32_t BlurStrip = 256;
// Must stay even: the strip loops below step two pixels at a time, so an odd strip would run one
// pixel into the next.
constexpr uint32_t BlurStripSse2 = 2048;
// Largest division table a blur builds (entries of one byte).
constexpr uint64_t MaxDivisionTable = uint64_t(1) << 20;

// The first operand is the destination, which matters for SubSat: it is a - b, not b - a. A value
// outside the enum falls through the switch and leaves the destination pixel unchanged.
BitmapPixel applyOp(PixelOp op, const BitmapPixel& a, const BitmapPixel& b) {
  switch (op) {
    case PixelOp::AddSat:
      return pixel::addSat(a, b);
    case PixelOp::SubSat:
      return pixel::subSat(a, b);
    case PixelOp::Mul:
      return pixel::mul(a, b);
    case PixelOp::AbsDiff:
      return pixel::absDiff(a, b);
    case PixelOp::Average:
      return pixel::average(a, b);
    case PixelOp::Min:
      return pixel::min(a, b);
    case PixelOp::Max:
      return pixel::max(a, b);
  }
  return a;
}

// A stride of 0 reads the same source pixel on each pass, which is how a constant operand is
// passed; a stride of 1 walks an array. The SSE2 combine also calls this for its leftover pixel.
void combinePortable(PixelOp op, bool alphaFromSource, BitmapPixel* dst, const BitmapPixel* src, uint32_t stride,
                     uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const BitmapPixel& q = src[i * stride];
    BitmapPixel r = applyOp(op, dst[i], q);
    // The operator has already changed r.a here, so this replaces its result with the source
    // alpha.
    if (alphaFromSource) r.a = q.a;
    dst[i] = r;
  }
}

// Splits a sample coordinate into a wrapped cell index and the fraction.
// Coordinates too large for an integer are whole numbers (fraction 0); NaN
// counts as 0.
void splitCoordinate(float v, uint32_t mask, uint32_t& cell, float& fraction) {
  // Below 2^30 the floor fits an int32_t. NaN fails this comparison and the one further down,
  // which is how it ends at cell 0.
  if (std::fabs(v) < 1073741824.0f) {
    float f = std::floor(v);
    // The cast to unsigned makes negative cells wrap correctly. With v = -0.25 and mask 7, the
    // floor is -1, the cell is 0xFFFFFFFF & 7 = 7 and the fraction is 0.75.
    cell = uint32_t(int32_t(f)) & mask;
    fraction = v - f;
    return;
  }
  // A float this large has no fraction bits left, yet the cell can still be non-zero: 2^30 + 128
  // with mask 255 lands in cell 128.
  fraction = 0.0f;
  // Floats of 2^62 and above are multiples of every power-of-two size.
  cell = std::fabs(v) < 4.611686e18f ? uint32_t(uint64_t(int64_t(v))) & mask : 0;
}

BitmapPixel blendPortable(const BitmapPixel* pixels, const BilinearTap& t) {
  BitmapPixel out;
  for (int k = 0; k < 4; ++k) {
    // The terms are non-negative, so saturating each sum equals one clamp.
    int32_t sum = int32_t(pixel::scaleChannel(pixel::channel(pixels[t.i00], k), t.w00)) +
                  pixel::scaleChannel(pixel::channel(pixels[t.i10], k), t.w10) +
                  pixel::scaleChannel(pixel::channel(pixels[t.i01], k), t.w01) +
                  pixel::scaleChannel(pixel::channel(pixels[t.i11], k), t.w11);
    pixel::setChannel(out, k, uint16_t(sum > 65535 ? 65535 : sum));
  }
  return out;
}

// Keeps one running sum per channel and, for each step right, adds the pixel that enters the
// window and subtracts the one that leaves, so the cost per pixel does not grow with the radius.
// Source pixels behind x are still read after their outputs are stored, so src and dst must not
// overlap.
void blurRowsPortable(const BitmapPixel* src, BitmapPixel* dst, uint32_t width, uint32_t height, uint32_t radius,
                      const BoxDivider& divide) {
  uint32_t mask = width - 1;
  for (uint32_t y = 0; y < height; ++y) {
    const BitmapPixel* row = src + size_t(y) * width;
    BitmapPixel* out = dst + size_t(y) * width;
    uint64_t s[4] = {0, 0, 0, 0};
    // x starts at -radius in unsigned arithmetic and the mask folds it into the row: with radius 2
    // and width 8 the window of pixel 0 reads 6, 7, 0, 1, 2. A window wider than the row counts
    // some pixels more than once.
    for (uint32_t j = 0, n = 2 * radius + 1, x = 0u - radius; j < n; ++j, ++x)
      for (int k = 0; k < 4; ++k) s[k] += pixel::channel8(row[x & mask], k);
    for (uint32_t x = 0; x < width; ++x) {
      if (x != 0) {
        const BitmapPixel& in = row[(x + radius) & mask];
        const BitmapPixel& gone = row[(x - radius - 1) & mask];
        for (int k = 0; k < 4; ++k) s[k] = s[k] + pixel::channel8(in, k) - pixel::channel8(gone, k);
      }
      for (int k = 0; k < 4; ++k) pixel::setChannel8(out[x], k, divide(s[k]));
    }
  }
}

// Same running sums as the row sweep, but kept for a strip of columns at once, so memory is read
// along rows instead of jumping a full row per pixel.
void blurColumnsPortable(const BitmapPixel* src, BitmapPixel* dst, uint32_t width, uint32_t height, uint32_t radius,
                         const BoxDivider& divide) {
  uint32_t mask = height - 1;
  uint64_t sums[BlurStrip * 4];
  for (uint32_t x0 = 0; x0 < width; x0 += BlurStrip) {
    // The last strip takes what is left of the width, so n can be below BlurStrip.
    uint32_t n = width - x0 < BlurStrip ? width - x0 : BlurStrip;
    std::memset(sums, 0, sizeof(sums));
    for (uint32_t j = 0, count = 2 * radius + 1, y = 0u - radius; j < count; ++j, ++y) {
      const BitmapPixel* row = src + size_t(y & mask) * width + x0;
      for (uint32_t i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k) sums[i * 4 + k] += pixel::channel8(row[i], k);
    }
    for (uint32_t y = 0; y < height; ++y) {
      // Row 0 uses the sums gathered above as they are; sliding starts with row 1.
      if (y != 0) {
        const BitmapPixel* in = src + size_t((y + radius) & mask) * width + x0;
        const BitmapPixel* gone = src + size_t((y - radius - 1) & mask) * width + x0;
        for (uint32_t i = 0; i < n; ++i)
          for (int k = 0; k < 4; ++k)
            sums[i * 4 + k] = sums[i * 4 + k] + pixel::channel8(in[i], k) - pixel::channel8(gone[i], k);
      }
      BitmapPixel* out = dst + size_t(y) * width + x0;
      for (uint32_t i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k) pixel::setChannel8(out[i], k, divide(sums[i * 4 + k]));
    }
  }
}

#if VALCOR_BITMAP_SSE2

// Loads one 8-byte pixel into the low half and clears the high half. Neither this nor the
// two-pixel form below needs an aligned address.
__m128i loadPixel(const BitmapPixel* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
void storePixel(BitmapPixel* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
__m128i loadPixels(const BitmapPixel* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void storePixels(BitmapPixel* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Pixels in 8-byte form need the unaligned 64-bit copy of the same value.
__m128i broadcastPixel(const BitmapPixel& p) {
  uint64_t bits;
  std::memcpy(&bits, &p, 8);
  return _mm_set1_epi64x(int64_t(bits));
}

// Works on eight 16-bit channels, two pixels at a time. SSE2 has no unsigned 16-bit min, max or
// absolute difference, so those three are built from saturating subtraction.
__m128i applyOpSse2(PixelOp op, __m128i a, __m128i b) {
  switch (op) {
    case PixelOp::AddSat:
      return _mm_adds_epu16(a, b);
    case PixelOp::SubSat:
      return _mm_subs_epu16(a, b);
    case PixelOp::Mul:
      // Keeps the high 16 bits of the product, so 65535 x 65535 gives 65534, one below full scale.
      return _mm_mulhi_epu16(a, b);
    case PixelOp::AbsDiff:
      // One of the two differences saturates to 0, so the OR returns the other: for 10 and 30 it
      // is 0 | 20 = 20.
      return _mm_or_si128(_mm_subs_epu16(a, b), _mm_subs_epu16(b, a));
    case PixelOp::Average:
      // floor((a + b) / 2) without the carry out of 16 bits.
      return _mm_add_epi16(_mm_and_si128(a, b), _mm_srli_epi16(_mm_xor_si128(a, b), 1));
    case PixelOp::Min:
      // Subtracts the excess of a over b: 30 and 10 give 30 - 20 = 10, while 10 and 30 give 10 - 0
      // = 10.
      return _mm_sub_epi16(a, _mm_subs_epu16(a, b));
    case PixelOp::Max:
      return _mm_add_epi16(b, _mm_subs_epu16(a, b));
  }
  return a;
}

// The operator is a template argument, so the switch in applyOpSse2 sees a constant and need not
// be decided again for each pair of pixels.
template <PixelOp Op>
void combineSse2(bool alphaFromSource, BitmapPixel* dst, const BitmapPixel* src, bool broadcast, uint32_t count) {
  // _mm_set_epi16 lists the highest lane first, so this selects lanes 7 and 3, the fourth channel
  // (alpha) of both pixels.
  const __m128i alphaMask = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
  // Reads src[0] even when the source is an array, so count must not be 0 here; both public
  // callers return early in that case.
  const __m128i k = broadcastPixel(src[0]);
  uint32_t i = 0;
  for (; i + 2 <= count; i += 2) {
    __m128i a = loadPixels(dst + i);
    __m128i b = broadcast ? k : loadPixels(src + i);
    __m128i r = applyOpSse2(Op, a, b);
    if (alphaFromSource) r = _mm_or_si128(_mm_andnot_si128(alphaMask, r), _mm_and_si128(alphaMask, b));
    storePixels(dst + i, r);
  }
  // At most one pixel remains. The broadcast case passes stride 0 and keeps src in place, since
  // advancing it would run past the single constant.
  combinePortable(Op, alphaFromSource, dst + i, broadcast ? src : src + i, broadcast ? 0 : 1, count - i);
}

// Turns the run-time operator into a template argument once per call, outside the pixel loop.
void combineDispatch(PixelOp op, bool alphaFromSource, BitmapPixel* dst, const BitmapPixel* src, bool broadcast,
                     uint32_t count) {
  switch (op) {
    case PixelOp::AddSat:
      return combineSse2<PixelOp::AddSat>(alphaFromSource, dst, src, broadcast, count);
    case PixelOp::SubSat:
      return combineSse2<PixelOp::SubSat>(alphaFromSource, dst, src, broadcast, count);
    case PixelOp::Mul:
      return combineSse2<PixelOp::Mul>(alphaFromSource, dst, src, broadcast, count);
    case PixelOp::AbsDiff:
      return combineSse2<PixelOp::AbsDiff>(alphaFromSource, dst, src, broadcast, count);
    case PixelOp::Average:
      return combineSse2<PixelOp::Average>(alphaFromSource, dst, src, broadcast, count);
    case PixelOp::Min:
      return combineSse2<PixelOp::Min>(alphaFromSource, dst, src, broadcast, count);
    case PixelOp::Max:
      return combineSse2<PixelOp::Max>(alphaFromSource, dst, src, broadcast, count);
  }
}

void fillSse2(BitmapPixel* dst, uint32_t count, const BitmapPixel& value) {
  const __m128i v = broadcastPixel(value);
  uint32_t i = 0;
  // Pixels are 8 bytes, so when dst is a multiple of 8 but not of 16, storing one pixel first puts
  // the rest on a 16-byte boundary.
  if ((reinterpret_cast<uintptr_t>(dst) & 15) != 0 && count > 0) dst[i++] = value;
  // Large fills bypass the cache like a memset of that size does.
  bool stream = uint64_t(count) * sizeof(BitmapPixel) >= (uint64_t(4) << 20) &&
                (reinterpret_cast<uintptr_t>(dst + i) & 15) == 0;
  // Streaming stores fault on addresses that are not 16-byte aligned, so the flag tests alignment
  // again after the first pixel. The size limit is 4 MiB, or 524288 pixels; smaller fills use the
  // plain loop below.
  if (stream) {
    for (; i + 8 <= count; i += 8) {
      __m128i* p = reinterpret_cast<__m128i*>(dst + i);
      _mm_stream_si128(p, v);
      _mm_stream_si128(p + 1, v);
      _mm_stream_si128(p + 2, v);
      _mm_stream_si128(p + 3, v);
    }
    // Streaming stores are weakly ordered. The fence makes them visible before later stores, such
    // as a flag telling another thread that the fill is done.
    _mm_sfence();
  }
  for (; i + 2 <= count; i += 2) storePixels(dst + i, v);
  if (i < count) dst[i] = value;
}

// The high byte of each channel of one pixel as four 32-bit lanes.
__m128i channels8(const BitmapPixel* p) {
  return _mm_unpacklo_epi16(_mm_srli_epi16(loadPixel(p), 8), _mm_setzero_si128());
}

// min(roundToInt(gain x s / window), 255) x 257 for four sums; the same
// single-precision operations as BoxDivider::compute, in the same order.
struct FloatDivideSse2 {
  __m128 gain;
  __m128 window;

  explicit FloatDivideSse2(const BoxDivider& d) : gain(_mm_set1_ps(d.gain)), window(_mm_set1_ps(float(d.window))) {}

  // Held to 0 ... 255 before the conversion, as compute does: max takes its
  // second operand for NaN, so NaN becomes 0.
  __m128i quotient(__m128i s) const {
    // The order is part of the result: folding gain / window into one factor would round
    // differently and could change a byte. The conversion reads signed lanes, so sums must stay
    // below 2^31, which blurSweep checks.
    __m128 q = _mm_div_ps(_mm_mul_ps(_mm_cvtepi32_ps(s), gain), window);
    q = _mm_min_ps(_mm_max_ps(q, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    return _mm_cvtps_epi32(q);
  }
};

// Gain 1 with an odd window k below 65536: the quotient s / k (at most 255)
// is never a tie, and it lies at least 1 / (2k) > 2^-17 away from every
// half-integer, farther than the single-precision division can err (half a
// unit in the last place, at most 2^-17 below 256). So the float formula
// equals floor((2s + k) / 2k) exactly, which a multiply by a fixed-point
// reciprocal m = ceil(2^L / 2k) gives without dividing: with 2^L > 1022 k^2
// the reciprocal's error stays below one step for every 2s + k < 511 k.
struct UnitGainDivideSse2 {
  __m128i half;
  __m128i reciprocal;
  __m128i shift;

  // With a window below 65536 the value 2s + k stays under 2^25 and the reciprocal under 2^26, so
  // both fit 32-bit lanes and their product fits 64 bits.
  static bool applies(const BoxDivider& d) { return d.gain == 1.0f && d.window < 65536; }

  explicit UnitGainDivideSse2(const BoxDivider& d) {
    const uint64_t k = d.window;
    // Example for k = 3: 1022 x 9 = 9198, so L = 14 and m = ceil(16384 / 6) = 2731. A sum of 32
    // gives x = 67, and 67 x 2731 = 182977 shifted right by 14 is 11, the rounded value of 32 / 3.
    int l = 0;
    while ((uint64_t(1) << l) <= 1022 * k * k) ++l;
    const uint64_t m = ((uint64_t(1) << l) + 2 * k - 1) / (2 * k);
    half = _mm_set1_epi32(int32_t(k));
    reciprocal = _mm_set1_epi32(int32_t(uint32_t(m)));
    shift = _mm_cvtsi32_si128(l);
  }

  __m128i quotient(__m128i s) const {
    __m128i x = _mm_add_epi32(_mm_add_epi32(s, s), half);
    // _mm_mul_epu32 multiplies just lanes 0 and 2, giving 64-bit products. Lanes 1 and 3 are moved
    // down for a second multiply.
    __m128i even = _mm_srl_epi64(_mm_mul_epu32(x, reciprocal), shift);
    __m128i odd = _mm_srl_epi64(_mm_mul_epu32(_mm_srli_epi64(x, 32), reciprocal), shift);
    // Each quotient is at most 255, so the upper half of its 64-bit lane is zero and the odd
    // results can be shifted in there without touching the even ones.
    return _mm_or_si128(even, _mm_slli_epi64(odd, 32));
  }
};

// Two pixels' sums to two output pixels: held to 255, widened x 257.
template <typename Divide>
__m128i dividedPixels(const Divide& d, __m128i s0, __m128i s1) {
  __m128i q = _mm_packs_epi32(d.quotient(s0), d.quotient(s1));
  // Multiplying by 257 repeats the byte in both halves of the channel, so 0x80 becomes 0x8080 and
  // 255 becomes exactly 65535.
  return _mm_mullo_epi16(_mm_min_epi16(q, _mm_set1_epi16(255)), _mm_set1_epi16(257));
}

// One sweep for both 32-bit dividers; Divide has to offer quotient() on four sums. It slides the
// window as the portable version does, with the four channels of a pixel in one register.
template <typename Divide>
void blurRowsSse2(const BitmapPixel* src, BitmapPixel* dst, uint32_t width, uint32_t height, uint32_t radius,
                  const Divide& d) {
  uint32_t mask = width - 1;
  for (uint32_t y = 0; y < height; ++y) {
    const BitmapPixel* row = src + size_t(y) * width;
    BitmapPixel* out = dst + size_t(y) * width;
    __m128i s = _mm_setzero_si128();
    for (uint32_t j = 0, n = 2 * radius + 1, x = 0u - radius; j < n; ++j, ++x)
      s = _mm_add_epi32(s, channels8(row + (x & mask)));
    storePixel(out, dividedPixels(d, s, s));
    // Windows that wrap at either end use masked indices; the rest run
    // unmasked, two output pixels per division.
    uint32_t x = 1;
    // From x = radius + 1 the leaving pixel no longer wraps, and from x = width - radius the
    // entering one does. With width 16 and radius 3, x = 1 to 3 use masks, 4 to 11 run in pairs
    // and 12 to 15 use masks again. A radius of at least the width sets hi to 0, so the pair loop
    // never runs.
    uint32_t lo = radius + 1;
    uint32_t hi = width > radius ? width - radius : 0;
    for (; x < width && x < lo; ++x) {
      s = _mm_add_epi32(s, _mm_sub_epi32(channels8(row + ((x + radius) & mask)),
                                         channels8(row + ((x - radius - 1) & mask))));
      storePixel(out + x, dividedPixels(d, s, s));
    }
    for (; x + 1 < hi; x += 2) {
      __m128i s0 = _mm_add_epi32(s, _mm_sub_epi32(channels8(row + x + radius), channels8(row + x - radius - 1)));
      // This is the step to x + 1, so the leaving pixel is (x + 1) - radius - 1 = x - radius. s0
      // must be kept apart because it is the sum for x.
      s = _mm_add_epi32(s0, _mm_sub_epi32(channels8(row + x + 1 + radius), channels8(row + x - radius)));
      storePixels(out + x, dividedPixels(d, s0, s));
    }
    for (; x < width; ++x) {
      s = _mm_add_epi32(s, _mm_sub_epi32(channels8(row + ((x + radius) & mask)),
                                         channels8(row + ((x - radius - 1) & mask))));
      storePixel(out + x, dividedPixels(d, s, s));
    }
  }
}

// The column sweep in 32-bit lanes: acc[i] holds the four channel sums of column x0 + i. The strip
// loops handle pixels in pairs, so a width other than 1 must be even, which powers of two are.
template <typename Divide>
void blurColumnsSse2(const BitmapPixel* src, BitmapPixel* dst, uint32_t width, uint32_t height, uint32_t radius,
                     const Divide& d) {
  const __m128i zero = _mm_setzero_si128();
  uint32_t mask = height - 1;
  alignas(16) int32_t sums[BlurStripSse2 * 4];
  __m128i* acc = reinterpret_cast<__m128i*>(sums);
  // Without this branch the pair loops would read and write one pixel past each row, which in a
  // one-column image is the next row's pixel.
  if (width == 1) {
    // A single column: one pixel per row.
    __m128i s = zero;
    for (uint32_t j = 0, n = 2 * radius + 1, y = 0u - radius; j < n; ++j, ++y)
      s = _mm_add_epi32(s, channels8(src + (y & mask)));
    for (uint32_t y = 0; y < height; ++y) {
      if (y != 0)
        s = _mm_add_epi32(s, _mm_sub_epi32(channels8(src + ((y + radius) & mask)),
                                           channels8(src + ((y - radius - 1) & mask))));
      storePixel(dst + y, dividedPixels(d, s, s));
    }
    return;
  }
  for (uint32_t x0 = 0; x0 < width; x0 += BlurStripSse2) {
    uint32_t n = width - x0 < BlurStripSse2 ? width - x0 : BlurStripSse2;
    std::memset(sums, 0, sizeof(sums));
    for (uint32_t j = 0, count = 2 * radius + 1, y = 0u - radius; j < count; ++j, ++y) {
      const BitmapPixel* row = src + size_t(y & mask) * width + x0;
      for (uint32_t i = 0; i < n; i += 2) {
        __m128i v = _mm_srli_epi16(loadPixels(row + i), 8);
        acc[i] = _mm_add_epi32(acc[i], _mm_unpacklo_epi16(v, zero));
        acc[i + 1] = _mm_add_epi32(acc[i + 1], _mm_unpackhi_epi16(v, zero));
      }
    }
    for (uint32_t y = 0; y < height; ++y) {
      BitmapPixel* out = dst + size_t(y) * width + x0;
      if (y == 0) {
        for (uint32_t i = 0; i < n; i += 2) storePixels(out + i, dividedPixels(d, acc[i], acc[i + 1]));
        continue;
      }
      const BitmapPixel* in = src + size_t((y + radius) & mask) * width + x0;
      const BitmapPixel* gone = src + size_t((y - radius - 1) & mask) * width + x0;
      for (uint32_t i = 0; i < n; i += 2) {
        // 8-bit values: the 16-bit difference is exact and sign-extends.
        __m128i diff = _mm_sub_epi16(_mm_srli_epi16(loadPixels(in + i), 8), _mm_srli_epi16(loadPixels(gone + i), 8));
        // Gives 0xFFFF for negative differences and 0 otherwise. Interleaved as the upper half it
        // widens the sign: -5 is 0xFFFB and becomes 0xFFFFFFFB.
        __m128i sign = _mm_srai_epi16(diff, 15);
        __m128i s0 = _mm_add_epi32(acc[i], _mm_unpacklo_epi16(diff, sign));
        __m128i s1 = _mm_add_epi32(acc[i + 1], _mm_unpackhi_epi16(diff, sign));
        acc[i] = s0;
        acc[i + 1] = s1;
        storePixels(out + i, dividedPixels(d, s0, s1));
      }
    }
  }
}

// Small windows at gain 1 in 16-bit lanes, two pixels per register: every
// sum (at most 255 k) and 2s + k fit, and the reciprocal m = ceil(2^L / 2k)
// with 2^L > 1022 k^2 fits in 16 bits, so floor((2s + k) / 2k) is the
// high half of x * m shifted right by L - 16 (see UnitGainDivideSse2).
struct SmallWindowSse2 {
  __m128i half;
  __m128i reciprocal;
  __m128i shift;
  // The three vectors above are set only when this is true, so callers must test it before calling
  // pixels().
  bool fits = false;

  explicit SmallWindowSse2(const BoxDivider& d) {
    const uint64_t k = d.window;
    // The largest 2s + k is 2 x 255k + k = 511k, which passes 16 bits from k = 129 on.
    if (!UnitGainDivideSse2::applies(d) || 511 * k > 65535) return;
    // Starts at 16 because taking the high half of the product already shifts by 16; a smaller L
    // would make the remaining shift negative.
    int l = 16;
    while ((uint64_t(1) << l) <= 1022 * k * k) ++l;
    const uint64_t m = ((uint64_t(1) << l) + 2 * k - 1) / (2 * k);
    // A window can pass the sum test and still fail here: k = 127 needs L = 24 and m = 66053.
    // blurSweep then moves on to the 32-bit divider.
    if (m > 65535) return;
    fits = true;
    half = _mm_set1_epi16(int16_t(k));
    reciprocal = _mm_set1_epi16(int16_t(uint16_t(m)));
    shift = _mm_cvtsi32_si128(l - 16);
  }

  // Eight sums to two output pixels, widened x 257.
  __m128i pixels(__m128i s) const {
    // Example for k = 9, where L = 17 and m = 7282: a sum of 905 gives x = 1819, the high half of
    // 1819 x 7282 is 202, and shifting by 1 gives 101, the rounded value of 905 / 9. The result
    // cannot pass 255, so no clamp is needed.
    __m128i q = _mm_srl_epi16(_mm_mulhi_epu16(_mm_add_epi16(_mm_add_epi16(s, s), half), reciprocal), shift);
    return _mm_mullo_epi16(q, _mm_set1_epi16(257));
  }
};

// The high bytes of pixel x of two rows, as one register (row a low).
__m128i twoRows8(const BitmapPixel* a, const BitmapPixel* b, uint32_t x) {
  return _mm_srli_epi16(_mm_unpacklo_epi64(loadPixel(a + x), loadPixel(b + x)), 8);
}

// One register holds four channel sums for each of two rows, so two rows advance together with the
// same x. The sum of the first window and the three ranges of x follow the 32-bit row sweep.
void blurRowsSmall(const BitmapPixel* src, BitmapPixel* dst, uint32_t width, uint32_t height, uint32_t radius,
                   const SmallWindowSse2& d) {
  const uint32_t mask = width - 1;
  // Two rows side by side; a single-row image pairs its row with itself.
  for (uint32_t y = 0; y < height; y += 2) {
    // When the last row has no partner it is blurred twice and stored twice to the same place,
    // with equal values.
    const uint32_t y1 = y + 1 < height ? y + 1 : y;
    const BitmapPixel* a = src + size_t(y) * width;
    const BitmapPixel* b = src + size_t(y1) * width;
    BitmapPixel* outA = dst + size_t(y) * width;
    BitmapPixel* outB = dst + size_t(y1) * width;
    __m128i s = _mm_setzero_si128();
    for (uint32_t j = 0, n = 2 * radius + 1, x = 0u - radius; j < n; ++j, ++x) s = _mm_add_epi16(s, twoRows8(a, b, x & mask));
    auto store = [&](uint32_t x) {
      __m128i p = d.pixels(s);
      storePixel(outA + x, p);
      storePixel(outB + x, _mm_srli_si128(p, 8));
    };
    store(0);
    const uint32_t lo = radius + 1;
    const uint32_t hi = width > radius ? width - radius : 0;
    uint32_t x = 1;
    for (; x < width && x < lo; ++x) {
      // The difference may be negative and wrap, but addition modulo 2^16 still gives the true
      // sum, because that sum lies in 0 to 65535.
      s = _mm_add_epi16(s, _mm_sub_epi16(twoRows8(a, b, (x + radius) & mask), twoRows8(a, b, (x - radius - 1) & mask)));
      store(x);
    }
    for (; x < hi; ++x) {
      s = _mm_add_epi16(s, _mm_sub_epi16(twoRows8(a, b, x + radius), twoRows8(a, b, x - radius - 1)));
      store(x);
    }
    for (; x < width; ++x) {
      s = _mm_add_epi16(s, _mm_sub_epi16(twoRows8(a, b, (x + radius) & mask), twoRows8(a, b, (x - radius - 1) & mask)));
      store(x);
    }
  }
}

// Here one register holds the sums of two neighbouring columns, hence the index acc[i / 2], and
// the scratch is half the size of the 32-bit version. As there, a width other than 1 must be even.
void blurColumnsSmall(const BitmapPixel* src, BitmapPixel* dst, uint32_t width, uint32_t height, uint32_t radius,
                      const SmallWindowSse2& d) {
  const uint32_t mask = height - 1;
  alignas(16) uint16_t sums[BlurStripSse2 * 4];
  __m128i* acc = reinterpret_cast<__m128i*>(sums);
  if (width == 1) {
    // One column: pair each row's pixel with itself.
    __m128i s = _mm_setzero_si128();
    for (uint32_t j = 0, n = 2 * radius + 1, y = 0u - radius; j < n; ++j, ++y)
      s = _mm_add_epi16(s, twoRows8(src, src, y & mask));
    for (uint32_t y = 0; y < height; ++y) {
      if (y != 0)
        s = _mm_add_epi16(s, _mm_sub_epi16(twoRows8(src, src, (y + radius) & mask),
                                           twoRows8(src, src, (y - radius - 1) & mask)));
      // Both halves hold the same pixel; just the low one is stored.
      storePixel(dst + y, d.pixels(s));
    }
    return;
  }
  for (uint32_t x0 = 0; x0 < width; x0 += BlurStripSse2) {
    const uint32_t n = width - x0 < BlurStripSse2 ? width - x0 : BlurStripSse2;
    std::memset(sums, 0, sizeof(sums));
    for (uint32_t j = 0, count = 2 * radius + 1, y = 0u - radius; j < count; ++j, ++y) {
      const BitmapPixel* row = src + size_t(y & mask) * width + x0;
      for (uint32_t i = 0; i < n; i += 2) acc[i / 2] = _mm_add_epi16(acc[i / 2], _mm_srli_epi16(loadPixels(row + i), 8));
    }
    for (uint32_t y = 0; y < height; ++y) {
      BitmapPixel* out = dst + size_t(y) * width + x0;
      if (y != 0) {
        const BitmapPixel* in = src + size_t((y + radius) & mask) * width + x0;
        const BitmapPixel* gone = src + size_t((y - radius - 1) & mask) * width + x0;
        for (uint32_t i = 0; i < n; i += 2) {
          __m128i v = _mm_add_epi16(acc[i / 2], _mm_sub_epi16(_mm_srli_epi16(loadPixels(in + i), 8),
                                                              _mm_srli_epi16(loadPixels(gone + i), 8)));
          acc[i / 2] = v;
          storePixels(out + i, d.pixels(v));
        }
      } else {
        for (uint32_t i = 0; i < n; i += 2) storePixels(out + i, d.pixels(acc[i / 2]));
      }
    }
  }
}

// Weighs the four pixels in float but rounds each product to an integer before adding. Adding in
// float and rounding once would give different low bits.
BitmapPixel blendSse2(const BitmapPixel* pixels, const BilinearTap& t) {
  const __m128i zero = _mm_setzero_si128();
  __m128i top = _mm_unpacklo_epi64(loadPixel(pixels + t.i00), loadPixel(pixels + t.i10));
  __m128i bottom = _mm_unpacklo_epi64(loadPixel(pixels + t.i01), loadPixel(pixels + t.i11));
  __m128i p00 = _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(top, zero)), _mm_set1_ps(t.w00)));
  __m128i p10 = _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(top, zero)), _mm_set1_ps(t.w10)));
  __m128i p01 = _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(bottom, zero)), _mm_set1_ps(t.w01)));
  __m128i p11 = _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(bottom, zero)), _mm_set1_ps(t.w11)));
  // Weights are in [0, 1], so every term is within 0 ... 65535; a tiny
  // negative weight rounds to 0 like the portable clamp. The sum is held
  // to 65535 by the signed pack around an offset of 32768.
  const __m128i offset = _mm_set1_epi32(32768);
  // Rounding can push the sum past the top: four channels of 65535 at weight 0.25 give 4 x 16384 =
  // 65536. Less the offset that is 32768, the pack saturates it to 32767, and flipping the top bit
  // returns 65535.
  __m128i sum = _mm_add_epi32(_mm_add_epi32(p00, p10), _mm_add_epi32(p01, p11));
  __m128i packed = _mm_packs_epi32(_mm_sub_epi32(sum, offset), zero);
  // Flipping the top bit adds the 32768 back. It also sets the unused upper lanes, which the
  // 64-bit store drops.
  packed = _mm_xor_si128(packed, _mm_set1_epi16(-32768));
  BitmapPixel out;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&out), packed);
  return out;
}

// The taps of four samples, corner by corner: index[c][k] and weight[c][k]
// for corner c (00, 10, 01, 11) of sample k.
struct FourTaps {
  alignas(16) uint32_t index[4][4];
  alignas(16) float weight[4][4];
  BilinearTap tap(int k) const {
    return BilinearTap{index[0][k], index[1][k], index[2][k],  index[3][k],
                       weight[0][k], weight[1][k], weight[2][k], weight[3][k]};
  }
};

// Four taps at once with the same single-precision operations as
// bilinearTap; false when a coordinate needs its slow path (too large for
// an integer, or not a number).
bool fourTapsSse2(uint32_t width, uint32_t height, const float* xs, const float* ys, FourTaps& taps) {
  const __m128 x = _mm_loadu_ps(xs), y = _mm_loadu_ps(ys);
  const __m128 limit = _mm_set1_ps(1073741824.0f);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 inside = _mm_and_ps(_mm_cmplt_ps(_mm_and_ps(x, magnitude), limit),
                                   _mm_cmplt_ps(_mm_and_ps(y, magnitude), limit));
  if (_mm_movemask_ps(inside) != 15) return false;
  // floor: truncate, then step down where that rounded a negative value up.
  __m128i tx = _mm_cvttps_epi32(x), ty = _mm_cvttps_epi32(y);
  tx = _mm_add_epi32(tx, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(tx), x)));
  ty = _mm_add_epi32(ty, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(ty), y)));
  const __m128 fx = _mm_sub_ps(x, _mm_cvtepi32_ps(tx)), fy = _mm_sub_ps(y, _mm_cvtepi32_ps(ty));
  const __m128i one = _mm_set1_epi32(1);
  const __m128i maskX = _mm_set1_epi32(int32_t(width - 1)), maskY = _mm_set1_epi32(int32_t(height - 1));
  const __m128i c0 = _mm_and_si128(tx, maskX), c1 = _mm_and_si128(_mm_add_epi32(c0, one), maskX);
  const __m128i shift = _mm_cvtsi32_si128(__builtin_ctz(width));
  const __m128i r0 = _mm_sll_epi32(_mm_and_si128(ty, maskY), shift);
  const __m128i r1 = _mm_sll_epi32(_mm_and_si128(_mm_add_epi32(_mm_and_si128(ty, maskY), one), maskY), shift);
  const __m128 w11 = _mm_mul_ps(fx, fy);
  const __m128 w01 = _mm_sub_ps(fy, w11), w10 = _mm_sub_ps(fx, w11);
  const __m128 w00 = _mm_add_ps(_mm_sub_ps(_mm_sub_ps(_mm_set1_ps(1.0f), fy), fx), w11);
  _mm_store_si128(reinterpret_cast<__m128i*>(taps.index[0]), _mm_add_epi32(r0, c0));
  _mm_store_si128(reinterpret_cast<__m128i*>(taps.index[1]), _mm_add_epi32(r0, c1));
  _mm_store_si128(reinterpret_cast<__m128i*>(taps.index[2]), _mm_add_epi32(r1, c0));
  _mm_store_si128(reinterpret_cast<__m128i*>(taps.index[3]), _mm_add_epi32(r1, c1));
  _mm_store_ps(taps.weight[0], w00);
  _mm_store_ps(taps.weight[1], w10);
  _mm_store_ps(taps.weight[2], w01);
  _mm_store_ps(taps.weight[3], w11);
  return true;
}

#pragma GCC diagnostic push
// The compiler's own AVX headers trip this warning in GCC 12.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"

// blendSse2 of four samples with AVX-512, one register holding the sixteen
// channels of a corner: the same products, roundings and clamp.
__attribute__((target("avx512f"))) void blendFourAvx512(const BitmapPixel* pixels, const FourTaps& taps,
                                                        BitmapPixel* dst) {
  const __m512i spread = _mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
  __m512i sum = _mm512_setzero_si512();
  for (int c = 0; c < 4; ++c) {
    // Four loads beat a gather of four here.
    const __m128i low = _mm_unpacklo_epi64(loadPixel(pixels + taps.index[c][0]), loadPixel(pixels + taps.index[c][1]));
    const __m128i high = _mm_unpacklo_epi64(loadPixel(pixels + taps.index[c][2]), loadPixel(pixels + taps.index[c][3]));
    const __m256i corner = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    const __m512 weight = _mm512_permutexvar_ps(spread, _mm512_castps128_ps512(_mm_load_ps(taps.weight[c])));
    sum = _mm512_add_epi32(sum, _mm512_cvtps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_cvtepu16_epi32(corner)), weight)));
  }
  // Held to 0 ... 65535, as the signed pack around 32768 holds it.
  const __m256i packed = _mm512_cvtusepi32_epi16(_mm512_max_epi32(sum, _mm512_setzero_si512()));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), packed);
}

#pragma GCC diagnostic pop

bool wideBlendPresent() {
  static const bool present = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0;
  }();
  return present;
}

// normalizeInPlace for four vectors: the sums of squares in double, two
// lanes at a time, in the same order; one rounding of the root; no change
// below NearZero.
void normalizeFourSse2(float* xs, float* ys, float* zs) {
  const __m128 x = _mm_loadu_ps(xs), y = _mm_loadu_ps(ys), z = _mm_loadu_ps(zs);
  // Returns two lengths in the low half of a float register; it runs once for each half of the
  // input, and the results are joined below.
  auto half = [](__m128 a, __m128 b, __m128 c) {
    __m128d da = _mm_cvtps_pd(a), db = _mm_cvtps_pd(b), dc = _mm_cvtps_pd(c);
    return _mm_cvtpd_ps(_mm_sqrt_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(da, da), _mm_mul_pd(db, db)), _mm_mul_pd(dc, dc))));
  };
  const __m128 low = half(x, y, z);
  const __m128 high = half(_mm_movehl_ps(x, x), _mm_movehl_ps(y, y), _mm_movehl_ps(z, z));
  const __m128 len = _mm_movelh_ps(low, high);
  const __m128 keep = _mm_cmplt_ps(len, _mm_set1_ps(NearZero));
  // A zero length makes this infinite, but scaled() takes the old component in lanes marked keep,
  // so the infinity is never used.
  const __m128 inv = _mm_div_ps(_mm_set1_ps(1.0f), len);
  auto scaled = [&](__m128 v) { return _mm_or_ps(_mm_and_ps(keep, v), _mm_andnot_ps(keep, _mm_mul_ps(v, inv))); };
  _mm_storeu_ps(xs, scaled(x));
  _mm_storeu_ps(ys, scaled(y));
  _mm_storeu_ps(zs, scaled(z));
}

#endif

}  // namespace

bool bitmapSimdAvailable() { return VALCOR_BITMAP_SSE2 != 0; }
bool bitmapSimdEnabled() { return simdOn; }

bool preferNarrowBitmapKernels(bool yes) { return narrowKernels.exchange(yes); }
bool narrowBitmapKernels() { return narrowKernels.load(std::memory_order_relaxed); }

// Returns the earlier setting so that a caller can restore it afterwards. Asking for SIMD in a
// build without SSE2 leaves it off.
bool setBitmapSimd(bool enabled) {
  bool previous = simdOn;
  simdOn = enabled && bitmapSimdAvailable();
  return previous;
}

void fillPixels(BitmapPixel* dst, uint32_t count, const BitmapPixel& value) {
#if VALCOR_BITMAP_SSE2
  if (simdOn) return fillSse2(dst, count, value);
#endif
  for (uint32_t i = 0; i < count; ++i) dst[i] = value;
}

// Stores dst op src into dst. With alphaFromSource the source alpha is copied instead of combined.
void combinePixels(PixelOp op, bool alphaFromSource, BitmapPixel* dst, const BitmapPixel* src, uint32_t count) {
  if (count == 0) return;
#if VALCOR_BITMAP_SSE2
  if (simdOn) return combineDispatch(op, alphaFromSource, dst, src, false, count);
#endif
  combinePortable(op, alphaFromSource, dst, src, 1, count);
}

// Applies one constant pixel to a run. Alpha goes through the operator like the colour channels.
void combinePixelsWith(PixelOp op, BitmapPixel* dst, uint32_t count, const BitmapPixel& k) {
  if (count == 0) return;
#if VALCOR_BITMAP_SSE2
  if (simdOn) return combineDispatch(op, false, dst, &k, true, count);
#endif
  combinePortable(op, false, dst, &k, 0, count);
}

// Precomputes the quotient for each sum from 0 to 255 x w, so a lookup can replace the division.
// The size limit admits windows up to 4112.
BoxDivider::BoxDivider(float g, uint32_t w) : gain(g), window(w) {
  uint64_t entries = uint64_t(255) * w + 1;
  if (entries > MaxDivisionTable) return;
  table = static_cast<uint8_t*>(allocate(size_t(entries)));
  // A failed allocation is not an error, since compute() needs no table.
  if (table == nullptr) return;
  for (uint64_t s = 0; s < entries; ++s) table[s] = uint8_t(compute(s));
  // Set after the table is filled, so a non-zero size goes with complete contents.
  tableSize = entries;
}

BoxDivider::~BoxDivider() {
  if (table != nullptr) release(table);
}

uint32_t BoxDivider::compute(uint64_t s) const {
  // Multiply first, then divide, in single precision: FloatDivideSse2::quotient does the same, and
  // the two must change together to keep both paths equal.
  float q = gain * float(s);
  q = q / float(window);
  // Held before rounding: any gain, negative, huge or NaN, gives 0 ... 255.
  return uint32_t(roundToByte(q));
}

namespace {

// Picks the fastest exact path for a sweep: 16-bit lanes for small windows
// at gain 1, 32-bit lanes while the sums fit, else the portable one.
void blurSweep(bool rows, const BitmapPixel* src, BitmapPixel* dst, uint32_t width, uint32_t height, uint32_t radius,
               const BoxDivider& divide) {
  if (width == 0 || height == 0) return;
#if VALCOR_BITMAP_SSE2
  if (simdOn) {
    // The choices run from narrowest to widest lanes. This test comes first because small windows
    // at gain 1 would also pass the two checks after it.
    const SmallWindowSse2 small(divide);
    if (small.fits)
      return rows ? blurRowsSmall(src, dst, width, height, radius, small)
                  : blurColumnsSmall(src, dst, width, height, radius, small);
    if (UnitGainDivideSse2::applies(divide)) {
      const UnitGainDivideSse2 d(divide);
      return rows ? blurRowsSse2(src, dst, width, height, radius, d) : blurColumnsSse2(src, dst, width, height, radius, d);
    }
    // Sums are held in signed 32-bit lanes here, which allows windows up to 8421504. Larger ones
    // use the 64-bit sums of the portable sweep.
    if (uint64_t(255) * divide.window < (uint64_t(1) << 31)) {
      const FloatDivideSse2 d(divide);
      return rows ? blurRowsSse2(src, dst, width, height, radius, d) : blurColumnsSse2(src, dst, width, height, radius, d);
    }
  }
#endif
  return rows ? blurRowsPortable(src, dst, width, height, radius, divide)
              : blurColumnsPortable(src, dst, width, height, radius, divide);
}

}  // namespace

// The width must be a power of two and src and dst must not overlap. The lane checks go by
// divide.window while the sums grow with radius, so the divider must be built with a window of 2 *
// radius + 1.
void blurRows(const BitmapPixel* src, BitmapPixel* dst, uint32_t width, uint32_t height, uint32_t radius,
              const BoxDivider& divide) {
  blurSweep(true, src, dst, width, height, radius, divide);
}

// Same rules as blurRows, except that here the height is the size that wraps.
void blurColumns(const BitmapPixel* src, BitmapPixel* dst, uint32_t width, uint32_t height, uint32_t radius,
                 const BoxDivider& divide) {
  blurSweep(false, src, dst, width, height, radius, divide);
}

// Coordinates count in pixels and wrap at the edges. A whole number falls exactly on a pixel: both
// fractions are 0, so w00 is 1 and the other weights are 0.
BilinearTap bilinearTap(uint32_t width, uint32_t height, float x, float y) {
  uint32_t c0, r0;
  float fx, fy;
  splitCoordinate(x, width - 1, c0, fx);
  splitCoordinate(y, height - 1, r0, fy);
  // The right neighbour of the last column is column 0: in a width of 8, c0 = 7 gives c1 = 0.
  uint32_t c1 = (c0 + 1) & (width - 1);
  uint32_t r1 = (r0 + 1) & (height - 1);
  BilinearTap t;
  t.i00 = r0 * width + c0;
  t.i10 = r0 * width + c1;
  t.i01 = r1 * width + c0;
  t.i11 = r1 * width + c1;
  // A single product yields all four weights. With fx = 0.25 and fy = 0.5, w11 is 0.125, w01 is
  // 0.375, w10 is 0.125 and w00 is 0.375, which add up to 1.
  t.w11 = fx * fy;
  t.w01 = fy - t.w11;
  t.w10 = fx - t.w11;
  t.w00 = 1.0f - fy - fx + t.w11;
  return t;
}

BitmapPixel blendTap(const BitmapPixel* pixels, const BilinearTap& tap) {
#if VALCOR_BITMAP_SSE2
  if (simdOn) return blendSse2(pixels, tap);
#endif
  return blendPortable(pixels, tap);
}

void normalizeMany(float* xs, float* ys, float* zs, uint32_t count) {
  uint32_t i = 0;
#if VALCOR_BITMAP_SSE2
  if (simdOn)
    for (; i + 4 <= count; i += 4) normalizeFourSse2(xs + i, ys + i, zs + i);
#endif
  // Handles the last zero to three vectors after the groups of four, or the whole array when SIMD
  // is off.
  for (; i < count; ++i) normalizeInPlace(xs[i], ys[i], zs[i]);
}

const char* sampleKernel() {
#if VALCOR_BITMAP_SSE2
  if (simdOn) return wideBlendPresent() && !narrowKernels ? "AVX-512" : "SSE2";
#endif
  return "portable";
}

void sampleRow(const Bitmap& image, const float* xs, const float* ys, BitmapPixel* dst, uint32_t count) {
#if VALCOR_BITMAP_SSE2
  if (simdOn) {
    uint32_t i = 0;
    FourTaps taps;
    const bool wide = wideBlendPresent() && !narrowKernels;
    for (; i + 4 <= count; i += 4) {
      if (fourTapsSse2(image.width, image.height, xs + i, ys + i, taps)) {
        if (wide)
          blendFourAvx512(image.pixels, taps, dst + i);
        else
          for (int k = 0; k < 4; ++k) dst[i + k] = blendSse2(image.pixels, taps.tap(k));
      } else {
        for (int k = 0; k < 4; ++k) dst[i + k] = blendSse2(image.pixels, bilinearTap(image.width, image.height, xs[i + k], ys[i + k]));
      }
    }
    for (; i < count; ++i) dst[i] = blendSse2(image.pixels, bilinearTap(image.width, image.height, xs[i], ys[i]));
    return;
  }
#endif
  for (uint32_t i = 0; i < count; ++i)
    dst[i] = blendPortable(image.pixels, bilinearTap(image.width, image.height, xs[i], ys[i]));
}

}  // namespace valcor
