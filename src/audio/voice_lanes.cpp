/*
 * Packs stereo voices into groups of sixteen lanes and computes each group with vector
 * instructions. A block starts with begin, which empties the pool; place then assigns each voice a
 * pair of lanes in a group that plays the same curves, and run hands the groups with their
 * interleaved buffers to one of two kernel sets. Both sets come from the same kernel header,
 * included once per namespace on top of wrappers that share their names but use different
 * registers. The transposes in copyIn and copyOut convert between one array per channel and one
 * row of sixteen lanes per frame.
 */
#include "audio/voice_lanes.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "audio/instrument.h"
#include "runtime/runtime.h"

#if defined(__x86_64__)
#include <immintrin.h>
// Elsewhere the macro stays undefined, which #if reads as 0, so the stubs at the end of the file
// are built instead.
#define VALCOR_LANES 1
#endif

namespace valcor::lanes {

namespace {

// Compares exactly, without a tolerance: voices that share a group read one set of tables, so the
// smallest difference would change a voice's samples.
bool sameCurves(const Group& g, const WaveShape& s) {
  if (g.interior != s.pointCount - 2) return false;
  // Entry 0 is not used: a shape of 4 points has 2 interior points and the segments 1, 2 and 3.
  for (int32_t seg = 1; seg < s.pointCount; ++seg) {
    if (g.cubic[seg] != s.curveCubic[seg] || g.quadratic[seg] != s.curveQuadratic[seg] ||
        g.linear[seg] != s.curveLinear[seg] || g.startY[seg] != s.curveStartY[seg] ||
        g.startX[seg] != s.curveStartX[seg])
      return false;
  }
  for (int32_t q = 0; q < g.interior; ++q)
    if (g.interiorX[q] != s.points[q + 1].x) return false;
  return true;
}

// Must leave interior at 1 or more, because 0 is how place recognises a group that has no curves
// yet.
void adoptCurves(Group& g, const WaveShape& s) {
  for (int32_t seg = 1; seg < s.pointCount; ++seg) {
    g.cubic[seg] = s.curveCubic[seg];
    g.quadratic[seg] = s.curveQuadratic[seg];
    g.linear[seg] = s.curveLinear[seg];
    g.startY[seg] = s.curveStartY[seg];
    g.startX[seg] = s.curveStartX[seg];
  }
  g.interior = s.pointCount - 2;
  // Unused places hold infinity, which no finite position reaches. With 3 points, interiorX
  // becomes the x of point 1 followed by three infinities.
  for (int32_t q = 0; q < 4; ++q) g.interiorX[q] = q < g.interior ? s.points[q + 1].x : INFINITY;
}

}  // namespace

// The pool owns the interleaved buffers only; the voices' own blocks that the groups point to
// belong to the caller.
VoicePool::~VoicePool() {
  for (float* b : buffers) release(b);
}

void VoicePool::begin(int32_t count) {
  groups.clear();
  frames = count;
  // Buffers only ever grow: after 512 frames, a block of 256 reuses them, while one of 1024
  // releases them all and place allocates larger ones as groups appear.
  if (count > bufferFrames) {
    for (float* b : buffers) release(b);
    buffers.clear();
    bufferFrames = count;
  }
}

// Takes the first group that fits, so voices with equal curves fill up a group before another is
// opened.
int32_t VoicePool::place(const WaveShape* shape, float* left, float* right, bool hasInput, int32_t* lane) {
  int32_t g = -1;
  for (int32_t h = 0; h < groupCount() && g < 0; ++h) {
    const Group& c = groups[uint32_t(h)];
    // A group with interior 0 holds only voices without oscillators so far, so it can still take
    // on any curves. A voice without a shape fits wherever a lane pair is free.
    if (c.voices < GroupVoices && (shape == nullptr || c.interior == 0 || sameCurves(c, *shape))) g = h;
  }
  if (g < 0) {
    g = groupCount();
    groups.resize(uint32_t(g + 1));
    // Zeroing sets up what the code below relies on: no voices, interior 0 for no curves, and null
    // block pointers for lanes nobody uses. Group therefore has to stay a plain struct without
    // constructors of its own.
    std::memset(&groups[uint32_t(g)], 0, sizeof(Group));
    // Buffers outlive the groups of a block, so one is allocated only when this block needs more
    // groups than earlier ones did.
    if (buffers.size() <= uint32_t(g)) {
      // Sized by bufferFrames, not by this block's frames, since a later block may be longer
      // without begin replacing the buffers. For 512 frames this is 4 * 512 * 16 = 32768 bytes.
      size_t bytes = sizeof(float) * size_t(bufferFrames) * Width;
      float* b = static_cast<float*>(allocate(bytes));
      if (b == nullptr) outOfMemory(bytes);
      buffers.append(b);
    }
  }
  Group& c = groups[uint32_t(g)];
  if (shape != nullptr && c.interior == 0) adoptCurves(c, *shape);
  *lane = 2 * c.voices++;
  // A voice's channels sit in neighbouring lanes: the third voice gets lanes 4 and 5, the eighth
  // 14 and 15.
  c.voiceBlocks[*lane] = left;
  c.voiceBlocks[*lane + 1] = right;
  // Input and output share the same memory here. Without input, the pointers stay null from the
  // zeroing above, which stands for silence.
  if (hasInput) {
    c.inputBlocks[*lane] = left;
    c.inputBlocks[*lane + 1] = right;
    c.hasInput = true;
  }
  return g;
}

#if VALCOR_LANES

namespace {

enum class Kernels { None, Avx2, Avx512 };

// Matters only where AVX-512 was found; it never turns on a kernel set the processor lacks.
std::atomic<bool> narrow{false};

// Detection runs once, on the first call, while the narrow switch is read on each call, so a
// change applies from the next run. Processors with AVX-512F also have AVX2, so the narrowed
// choice needs no test of its own.
Kernels kernels() {
  static const Kernels k = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return Kernels::Avx512;
    if (__builtin_cpu_supports("avx2")) return Kernels::Avx2;
    return Kernels::None;
  }();
  return k == Kernels::Avx512 && narrow.load(std::memory_order_relaxed) ? Kernels::Avx2 : k;
}

}  // namespace

