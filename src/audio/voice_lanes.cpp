#include "audio/voice_lanes.h"

#include <cmath>
#include <cstring>

#include "audio/instrument.h"
#include "runtime/runtime.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define VALCOR_LANES 1
#endif

namespace valcor::lanes {

namespace {

bool sameCurves(const Group& g, const WaveShape& s) {
  if (g.interior != s.pointCount - 2) return false;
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

void adoptCurves(Group& g, const WaveShape& s) {
  for (int32_t seg = 1; seg < s.pointCount; ++seg) {
    g.cubic[seg] = s.curveCubic[seg];
    g.quadratic[seg] = s.curveQuadratic[seg];
    g.linear[seg] = s.curveLinear[seg];
    g.startY[seg] = s.curveStartY[seg];
    g.startX[seg] = s.curveStartX[seg];
  }
  g.interior = s.pointCount - 2;
  for (int32_t q = 0; q < 4; ++q) g.interiorX[q] = q < g.interior ? s.points[q + 1].x : INFINITY;
}

}  // namespace

VoicePool::~VoicePool() {
  for (float* b : buffers) release(b);
}

void VoicePool::begin(int32_t count) {
  groups.clear();
  frames = count;
  if (count > bufferFrames) {
    for (float* b : buffers) release(b);
    buffers.clear();
    bufferFrames = count;
  }
}

int32_t VoicePool::place(const WaveShape* shape, float* left, float* right, bool hasInput, int32_t* lane) {
  int32_t g = -1;
  for (int32_t h = 0; h < groupCount() && g < 0; ++h) {
    const Group& c = groups[uint32_t(h)];
    if (c.voices < GroupVoices && (shape == nullptr || c.interior == 0 || sameCurves(c, *shape))) g = h;
  }
  if (g < 0) {
    g = groupCount();
    groups.resize(uint32_t(g + 1));
    std::memset(&groups[uint32_t(g)], 0, sizeof(Group));
    if (buffers.size() <= uint32_t(g)) {
      size_t bytes = sizeof(float) * size_t(bufferFrames) * Width;
      float* b = static_cast<float*>(allocate(bytes));
      if (b == nullptr) outOfMemory(bytes);
      buffers.append(b);
    }
  }
  Group& c = groups[uint32_t(g)];
  if (shape != nullptr && c.interior == 0) adoptCurves(c, *shape);
  *lane = 2 * c.voices++;
  c.voiceBlocks[*lane] = left;
  c.voiceBlocks[*lane + 1] = right;
  if (hasInput) {
    c.inputBlocks[*lane] = left;
    c.inputBlocks[*lane + 1] = right;
    c.hasInput = true;
  }
  return g;
}

#if VALCOR_LANES

bool available() {
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0;
  }();
  return yes;
}

#pragma GCC push_options
#pragma GCC target("avx512f")
#pragma GCC diagnostic push
// The compiler's own AVX-512 headers trip this warning in GCC 12.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace {

// One rank of one group in a pass; ranks of the same group follow each other
// and share one running sum per frame.
struct PassItem {
  const Group* group;
  RankLanes* rank;
  float* block;
  bool first, last;  // of its group in the pass: loads, and stores, the sum
};

// R ranks over the block, their phases, gains and segments in registers.
// Per frame and lane, the segment is the first whose end lies at or past the
// phase (interior points past a group's own are +infinity), never before the
// one the lane is in (the shape may have moved since the segment was found);
// the curve of that segment is added to the lanes that play the rank, rank
// after rank.
template <int Interior, int R>
void rankPass(const PassItem* items, int32_t count) {
  const __m512 one = _mm512_set1_ps(1.0f);
  const __m512i oneI = _mm512_set1_epi32(1);
  __m512 phase[R], gain[R];
  __m512i segment[R];
  __mmask16 active[R];
  bool far = false;
  for (int r = 0; r < R; ++r) {
    phase[r] = _mm512_loadu_ps(items[r].rank->phase);
    gain[r] = _mm512_loadu_ps(items[r].rank->gain);
    segment[r] = _mm512_loadu_si512(items[r].rank->segment);
    active[r] = __mmask16(items[r].rank->active);
    far |= items[r].group->farIncrements;
  }
  for (int32_t i = 0; i < count; ++i) {
    __m512 sum = _mm512_setzero_ps();
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r) {
      const Group& g = *items[r].group;
      const RankLanes& l = *items[r].rank;
      float* frame = items[r].block + size_t(i) * Width;
      if (items[r].first) sum = _mm512_loadu_ps(frame);
      __m512i reached = oneI;
#pragma GCC unroll 4
      for (int j = 0; j < Interior; ++j)
        reached = _mm512_mask_add_epi32(
            reached, _mm512_cmp_ps_mask(_mm512_set1_ps(g.interiorX[j]), phase[r], _CMP_LT_OQ), reached, oneI);
      __m512i seg = _mm512_max_epi32(segment[r], reached);
      __m512 d = _mm512_sub_ps(phase[r], _mm512_permutexvar_ps(seg, _mm512_loadu_ps(g.startX)));
      __m512 w = _mm512_add_ps(_mm512_mul_ps(_mm512_permutexvar_ps(seg, _mm512_loadu_ps(g.cubic)), d),
                               _mm512_permutexvar_ps(seg, _mm512_loadu_ps(g.quadratic)));
      w = _mm512_add_ps(_mm512_mul_ps(w, d), _mm512_permutexvar_ps(seg, _mm512_loadu_ps(g.linear)));
      w = _mm512_add_ps(_mm512_mul_ps(w, d), _mm512_permutexvar_ps(seg, _mm512_loadu_ps(g.startY)));
      // min returns its second operand for NaN, as the one-voice comparison does.
      __m512 value = _mm512_min_ps(
          _mm512_mul_ps(_mm512_add_ps(w, _mm512_loadu_ps(g.offset)), _mm512_loadu_ps(g.drive)), one);
      sum = _mm512_mask_add_ps(sum, active[r], sum, _mm512_mul_ps(value, gain[r]));
      if (items[r].last) _mm512_storeu_ps(frame, sum);
      gain[r] = _mm512_add_ps(gain[r], _mm512_loadu_ps(l.step));
      __m512 next = _mm512_add_ps(phase[r], _mm512_loadu_ps(l.increment));
      __mmask16 wrap = _mm512_cmp_ps_mask(next, one, _CMP_GT_OQ);
      next = _mm512_mask_sub_ps(next, wrap, next, one);
      segment[r] = _mm512_mask_mov_epi32(seg, wrap, oneI);
      if (far) {
        __mmask16 beyond = _mm512_mask_cmp_ps_mask(wrap, next, one, _CMP_GT_OQ);
        if (beyond != 0) {
          // Increments of a cycle or more: the whole cycles go.
          float p[Width];
          _mm512_storeu_ps(p, next);
          for (int lane = 0; lane < Width; ++lane)
            if (beyond & (1u << lane)) p[lane] -= std::floor(p[lane]);
          next = _mm512_loadu_ps(p);
        }
      }
      phase[r] = next;
    }
  }
  for (int r = 0; r < R; ++r) {
    _mm512_storeu_ps(items[r].rank->phase, phase[r]);
    _mm512_storeu_ps(items[r].rank->gain, gain[r]);
    _mm512_storeu_si512(items[r].rank->segment, segment[r]);
  }
}

