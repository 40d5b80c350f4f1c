#include "bitmap/generators.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/scalar.h"
#include "bitmap/pixel_kernels.h"
#include "ops/catalogue_bitmap.h"

namespace valcor {

namespace {

// Columns whose noise lattice positions are tabulated at once.
constexpr uint32_t NoiseChunk = 256;
constexpr int MaxOctaves = 10;

// NaN counts as 0.
float clampUnit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// Rounds a fraction of a side to a pixel position inside 0 ... side.
uint32_t edgeOf(float fraction, uint32_t side) {
  float v = fraction * float(side);
  if (!(v > 0.0f)) return 0;
  if (v >= float(side)) return side;
  int32_t n = roundToInt(v);
  return n < 0 ? 0 : uint32_t(n) > side ? side : uint32_t(n);
}

}  // namespace

FlatBitmap::FlatBitmap() { addEntryParameters(*this, catalogue::FlatBitmap); }

void FlatBitmap::execute(GraphicsDevice* device) {
  (void)device;
  resizeToExponents(parameter(0)->asInt(), parameter(1)->asInt());
  fillPixels(bitmap.pixels, bitmap.pixelCount, pixel::fromColor(parameter(2)->asVector4()));
}

void ValueNoise::build(int32_t seed) {
  seedRandom(seed);
  for (int i = 0; i < 256; ++i) {
    perm[i] = uint8_t(random() % 255);
    value[i] = -1.0f + 2.0f * randomFloat();
  }
}

LatticeStep latticeStep(float u, uint32_t cells) {
  float x = u * float(cells);
  uint32_t i = uint32_t(x);
  float f = x - float(i);
  uint32_t m = cells - 1;
  return LatticeStep{i & m, (i + 1) & m, hermiteLow(f), hermiteHigh(f)};
}

float ValueNoise::noise(float u, float v, uint32_t cells) const {
  const LatticeStep x = latticeStep(u, cells), y = latticeStep(v, cells);
  auto mix = [](float a, float b, const LatticeStep& s) { return a * s.weightLo + b * s.weightHi; };
  return mix(mix(lattice(x.lo, y.lo), lattice(x.hi, y.lo), x), mix(lattice(x.lo, y.hi), lattice(x.hi, y.hi), x), y);
}

NoiseBitmap::NoiseBitmap() { addEntryParameters(*this, catalogue::NoiseBitmap); }

namespace {

// Lattice cells and Hermite weights of one octave along a row (per column)
// or a column (per row): the same operations as ValueNoise::noise, done once.
struct NoiseAxis {
  uint32_t lo[NoiseChunk];
  uint32_t hi[NoiseChunk];
  float weightLo[NoiseChunk];
  float weightHi[NoiseChunk];
  // Columns in one lattice cell share their four lattice values: the runs
  // of equal cells start at runStart[0 ... runs - 1] (x grows, so does the cell).
  uint32_t runs;
  uint32_t runStart[NoiseChunk + 1];

  void findRuns(uint32_t count) {
    runs = 0;
    for (uint32_t c = 0; c < count; ++c)
      if (c == 0 || lo[c] != lo[c - 1] || hi[c] != hi[c - 1]) runStart[runs++] = c;
    runStart[runs] = count;
  }
};

struct NoiseSum {
  const ValueNoise& table;
  int octaves;
  const float* divisor;
  const NoiseAxis* columns;
  const LatticeStep* rows;
  BitmapPixel from, to;

