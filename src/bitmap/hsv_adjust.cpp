// The pixel loop of AdjustBitmap: contrast, the HSV conversion, hue offset
// and saturation, and back. The AVX2 path converts eight pixels at once and
// the AVX-512 path sixteen, with the integer arithmetic of rgbToHsv and
// hsvToRgb (hsv_adjust_kernel.h): every path gives the same pixels bit for bit.
#include <cstring>

#include "bitmap/color_cache.h"
#include "bitmap/filters.h"
#include "bitmap/pixel_kernels.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VALCOR_HSV_AVX2 1
#else
#define VALCOR_HSV_AVX2 0
#endif

namespace valcor {

namespace {

struct Rgb {
  int32_t c[3];
};

Rgb adjustOne(const HsvAdjustment& a, uint32_t r, uint32_t g, uint32_t b) {
  Rgb made{{a.contrast[r], a.contrast[g], a.contrast[b]}};
  Hsv hsv = rgbToHsv(made.c[0], made.c[1], made.c[2]);
  int32_t hue = hsv.h + a.hueOffset;
  hue = hue < 0 ? 0 : hue > 359 ? 359 : hue;
  // A negative saturation fails the conversion: the pixel stays as the
  // contrast made it.
  hsvToRgb(hue, a.saturation[hsv.s], hsv.v, made.c);
  return made;
}

void adjustPortable(const HsvAdjustment& a, const BitmapPixel* src, BitmapPixel* dst, uint32_t count) {
  // Without vector arithmetic each colour is costly: convert it once.
  ColorCache<Rgb> cache;
  for (uint32_t i = 0; i < count; ++i) {
    const BitmapPixel& source = src[i];
    const uint32_t r = pixel::channel8(source, 0), g = pixel::channel8(source, 1), b = pixel::channel8(source, 2);
    const Rgb& rgb = cache.get(ColorCache<Rgb>::keyOf(r, g, b), [&] { return adjustOne(a, r, g, b); });
    BitmapPixel out;
    for (int ch = 0; ch < 3; ++ch) pixel::setChannel8(out, ch, uint32_t(rgb.c[ch]));
    pixel::setChannel8(out, 3, pixel::channel8(source, 3));
    dst[i] = out;
  }
}

#if VALCOR_HSV_AVX2

#pragma GCC diagnostic push
// The compiler's own AVX headers trip this warning in GCC 12.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"

// ---- AVX2: eight lanes, masks as lanes of all ones ---------------------------

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace avx2 {

using I = __m256i;
using M = __m256i;
inline I set1(int32_t v) { return _mm256_set1_epi32(v); }
inline I zero() { return _mm256_setzero_si256(); }
inline I add(I a, I b) { return _mm256_add_epi32(a, b); }
inline I sub(I a, I b) { return _mm256_sub_epi32(a, b); }
inline I mul(I a, I b) { return _mm256_mullo_epi32(a, b); }
inline I imax(I a, I b) { return _mm256_max_epi32(a, b); }
inline I imin(I a, I b) { return _mm256_min_epi32(a, b); }
inline I shiftRight17(I a) { return _mm256_srli_epi32(a, 17); }
// floor(n / q) for 0 <= n < 2^24 and 1 <= q < 2^15 with n / q < 2^17 (every
// division here): n and q are exact floats, and the rounded quotient lies
// within n / (q 2^24) < 1 / q of n / q, nearer than the next whole number
// (or exactly on it), so truncation gives the floor.
inline I divide(I n, I q) { return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(n), _mm256_cvtepi32_ps(q))); }
inline M greater(I a, I b) { return _mm256_cmpgt_epi32(a, b); }
inline M notGreater(I a, I b) { return _mm256_xor_si256(_mm256_cmpgt_epi32(a, b), _mm256_set1_epi32(-1)); }
inline M equal(I a, I b) { return _mm256_cmpeq_epi32(a, b); }
inline M both(M a, M b) { return _mm256_and_si256(a, b); }
inline M either(M a, M b) { return _mm256_or_si256(a, b); }
inline M notM(M a) { return _mm256_xor_si256(a, _mm256_set1_epi32(-1)); }
inline I select(M mask, I yes, I no) { return _mm256_blendv_epi8(no, yes, mask); }

#include "bitmap/hsv_adjust_kernel.h"

// Eight pixels: src and dst may be the same.
inline void adjustEight(const HsvAdjustment& a, const BitmapPixel* src, BitmapPixel* dst) {
  // The high byte of each channel, one pixel per 32-bit lane in order.
  const __m256i highBytes = _mm256_setr_epi8(1, 3, 5, 7, 9, 11, 13, 15, -1, -1, -1, -1, -1, -1, -1, -1, 1, 3, 5, 7, 9,
                                             11, 13, 15, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i lo = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)), highBytes);
  const __m256i hi = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4)), highBytes);
  const __m256i words = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(lo, hi), 0xD8);
  const __m256i byte = set1(255);
  I r = _mm256_i32gather_epi32(a.contrast, _mm256_and_si256(words, byte), 4);
  I g = _mm256_i32gather_epi32(a.contrast, _mm256_and_si256(_mm256_srli_epi32(words, 8), byte), 4);
  I b = _mm256_i32gather_epi32(a.contrast, _mm256_and_si256(_mm256_srli_epi32(words, 16), byte), 4);
  I h, s, v;
  toHsv(r, g, b, a.hueOffset, h, s, v);
  const I S = _mm256_i32gather_epi32(a.saturation, s, 4);
  fromHsv(h, imax(S, zero()), v, greater(zero(), S), r, g, b);
  // Back to 16-bit channels, each byte doubled (v x 257).
  const __m256i packed = _mm256_or_si256(_mm256_or_si256(r, _mm256_slli_epi32(g, 8)),
                                         _mm256_or_si256(_mm256_slli_epi32(b, 16), _mm256_slli_epi32(_mm256_srli_epi32(words, 24), 24)));
  const __m256i first = _mm256_unpacklo_epi8(packed, packed);   // pixels 0, 1 | 4, 5
  const __m256i second = _mm256_unpackhi_epi8(packed, packed);  // pixels 2, 3 | 6, 7
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_permute2x128_si256(first, second, 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4), _mm256_permute2x128_si256(first, second, 0x31));
}