// Not affected by preferNarrowKernels, which only swaps one kernel set for the other.
bool available() { return kernels() != Kernels::None; }
void preferNarrowKernels(bool yes) { narrow.store(yes); }
const char* kernelName() {
  switch (kernels()) {
    case Kernels::Avx512:
      return "AVX-512";
    case Kernels::Avx2:
      return "AVX2";
    default:
      return "one-voice";
  }
}

#pragma GCC diagnostic push
// The compiler's own AVX headers trip this warning in GCC 12.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"

// ---- AVX-512: one register per sixteen lanes ----------------------------------

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
#endif
namespace avx512 {
namespace {

using F = __m512;
using I = __m512i;
using M = __mmask16;

// The kernel header is compiled against these names here and again in avx2, so a wrapper added or
// changed in one namespace needs its equal in the other.
inline F load(const float* p) { return _mm512_loadu_ps(p); }
inline void store(float* p, F v) { _mm512_storeu_ps(p, v); }
inline I iload(const int32_t* p) { return _mm512_loadu_si512(p); }
inline void istore(int32_t* p, I v) { _mm512_storeu_si512(p, v); }
inline F set1(float v) { return _mm512_set1_ps(v); }
inline I iset1(int32_t v) { return _mm512_set1_epi32(v); }
inline F zero() { return _mm512_setzero_ps(); }
inline F add(F a, F b) { return _mm512_add_ps(a, b); }
inline F sub(F a, F b) { return _mm512_sub_ps(a, b); }
inline F mul(F a, F b) { return _mm512_mul_ps(a, b); }
inline F div(F a, F b) { return _mm512_div_ps(a, b); }
// As with max, the second operand comes out when either one is NaN, so swapping the arguments can
// change the result.
inline F min(F a, F b) { return _mm512_min_ps(a, b); }
inline F max(F a, F b) { return _mm512_max_ps(a, b); }
inline I imax(I a, I b) { return _mm512_max_epi32(a, b); }
// An ordered comparison: a lane with a NaN on either side comes out unset, here and in greater.
inline M less(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_LT_OQ); }
inline M greater(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_GT_OQ); }
inline M maskFromBits(uint32_t b) { return M(b); }
inline uint32_t bits(M m) { return uint32_t(m); }
inline I addOneWhere(I v, M m) { return _mm512_mask_add_epi32(v, m, v, _mm512_set1_epi32(1)); }
inline I iselect(M m, I t, I f) { return _mm512_mask_mov_epi32(f, m, t); }
inline F select(M m, F t, F f) { return _mm512_mask_mov_ps(f, m, t); }
// Unset lanes keep their sum bit for bit. Adding 0 to them instead would turn -0 into +0.
inline F addWhere(F sum, M m, F v) { return _mm512_mask_add_ps(sum, m, sum, v); }
inline F subWhere(F x, M m, F v) { return _mm512_mask_sub_ps(x, m, x, v); }
// Reads sixteen floats from table, whatever the indices are, and uses the low four bits of each
// index.
inline F permute(I index, const float* table) { return _mm512_permutexvar_ps(index, _mm512_loadu_ps(table)); }
// Infinity and NaN are the floats whose exponent bits are all ones, so one integer comparison
// finds both. 1.0f is 0x3F800000, which the mask leaves short of the full exponent.
inline M notFinite(F v) {
  const I exponent = _mm512_set1_epi32(0x7F800000);
  return _mm512_cmpeq_epi32_mask(_mm512_and_si512(_mm512_castps_si512(v), exponent), exponent);
}