template <int Interior>
void runPass(const PassItem* items, int32_t n, int32_t count) {
  switch (n) {
    case 4:
      rankPass<Interior, 4>(items, count);
      break;
    case 3:
      rankPass<Interior, 3>(items, count);
      break;
    case 2:
      rankPass<Interior, 2>(items, count);
      break;
    default:
      rankPass<Interior, 1>(items, count);
      break;
  }
}

inline __m512 bounded(__m512 v) {
  return _mm512_max_ps(_mm512_min_ps(v, _mm512_set1_ps(LadderStateBound)), _mm512_set1_ps(-LadderStateBound));
}

// The four-pole low-pass of the lanes in the mask; its history holds the
// bounded values, and the output is made from the bounded last stage.
inline __m512 ladderFrame(Group& g, __m512 x) {
  const __m512 k = _mm512_loadu_ps(g.k), p = _mm512_loadu_ps(g.p), r = _mm512_loadu_ps(g.r);
  const __m512 u = _mm512_loadu_ps(g.ladder[0]), s1 = _mm512_loadu_ps(g.ladder[1]);
  const __m512 s2 = _mm512_loadu_ps(g.ladder[2]), s3 = _mm512_loadu_ps(g.ladder[3]);
  const __m512 s4 = _mm512_loadu_ps(g.ladder[4]);
  __m512 in = _mm512_sub_ps(x, _mm512_mul_ps(r, s4));
  __m512 n1 = _mm512_sub_ps(_mm512_add_ps(_mm512_mul_ps(p, in), _mm512_mul_ps(p, u)), _mm512_mul_ps(k, s1));
  __m512 n2 = _mm512_sub_ps(_mm512_add_ps(_mm512_mul_ps(p, n1), _mm512_mul_ps(p, s1)), _mm512_mul_ps(k, s2));
  __m512 n3 = _mm512_sub_ps(_mm512_add_ps(_mm512_mul_ps(p, n2), _mm512_mul_ps(p, s2)), _mm512_mul_ps(k, s3));
  __m512 n4 = bounded(
      _mm512_sub_ps(_mm512_add_ps(_mm512_mul_ps(p, n3), _mm512_mul_ps(p, s3)), _mm512_mul_ps(k, s4)));
  _mm512_storeu_ps(g.ladder[0], bounded(in));
  _mm512_storeu_ps(g.ladder[1], bounded(n1));
  _mm512_storeu_ps(g.ladder[2], bounded(n2));
  _mm512_storeu_ps(g.ladder[3], bounded(n3));
  _mm512_storeu_ps(g.ladder[4], n4);
  __m512 y = _mm512_sub_ps(n4, _mm512_div_ps(_mm512_mul_ps(_mm512_mul_ps(n4, n4), n4), _mm512_set1_ps(6.0f)));
  return _mm512_mask_mov_ps(x, __mmask16(g.ladderLanes), y);
}