void adjust(const HsvAdjustment& a, const BitmapPixel* src, BitmapPixel* dst, uint32_t count) {
  uint32_t i = 0;
  for (; i + 8 <= count; i += 8) adjustEight(a, src + i, dst + i);
  if (i == count) return;
  // The tail through a padded block.
  BitmapPixel block[8] = {};
  std::memcpy(block, src + i, (count - i) * sizeof(BitmapPixel));
  adjustEight(a, block, block);
  std::memcpy(dst + i, block, (count - i) * sizeof(BitmapPixel));
}

}  // namespace avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// ---- AVX-512: sixteen lanes, masks as mask registers -------------------------
// The channel bytes are gathered into planes with one byte permute, and the
// per-byte tables are looked up 64 bytes at a time with two-register permutes.

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vbmi"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vbmi")
#endif

namespace avx512 {

using I = __m512i;
using M = __mmask16;
inline I set1(int32_t v) { return _mm512_set1_epi32(v); }
inline I zero() { return _mm512_setzero_si512(); }
inline I add(I a, I b) { return _mm512_add_epi32(a, b); }
inline I sub(I a, I b) { return _mm512_sub_epi32(a, b); }
inline I mul(I a, I b) { return _mm512_mullo_epi32(a, b); }
inline I imax(I a, I b) { return _mm512_max_epi32(a, b); }
inline I imin(I a, I b) { return _mm512_min_epi32(a, b); }
inline I shiftRight17(I a) { return _mm512_srli_epi32(a, 17); }
// As in the AVX2 set.
inline I divide(I n, I q) { return _mm512_cvttps_epi32(_mm512_div_ps(_mm512_cvtepi32_ps(n), _mm512_cvtepi32_ps(q))); }
inline M greater(I a, I b) { return _mm512_cmpgt_epi32_mask(a, b); }
inline M notGreater(I a, I b) { return _mm512_cmple_epi32_mask(a, b); }
inline M equal(I a, I b) { return _mm512_cmpeq_epi32_mask(a, b); }
inline M both(M a, M b) { return M(a & b); }
inline M either(M a, M b) { return M(a | b); }
inline M notM(M a) { return M(~a); }
inline I select(M mask, I yes, I no) { return _mm512_mask_blend_epi32(mask, no, yes); }
inline M select(M mask, M yes, M no) { return M((mask & yes) | (~mask & no)); }

#include "bitmap/hsv_adjust_kernel.h"

// A 256-byte table as four registers; lookup returns table[index] per byte.
struct ByteTable {
  __m512i part[4];
  void load(const uint8_t* bytes) {
    for (int k = 0; k < 4; ++k) part[k] = _mm512_loadu_si512(bytes + 64 * k);
  }
  __m512i lookup(__m512i index) const {
    const __m512i low = _mm512_permutex2var_epi8(part[0], index, part[1]);
    const __m512i high = _mm512_permutex2var_epi8(part[2], index, part[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
  }
};

struct Tables {
  ByteTable contrast, saturation, failed;
  __m512i planes, pixelsLow, pixelsHigh;
};

void setUp(const HsvAdjustment& a, Tables& t) {
  alignas(64) uint8_t contrast[256], saturation[256], failed[256];
  for (int v = 0; v < 256; ++v) {
    contrast[v] = uint8_t(a.contrast[v]);
    saturation[v] = uint8_t(a.saturation[v] < 0 ? 0 : a.saturation[v]);
    failed[v] = a.saturation[v] < 0 ? 1 : 0;
  }
  t.contrast.load(contrast);
  t.saturation.load(saturation);
  t.failed.load(failed);
  // Source bytes to planes: red of pixels 0 ... 15, then green, blue, alpha.
  alignas(64) uint8_t planes[64], low[64], high[64];
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < 16; ++i) planes[16 * c + i] = uint8_t(8 * i + 2 * c + 1);
  // Planes back to pixels, each byte twice (v x 257).
  for (int k = 0; k < 64; ++k) {
    low[k] = uint8_t(16 * ((k % 8) / 2) + k / 8);
    high[k] = uint8_t(16 * ((k % 8) / 2) + 8 + k / 8);
  }
  t.planes = _mm512_load_si512(planes);
  t.pixelsLow = _mm512_load_si512(low);
  t.pixelsHigh = _mm512_load_si512(high);
}

template <int C>
inline I plane(__m512i planes) {
  return _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(planes, C));
}
inline I lookup32(const ByteTable& table, I index) {
  return _mm512_cvtepu8_epi32(_mm512_castsi512_si128(table.lookup(_mm512_castsi128_si512(_mm512_cvtepi32_epi8(index)))));
}

// Sixteen pixels: src and dst may be the same.
inline void adjustSixteen(const HsvAdjustment& a, const Tables& t, const BitmapPixel* src, BitmapPixel* dst) {
  const __m512i source = _mm512_permutex2var_epi8(_mm512_loadu_si512(src), t.planes, _mm512_loadu_si512(src + 8));
  // Alpha passes through the contrast table too; its plane is taken from
  // the source below.
  const __m512i made = t.contrast.lookup(source);
  I r = plane<0>(made), g = plane<1>(made), b = plane<2>(made);
  I h, s, v;
  toHsv(r, g, b, a.hueOffset, h, s, v);
  fromHsv(h, lookup32(t.saturation, s), v, _mm512_test_epi32_mask(lookup32(t.failed, s), set1(1)), r, g, b);
  __m512i planes = _mm512_inserti32x4(source, _mm512_cvtepi32_epi8(r), 0);
  planes = _mm512_inserti32x4(planes, _mm512_cvtepi32_epi8(g), 1);
  planes = _mm512_inserti32x4(planes, _mm512_cvtepi32_epi8(b), 2);
  _mm512_storeu_si512(dst, _mm512_permutexvar_epi8(t.pixelsLow, planes));
  _mm512_storeu_si512(dst + 8, _mm512_permutexvar_epi8(t.pixelsHigh, planes));
}

void adjust(const HsvAdjustment& a, const BitmapPixel* src, BitmapPixel* dst, uint32_t count) {
  Tables t;
  setUp(a, t);
  uint32_t i = 0;
  for (; i + 16 <= count; i += 16) adjustSixteen(a, t, src + i, dst + i);
  if (i == count) return;
  BitmapPixel block[16] = {};
  std::memcpy(block, src + i, (count - i) * sizeof(BitmapPixel));
  adjustSixteen(a, t, block, block);
  std::memcpy(dst + i, block, (count - i) * sizeof(BitmapPixel));
}

}  // namespace avx512

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#pragma GCC diagnostic pop