// 16 x 16 floats: rows become columns.
inline void transpose16(__m512 (&r)[16]) {
  __m512 t[16];
  for (int i = 0; i < 16; i += 2) {
    // Interleaves neighbouring rows within each 128-bit quarter: t[0] starts with r0[0], r1[0],
    // r0[1], r1[1].
    t[i] = _mm512_unpacklo_ps(r[i], r[i + 1]);
    t[i + 1] = _mm512_unpackhi_ps(r[i], r[i + 1]);
  }
  for (int i = 0; i < 16; i += 4) {
    for (int j = 0; j < 2; ++j) {
      // Treating two floats as one double moves them as a pair without changing bits. Afterwards
      // r[0] starts with element 0 of rows 0 to 3, and r[1] with element 1 of them.
      __m512d a = _mm512_castps_pd(t[i + j]), b = _mm512_castps_pd(t[i + j + 2]);
      r[i + 2 * j] = _mm512_castpd_ps(_mm512_unpacklo_pd(a, b));
      r[i + 2 * j + 1] = _mm512_castpd_ps(_mm512_unpackhi_pd(a, b));
    }
  }
  // Rows now hold, per 128-bit quarter, four lanes of four frames.
  for (int i = 0; i < 16; i += 8) {
    for (int j = 0; j < 4; ++j) {
      // 0x88 takes quarters 0 and 2 of both sources, 0xDD quarters 1 and 3.
      t[i + j] = _mm512_shuffle_f32x4(r[i + j], r[i + j + 4], 0x88);
      t[i + j + 4] = _mm512_shuffle_f32x4(r[i + j], r[i + j + 4], 0xDD);
    }
  }
  for (int j = 0; j < 8; ++j) {
    // The second round of the same selection completes the columns: r[0] now has quarter 0 of the
    // former r[0], r[4], r[8] and r[12], which is element 0 of all sixteen rows.
    r[j] = _mm512_shuffle_f32x4(t[j], t[j + 8], 0x88);
    r[j + 8] = _mm512_shuffle_f32x4(t[j], t[j + 8], 0xDD);
  }
}


// The voices' own blocks into the group's lanes (lanes without one stay 0).
void copyIn(float* block, float* const* voiceBlocks, int32_t count) {
  // Before the transpose a row is sixteen frames of one lane, after it one frame of sixteen lanes.
  // For 100 frames, 96 go this way and the last 4 through the plain loop below.
  int32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    __m512 r[16];
    for (int lane = 0; lane < Width; ++lane)
      r[lane] = voiceBlocks[lane] != nullptr ? _mm512_loadu_ps(voiceBlocks[lane] + i) : _mm512_setzero_ps();
    transpose16(r);
    for (int k = 0; k < 16; ++k) _mm512_storeu_ps(block + size_t(i + k) * Width, r[k]);
  }
  for (; i < count; ++i)
    for (int lane = 0; lane < Width; ++lane)
      block[size_t(i) * Width + size_t(lane)] = voiceBlocks[lane] != nullptr ? voiceBlocks[lane][i] : 0.0f;
}

// Reverses copyIn with the same transpose, which is its own inverse. Lanes without a block are
// dropped, so three voices write lanes 0 to 5 only.
void copyOut(const float* block, float* const* voiceBlocks, int32_t count) {
  int32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    __m512 r[16];
    for (int k = 0; k < 16; ++k) r[k] = _mm512_loadu_ps(block + size_t(i + k) * Width);
    transpose16(r);
    for (int lane = 0; lane < Width; ++lane)
      if (voiceBlocks[lane] != nullptr) _mm512_storeu_ps(voiceBlocks[lane] + i, r[lane]);
  }
  for (; i < count; ++i)
    for (int lane = 0; lane < Width; ++lane)
      if (voiceBlocks[lane] != nullptr) voiceBlocks[lane][i] = block[size_t(i) * Width + size_t(lane)];
}