  void pixelsPortable(BitmapPixel* out, uint32_t c0, uint32_t c1) const {
    const float* value = table.value;
    for (uint32_t c = c0; c < c1; ++c) {
      float s = 0.0f;
      for (int k = 0; k < octaves; ++k) {
        const NoiseAxis& col = columns[k];
        const LatticeStep& row = rows[k];
        float top = value[(col.lo[c] + row.lo) & 255] * col.weightLo[c] + value[(col.hi[c] + row.lo) & 255] * col.weightHi[c];
        float bottom = value[(col.lo[c] + row.hi) & 255] * col.weightLo[c] + value[(col.hi[c] + row.hi) & 255] * col.weightHi[c];
        s += (top * row.weightLo + bottom * row.weightHi) / divisor[k];
      }
      out[c] = pixel::lerp(from, to, clampUnit((s + 1.0f) * 0.5f));
    }
  }

#if defined(__SSE2__)
  // Four columns at a time with the same single-precision operations in the
  // same order as pixelsPortable, lerp included.
  uint32_t pixelsSse2(BitmapPixel* out, uint32_t count) const {
    if (count % 4 != 0) return 0;
    const float* value = table.value;
    const __m128 zero = _mm_setzero_ps();
    // The lattice values of each column, spread run by run (a store may run
    // past its run; the next run overwrites it), then the sums four at a time.
    alignas(16) float lattice[4][NoiseChunk + 4];
    alignas(16) float sums[NoiseChunk];
    for (uint32_t c = 0; c < count; c += 4) _mm_store_ps(sums + c, zero);
    for (int k = 0; k < octaves; ++k) {
      const NoiseAxis& col = columns[k];
      const LatticeStep& row = rows[k];
      for (uint32_t r = 0; r < col.runs; ++r) {
        const uint32_t start = col.runStart[r], end = col.runStart[r + 1];
        const uint32_t lo = col.lo[start], hi = col.hi[start];
        const __m128 v[4] = {_mm_set1_ps(value[(lo + row.lo) & 255]), _mm_set1_ps(value[(hi + row.lo) & 255]),
                             _mm_set1_ps(value[(lo + row.hi) & 255]), _mm_set1_ps(value[(hi + row.hi) & 255])};
        for (uint32_t c = start; c < end; c += 4)
          for (int q = 0; q < 4; ++q) _mm_storeu_ps(lattice[q] + c, v[q]);
      }
      const __m128 rwl = _mm_set1_ps(row.weightLo), rwh = _mm_set1_ps(row.weightHi), div = _mm_set1_ps(divisor[k]);
      for (uint32_t c = 0; c < count; c += 4) {
        const __m128 wl = _mm_loadu_ps(col.weightLo + c), wh = _mm_loadu_ps(col.weightHi + c);
        __m128 top = _mm_add_ps(_mm_mul_ps(_mm_load_ps(lattice[0] + c), wl), _mm_mul_ps(_mm_load_ps(lattice[1] + c), wh));
        __m128 bottom = _mm_add_ps(_mm_mul_ps(_mm_load_ps(lattice[2] + c), wl), _mm_mul_ps(_mm_load_ps(lattice[3] + c), wh));
        __m128 n = _mm_add_ps(_mm_mul_ps(top, rwl), _mm_mul_ps(bottom, rwh));
        _mm_store_ps(sums + c, _mm_add_ps(_mm_load_ps(sums + c), _mm_div_ps(n, div)));
      }
    }
    uint32_t c = 0;
    for (; c + 4 <= count; c += 4) {
      const __m128 s = _mm_load_ps(sums + c);
      // clampUnit: a NaN becomes 0 (max returns its second operand then).
      __m128 t = _mm_mul_ps(_mm_add_ps(s, _mm_set1_ps(1.0f)), _mm_set1_ps(0.5f));
      t = _mm_min_ps(_mm_max_ps(t, zero), _mm_set1_ps(1.0f));
      __m128i channels[4];
      for (int k = 0; k < 4; ++k) {
        const int32_t a = pixel::channel(from, k), b = pixel::channel(to, k);
        __m128 v = _mm_add_ps(_mm_set1_ps(float(a)), _mm_mul_ps(_mm_set1_ps(float(b - a)), t));
        channels[k] = _mm_sub_epi32(_mm_cvtps_epi32(v), _mm_set1_epi32(32768));
      }
      const __m128i flip = _mm_set1_epi16(-32768);
      __m128i rg = _mm_xor_si128(_mm_packs_epi32(channels[0], channels[1]), flip);
      __m128i ba = _mm_xor_si128(_mm_packs_epi32(channels[2], channels[3]), flip);
      __m128i rbLow = _mm_unpacklo_epi16(rg, ba), gaHigh = _mm_unpackhi_epi16(rg, ba);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c), _mm_unpacklo_epi16(rbLow, gaHigh));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c + 2), _mm_unpackhi_epi16(rbLow, gaHigh));
    }
    return c;
  }