inline __m512 biquadFrame(Group& g, __m512 x) {
  const __m512 xa = _mm512_loadu_ps(g.biquad[0]), xb = _mm512_loadu_ps(g.biquad[1]);
  const __m512 ya = _mm512_loadu_ps(g.biquad[2]), yb = _mm512_loadu_ps(g.biquad[3]);
  __m512 y = _mm512_add_ps(_mm512_mul_ps(_mm512_loadu_ps(g.b0), x), _mm512_mul_ps(_mm512_loadu_ps(g.b1), xa));
  y = _mm512_add_ps(y, _mm512_mul_ps(_mm512_loadu_ps(g.b2), xb));
  y = _mm512_sub_ps(y, _mm512_mul_ps(_mm512_loadu_ps(g.a1), ya));
  y = _mm512_sub_ps(y, _mm512_mul_ps(_mm512_loadu_ps(g.a2), yb));
  _mm512_storeu_ps(g.biquad[0], x);
  _mm512_storeu_ps(g.biquad[1], xa);
  _mm512_storeu_ps(g.biquad[2], y);
  _mm512_storeu_ps(g.biquad[3], ya);
  return _mm512_mask_mov_ps(x, __mmask16(g.biquadLanes), y);
}

inline void filterFrame(Group& g, float* frame) {
  __m512 sum = _mm512_loadu_ps(frame);
  // A sample that is not finite never reaches the filters.
  const __m512i exponent = _mm512_set1_epi32(0x7F800000);
  __mmask16 bad = _mm512_cmpeq_epi32_mask(_mm512_and_si512(_mm512_castps_si512(sum), exponent), exponent);
  if (bad != 0) {
    g.nonFinite |= bad;
    sum = _mm512_mask_mov_ps(sum, bad, _mm512_setzero_ps());
  }
  if (g.ladderLanes != 0) sum = ladderFrame(g, sum);
  if (g.biquadLanes != 0) sum = biquadFrame(g, sum);
  _mm512_storeu_ps(frame, sum);
}