enum class HsvKernel { Portable, Avx2, Avx512 };

HsvKernel widestKernel() {
  static const HsvKernel widest = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi"))
      return HsvKernel::Avx512;
    return __builtin_cpu_supports("avx2") ? HsvKernel::Avx2 : HsvKernel::Portable;
  }();
  return widest;
}

HsvKernel currentKernel() {
  if (!bitmapSimdEnabled()) return HsvKernel::Portable;
  HsvKernel k = widestKernel();
  return k == HsvKernel::Avx512 && narrowBitmapKernels() ? HsvKernel::Avx2 : k;
}

#endif

}  // namespace

const char* hsvAdjustKernel() {
#if VALCOR_HSV_AVX2
  switch (currentKernel()) {
    case HsvKernel::Avx512:
      return "AVX-512";
    case HsvKernel::Avx2:
      return "AVX2";
    default:
      break;
  }
#endif
  return "portable";
}

void adjustPixels(const HsvAdjustment& a, const BitmapPixel* src, BitmapPixel* dst, uint32_t count) {
#if VALCOR_HSV_AVX2
  switch (currentKernel()) {
    case HsvKernel::Avx512:
      return avx512::adjust(a, src, dst, count);
    case HsvKernel::Avx2:
      return avx2::adjust(a, src, dst, count);
    default:
      break;
  }
#endif
  adjustPortable(a, src, dst, count);
}

}  // namespace valcor