#endif
};

}  // namespace

void NoiseBitmap::execute(GraphicsDevice* device) {
  (void)device;
  resizeToExponents(parameter(0)->asInt(), parameter(1)->asInt());
  table.build(parameter(8)->asInt());
  if (bitmap.empty()) return;
  // Octaves multiply the work and index the per-octave tables: 0 (no
  // octave, a flat middle colour) up to MaxOctaves. The lattice of the last
  // octave, 2^(b + octaves - 1) cells, must fit 32 bits. Falloff and divisor
  // are used as stored; a zero or infinite quotient clamps t like any other.
  const int octaves = clampedInt(parameter(2), 0, 0, MaxOctaves);
  const int32_t base = clampedInt(parameter(3), 0, 0, 32 - (octaves > 0 ? octaves : 1));
  const float falloff = parameter(4)->asFloat();
  const float amplitude = parameter(5)->asFloat();
  const uint32_t width = bitmap.width, height = bitmap.height;

  uint32_t cells[MaxOctaves];
  float divisor[MaxOctaves];
  divisor[0] = amplitude + 0.000001f;
  for (int k = 0; k < octaves; ++k) {
    cells[k] = uint32_t(1) << (base + k);
    if (k > 0) divisor[k] = divisor[k - 1] * falloff;
  }

  // Along a row only x changes and along a column only y, so each octave's
  // lattice cells and weights are tabulated per column and per row.
  NoiseAxis columns[MaxOctaves];
  LatticeStep rows[MaxOctaves];
  const NoiseSum sum{table,
                     octaves,
                     divisor,
                     columns,
                     rows,
                     pixel::fromColor(parameter(6)->asVector4()),
                     pixel::fromColor(parameter(7)->asVector4())};
  const float du = 1.0f / float(width);
  const float dv = 1.0f / float(height);
  float uStart = 0.0f;
  for (uint32_t x0 = 0; x0 < width; x0 += NoiseChunk) {
    uint32_t n = width - x0 < NoiseChunk ? width - x0 : NoiseChunk;
    float u = uStart;
    for (uint32_t c = 0; c < n; ++c, u += du) {
      for (int k = 0; k < octaves; ++k) {
        const LatticeStep step = latticeStep(u, cells[k]);
        columns[k].lo[c] = step.lo;
        columns[k].hi[c] = step.hi;
        columns[k].weightLo[c] = step.weightLo;
        columns[k].weightHi[c] = step.weightHi;
      }
    }
    for (int k = 0; k < octaves; ++k) columns[k].findRuns(n);
    uStart = u;
    float v = 0.0f;
    for (uint32_t y = 0; y < height; ++y, v += dv) {
      for (int k = 0; k < octaves; ++k) {
        const LatticeStep step = latticeStep(v, cells[k]);
        rows[k] = LatticeStep{table.perm[step.lo & 255], table.perm[step.hi & 255], step.weightLo, step.weightHi};
      }
      BitmapPixel* out = &bitmap.at(x0, y);
      uint32_t done = 0;
#if defined(__SSE2__)
      if (bitmapSimdEnabled()) done = sum.pixelsSse2(out, n);
#endif
      sum.pixelsPortable(out, done, n);
    }
  }
}

RectBitmap::RectBitmap() { addEntryParameters(*this, catalogue::RectBitmap); }