#include "audio/voice_lane_kernels.h"

}  // namespace
}  // namespace avx512
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// ---- AVX2: two registers per sixteen lanes -------------------------------------

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2 {
namespace {

// lo holds lanes 0 to 7 and hi lanes 8 to 15, in the order they have in memory.
struct F {
  __m256 lo, hi;
};
struct I {
  __m256i lo, hi;
};
using M = F;  // all ones in the lanes that are set

inline F load(const float* p) { return F{_mm256_loadu_ps(p), _mm256_loadu_ps(p + 8)}; }
inline void store(float* p, F v) {
  _mm256_storeu_ps(p, v.lo);
  _mm256_storeu_ps(p + 8, v.hi);
}
inline I iload(const int32_t* p) {
  return I{_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8))};
}
inline void istore(int32_t* p, I v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v.lo);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 8), v.hi);
}
inline F set1(float v) { return F{_mm256_set1_ps(v), _mm256_set1_ps(v)}; }
inline I iset1(int32_t v) { return I{_mm256_set1_epi32(v), _mm256_set1_epi32(v)}; }
inline F zero() { return F{_mm256_setzero_ps(), _mm256_setzero_ps()}; }
inline F add(F a, F b) { return F{_mm256_add_ps(a.lo, b.lo), _mm256_add_ps(a.hi, b.hi)}; }
inline F sub(F a, F b) { return F{_mm256_sub_ps(a.lo, b.lo), _mm256_sub_ps(a.hi, b.hi)}; }
inline F mul(F a, F b) { return F{_mm256_mul_ps(a.lo, b.lo), _mm256_mul_ps(a.hi, b.hi)}; }
inline F div(F a, F b) { return F{_mm256_div_ps(a.lo, b.lo), _mm256_div_ps(a.hi, b.hi)}; }
inline F min(F a, F b) { return F{_mm256_min_ps(a.lo, b.lo), _mm256_min_ps(a.hi, b.hi)}; }
inline F max(F a, F b) { return F{_mm256_max_ps(a.lo, b.lo), _mm256_max_ps(a.hi, b.hi)}; }
inline I imax(I a, I b) { return I{_mm256_max_epi32(a.lo, b.lo), _mm256_max_epi32(a.hi, b.hi)}; }
inline M less(F a, F b) { return F{_mm256_cmp_ps(a.lo, b.lo, _CMP_LT_OQ), _mm256_cmp_ps(a.hi, b.hi, _CMP_LT_OQ)}; }
inline M greater(F a, F b) {
  return F{_mm256_cmp_ps(a.lo, b.lo, _CMP_GT_OQ), _mm256_cmp_ps(a.hi, b.hi, _CMP_GT_OQ)};
}
inline M maskFromBits(uint32_t b) {
  // Each lane tests its own bit of the byte: for 0x0105 the low byte sets lanes 0 and 2 and the
  // high byte sets lane 8.
  const __m256i lane = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
  __m256i lo = _mm256_set1_epi32(int32_t(b & 0xFFu)), hi = _mm256_set1_epi32(int32_t((b >> 8) & 0xFFu));
  return F{_mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(lo, lane), lane)),
           _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(hi, lane), lane))};
}
// Collects the sign bit of each lane, which is enough because a mask lane is all ones or all
// zeros; this undoes maskFromBits.
inline uint32_t bits(M m) { return uint32_t(_mm256_movemask_ps(m.lo)) | uint32_t(_mm256_movemask_ps(m.hi)) << 8; }
// The mask is -1 where set: subtracting it adds one.
inline I addOneWhere(I v, M m) {
  return I{_mm256_sub_epi32(v.lo, _mm256_castps_si256(m.lo)), _mm256_sub_epi32(v.hi, _mm256_castps_si256(m.hi))};
}
inline I iselect(M m, I t, I f) {
  return I{_mm256_blendv_epi8(f.lo, t.lo, _mm256_castps_si256(m.lo)),
           _mm256_blendv_epi8(f.hi, t.hi, _mm256_castps_si256(m.hi))};
}
inline F select(M m, F t, F f) { return F{_mm256_blendv_ps(f.lo, t.lo, m.lo), _mm256_blendv_ps(f.hi, t.hi, m.hi)}; }
// The sum is computed in all lanes and then discarded where the mask is clear, which gives the
// same result as the masked add of AVX-512.
inline F addWhere(F sum, M m, F v) { return select(m, add(sum, v), sum); }
inline F subWhere(F x, M m, F v) { return select(m, sub(x, v), x); }
// Segments run from 1 to 5: the first eight table entries hold them all.
inline F permute(I index, const float* table) {
  // Only the low three bits of an index count here, against four with AVX-512: index 9 would read
  // entry 1.
  __m256 t = _mm256_loadu_ps(table);
  return F{_mm256_permutevar8x32_ps(t, index.lo), _mm256_permutevar8x32_ps(t, index.hi)};
}
inline M notFinite(F v) {
  const __m256i exponent = _mm256_set1_epi32(0x7F800000);
  auto test = [&](__m256 x) {
    return _mm256_castsi256_ps(
        _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_castps_si256(x), exponent), exponent));
  };
  return F{test(v.lo), test(v.hi)};
}