// Groups take turns frame by frame, so that the filter recursions of
// several groups overlap.
void filterBatch(Group* groups, float* const* blocks, int32_t n, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    for (int32_t j = 0; j < n; ++j) filterFrame(groups[j], blocks[j] + size_t(i) * Width);
}

// 16 x 16 floats: rows become columns.
inline void transpose16(__m512 (&r)[16]) {
  __m512 t[16];
  for (int i = 0; i < 16; i += 2) {
    t[i] = _mm512_unpacklo_ps(r[i], r[i + 1]);
    t[i + 1] = _mm512_unpackhi_ps(r[i], r[i + 1]);
  }
  for (int i = 0; i < 16; i += 4) {
    for (int j = 0; j < 2; ++j) {
      __m512d a = _mm512_castps_pd(t[i + j]), b = _mm512_castps_pd(t[i + j + 2]);
      r[i + 2 * j] = _mm512_castpd_ps(_mm512_unpacklo_pd(a, b));
      r[i + 2 * j + 1] = _mm512_castpd_ps(_mm512_unpackhi_pd(a, b));
    }
  }
  // Rows now hold, per 128-bit quarter, four lanes of four frames.
  for (int i = 0; i < 16; i += 8) {
    for (int j = 0; j < 4; ++j) {
      t[i + j] = _mm512_shuffle_f32x4(r[i + j], r[i + j + 4], 0x88);
      t[i + j + 4] = _mm512_shuffle_f32x4(r[i + j], r[i + j + 4], 0xDD);
    }
  }
  for (int j = 0; j < 8; ++j) {
    r[j] = _mm512_shuffle_f32x4(t[j], t[j + 8], 0x88);
    r[j + 8] = _mm512_shuffle_f32x4(t[j], t[j + 8], 0xDD);
  }
}


// The voices' own blocks into the group's lanes (lanes without one stay 0).
void copyIn(float* block, float* const* voiceBlocks, int32_t count) {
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

}  // namespace

void VoicePool::run() {
  // Every rank of every group, four to a pass, so that the phase recursions
  // of four ranks overlap even where each group plays one.
  PassItem items[4];
  int32_t n = 0, interior = 1;
  auto flush = [&] {
    if (n == 0) return;
    items[n - 1].last = true;
    switch (interior) {
      case 1:
        runPass<1>(items, n, frames);
        break;
      case 2:
        runPass<2>(items, n, frames);
        break;
      case 3:
        runPass<3>(items, n, frames);
        break;
      default:
        runPass<4>(items, n, frames);
        break;
    }
    n = 0;
    interior = 1;
  };
  for (int32_t g = 0; g < groupCount(); ++g) {
    Group& group = groups[uint32_t(g)];
    float* block = buffers[uint32_t(g)];
    if (group.hasInput)
      copyIn(block, group.inputBlocks, frames);
    else
      std::memset(block, 0, sizeof(float) * size_t(frames) * Width);
    for (int32_t r = 0; r < group.rankCount; ++r) {
      if (n == 4) flush();
      if (n > 0 && items[n - 1].group != &group) items[n - 1].last = true;
      items[n] = PassItem{&group, &group.ranks[r], block, n == 0 || items[n - 1].group != &group, false};
      if (group.interior > interior) interior = group.interior;
      ++n;
    }
  }
  flush();
  constexpr int32_t Batch = 4;
  for (int32_t g = 0; g < groupCount(); g += Batch) {
    int32_t n = groupCount() - g < Batch ? groupCount() - g : Batch;
    filterBatch(&groups[uint32_t(g)], buffers.data + g, n, frames);
  }
  for (int32_t g = 0; g < groupCount(); ++g) copyOut(buffers[uint32_t(g)], groups[uint32_t(g)].voiceBlocks, frames);
}

#pragma GCC diagnostic pop
#pragma GCC pop_options

#else

bool available() { return false; }
void VoicePool::run() {}

#endif

}  // namespace valcor::lanes