void RectBitmap::execute(GraphicsDevice* device) {
  (void)device;
  copyFirstInput();
  if (bitmap.empty()) return;
  Vector4 r = parameter(0)->asVector4();
  uint32_t x0 = edgeOf(r.x, bitmap.width), y0 = edgeOf(r.y, bitmap.height);
  uint32_t x1 = edgeOf(r.z, bitmap.width), y1 = edgeOf(r.w, bitmap.height);
  if (x1 < x0) std::swap(x0, x1);
  if (y1 < y0) std::swap(y0, y1);
  BitmapPixel color = pixel::fromColor(parameter(1)->asVector4());
  for (uint32_t y = y0; y < y1; ++y) fillPixels(&bitmap.at(x0, y), x1 - x0, color);
}

DotsBitmap::DotsBitmap() { addEntryParameters(*this, catalogue::DotsBitmap); }

void DotsBitmap::execute(GraphicsDevice* device) {
  (void)device;
  copyFirstInput();
  if (bitmap.empty()) return;
  seedRandom(parameter(3)->asInt());
  // The density multiplies the work: at most 65535 (16 dots per pixel).
  // Every density below 0 draws no dots, as -1 does.
  int32_t density = clampedInt(parameter(2), 0, -1, 65535);
  int32_t n = roundToInt(float(density + 1) * (float(bitmap.height * bitmap.width) * 0.000244140625f));
  BitmapPixel first = pixel::fromColor(parameter(0)->asVector4());
  BitmapPixel second = pixel::fromColor(parameter(1)->asVector4());
  for (int32_t i = 0; i < n; ++i) {
    uint32_t x = random() % bitmap.width;
    uint32_t y = random() % bitmap.height;
    float t = randomFloat();
    bitmap.at(x, y) = pixel::lerp(first, second, t);
  }
}

LineBitmap::LineBitmap() { addEntryParameters(*this, catalogue::LineBitmap); }

void LineBitmap::execute(GraphicsDevice* device) {
  (void)device;
  Bitmap in = inputImage(0);
  if (in.empty() || bitmap.empty() || in.pixelCount != bitmap.pixelCount) return;
  const float w = float(bitmap.width), h = float(bitmap.height);
  const float ax = parameter(0)->asFloat(0) * w, ay = parameter(0)->asFloat(1) * h;
  const float dx = parameter(1)->asFloat(0) * w - ax, dy = parameter(1)->asFloat(1) * h - ay;
  const float k = 1.0f / (dx * dx + dy * dy);
  // A fade of 0 is a hard edge: the quotient is infinite (or, on the edge
  // itself, NaN, which clampUnit takes as 0: the colour).
  const float core = parameter(2)->asFloat();
  const float fade = parameter(3)->asFloat();
  const BitmapPixel color = pixel::fromColor(parameter(4)->asVector4());
  for (uint32_t y = 0; y < bitmap.height; ++y) {
    for (uint32_t x = 0; x < bitmap.width; ++x) {
      const float px = float(x), py = float(y);
      const float t = ((px - ax) * dx + (py - ay) * dy) * k;
      const BitmapPixel& source = in.at(x, y);
      // Outside the segment (and for A = B, where t is not a number) the
      // input stays.
      if (!(t >= 0.0f && t <= 1.0f)) {
        bitmap.at(x, y) = source;
        continue;
      }
      const float ex = px - (ax + t * dx), ey = py - (ay + t * dy);
      // The correctly rounded single-precision root, as valcor::sqrt gives.
      const float dist = std::sqrt(ex * ex + ey * ey);
      const float r = clampUnit((dist - core) / fade);
      // r = 1 scales the input by exactly 1 and the colour to 0, r = 0 the
      // other way round: only the fade needs the arithmetic.
      bitmap.at(x, y) = r == 1.0f   ? source
                        : r == 0.0f ? color
                                    : pixel::addSat(pixel::scale(source, r), pixel::scale(color, 1.0f - r));
    }
  }
}

}  // namespace valcor