// 8 x 8 floats: rows become columns.
inline void transpose8(__m256 (&r)[8]) {
  __m256 t[8];
  for (int i = 0; i < 8; i += 2) {
    t[i] = _mm256_unpacklo_ps(r[i], r[i + 1]);
    t[i + 1] = _mm256_unpackhi_ps(r[i], r[i + 1]);
  }
  __m256 u[8];
  for (int i = 0; i < 8; i += 4) {
    for (int j = 0; j < 2; ++j) {
      // 0x44 joins the low pairs of both sources within each 128-bit half, 0xEE the high pairs.
      u[i + 2 * j] = _mm256_shuffle_ps(t[i + j], t[i + j + 2], 0x44);
      u[i + 2 * j + 1] = _mm256_shuffle_ps(t[i + j], t[i + j + 2], 0xEE);
    }
  }
  for (int j = 0; j < 4; ++j) {
    // 0x20 joins the low halves of the two registers and 0x31 the high halves, which completes
    // columns 0 to 3 and 4 to 7.
    r[j] = _mm256_permute2f128_ps(u[j], u[j + 4], 0x20);
    r[j + 4] = _mm256_permute2f128_ps(u[j], u[j + 4], 0x31);
  }
}

void copyIn(float* block, float* const* voiceBlocks, int32_t count) {
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    // Lanes 0 to 7 and 8 to 15 are transposed separately, each filling its half of the same eight
    // frame rows.
    for (int half = 0; half < 2; ++half) {
      __m256 r[8];
      for (int lane = 0; lane < 8; ++lane) {
        const float* in = voiceBlocks[8 * half + lane];
        r[lane] = in != nullptr ? _mm256_loadu_ps(in + i) : _mm256_setzero_ps();
      }
      transpose8(r);
      for (int k = 0; k < 8; ++k) _mm256_storeu_ps(block + size_t(i + k) * Width + 8 * half, r[k]);
    }
  }
  for (; i < count; ++i)
    for (int lane = 0; lane < Width; ++lane)
      block[size_t(i) * Width + size_t(lane)] = voiceBlocks[lane] != nullptr ? voiceBlocks[lane][i] : 0.0f;
}

void copyOut(const float* block, float* const* voiceBlocks, int32_t count) {
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    for (int half = 0; half < 2; ++half) {
      __m256 r[8];
      for (int k = 0; k < 8; ++k) r[k] = _mm256_loadu_ps(block + size_t(i + k) * Width + 8 * half);
      transpose8(r);
      for (int lane = 0; lane < 8; ++lane)
        if (voiceBlocks[8 * half + lane] != nullptr) _mm256_storeu_ps(voiceBlocks[8 * half + lane] + i, r[lane]);
    }
  }
  for (; i < count; ++i)
    for (int lane = 0; lane < Width; ++lane)
      if (voiceBlocks[lane] != nullptr) voiceBlocks[lane][i] = block[size_t(i) * Width + size_t(lane)];
}

#include "audio/voice_lane_kernels.h"

}  // namespace
}  // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#pragma GCC diagnostic pop

// Without a kernel set this does nothing and the voices' blocks keep what they held, so callers
// ask available() first.
void VoicePool::run() {
  if (kernels() == Kernels::Avx512)
    avx512::runGroups(groups.data, buffers.data, groupCount(), frames);
  else if (kernels() == Kernels::Avx2)
    avx2::runGroups(groups.data, buffers.data, groupCount(), frames);
}

#else

bool available() { return false; }
void preferNarrowKernels(bool) {}
const char* kernelName() { return "one-voice"; }
void VoicePool::run() {}

#endif

}  // namespace valcor::lanes
