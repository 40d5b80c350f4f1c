/*
 * Advances a velocity field and up to 16 dye densities on a padded grid, and paints one layer of
 * the result. resize lays out the field arrays and derives the strides and scale factors that the
 * other methods index and multiply with. step first updates the velocity, then carries each
 * density along the finished velocity. Scratch slots are swapped with live ones or reused for
 * pressure and divergence, so their contents only matter between neighbouring stages. setBoundary
 * refills the wall cells around the interior after a stage has written a field, because the next
 * stage reads them as neighbours.
 */
#include "mesh/fluid_solver.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/scalar.h"
#include "mesh/mesh.h"
#include "runtime/runtime.h"

#if defined(__SSE2__)
#include <emmintrin.h>
// Decides at build time whether the SSE loops exist; where they do, useSimd still chooses between
// them and the portable loops at run time.
#define VALCOR_FLUID_SSE 1
#else
#define VALCOR_FLUID_SSE 0
#endif

namespace valcor {

namespace {

// NaN goes to lo, so a position or value that is not a number lands on a
// valid cell instead of an arbitrary index.
inline float clampSafe(float v, float lo, float hi) {
  float r = v >= lo ? v : lo;
  return r > hi ? hi : r;
}

// Densities and colour sums: NaN counts as no dye.
inline float clampValue(float v, float lo, float hi) {
  if (v != v) return 0.0f;
  return v < lo ? lo : v > hi ? hi : v;
}

inline float component(const Vector3& v, uint32_t axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
inline float component(const Vector4& v, uint32_t axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

#if VALCOR_FLUID_SSE
// (prev[3], cur[0], cur[1], cur[2]): the left neighbours of a block.
inline __m128 shiftInFromLeft(__m128 prev, __m128 cur) {
  __m128 t = _mm_shuffle_ps(prev, cur, _MM_SHUFFLE(0, 0, 3, 3));  // prev3 prev3 cur0 cur0
  return _mm_shuffle_ps(t, cur, _MM_SHUFFLE(2, 1, 2, 0));         // prev3 cur0 cur1 cur2
}
// Densities clamped to [lo, hi] with NaN as 0, four at a time.
inline __m128 clampValue4(__m128 v, __m128 lo, __m128 hi) {
  __m128 r = _mm_min_ps(_mm_max_ps(v, lo), hi);
  // max has already turned a NaN lane into lo. The mask is zero in lanes where v is NaN, so those
  // lanes end as 0, matching clampValue.
  return _mm_and_ps(r, _mm_cmpord_ps(v, v));
}
#endif

}  // namespace

uint32_t roundFluidAxis(int32_t requested) {
  int32_t n = requested < 1 ? 1 : requested > int32_t(FluidMaxCellsPerAxis) ? int32_t(FluidMaxCellsPerAxis) : requested;
  // Rounds up to a multiple of four: 10 gives (9 & ~3) + 4 = 12, 12 stays 12 and 1 becomes 4. The
  // cap of 500 is itself a multiple of four, so rounding cannot pass it.
  return (uint32_t(n - 1) & ~3u) + 4u;
}

FluidSolver::FluidSolver() {
#if VALCOR_FLUID_SSE
  useSimd = true;
#else
  useSimd = false;
#endif
  // This makes a 4 x 4 x 1 grid, which stays in use if the larger one below cannot be allocated.
  resize(1, 1, 1);
  resize(10, 10, 10);
}

FluidSolver::~FluidSolver() { releaseFields(); }

void FluidSolver::releaseFields() {
  for (float*& f : fields) {
    releaseAligned(f);
    // A null fields[0] is what saveState, restoreState, step and renderSlice test to see that
    // there is no grid.
    f = nullptr;
  }
}

bool FluidSolver::resize(int32_t nx, int32_t ny, int32_t nz) {
  const uint32_t cx = roundFluidAxis(nx);
  const uint32_t cy = roundFluidAxis(ny);
  const uint32_t cz = uint32_t(nz < 1 ? 1 : nz > int32_t(FluidMaxCellsPerAxis) ? int32_t(FluidMaxCellsPerAxis) : nz);
  // Each axis gains a wall cell at both ends, x two more so that rows stay a multiple of four, and
  // the 3 is the offset in index(). A 12 x 12 x 10 grid needs 16 * 14 * 12 + 3 = 2691 elements.
  // The sum must be 64-bit: 500 cells on each axis would need about 18 GiB of fields, which wraps
  // in 32 bits.
  const uint64_t total = uint64_t(cx + 4) * (cy + 2) * (cz + 2) + 3;
  const uint64_t bytes = total * sizeof(float) * FluidFieldCount;
  float* fresh[FluidFieldCount] = {};
  bool ok = bytes <= FluidMaxFieldBytes;
  // The new arrays are all obtained before an old one is released, so a failure halfway frees only
  // the new ones and leaves the current grid intact.
  for (uint32_t i = 0; ok && i < FluidFieldCount; ++i) {
    fresh[i] = static_cast<float*>(allocateAligned(size_t(total) * sizeof(float), 16));
    ok = fresh[i] != nullptr;
  }
  if (!ok) {
    for (float* f : fresh) releaseAligned(f);
    // The element count of the last refused grid is remembered, so asking for it again on each
    // execute prints one warning. A successful resize sets it back to 0.
    if (refusedCells != total)
      std::fprintf(stderr,
                   "valcor: warning: fluid grid %u x %u x %u needs %llu MiB of fields (at most %llu); "
                   "the solver keeps its %u x %u x %u grid\n",
                   cx, cy, cz, (unsigned long long)(bytes >> 20), (unsigned long long)(FluidMaxFieldBytes >> 20),
                   cells[0], cells[1], cells[2]);
    refusedCells = total;
    return false;
  }
  refusedCells = 0;
  releaseFields();
  std::memcpy(fields, fresh, sizeof(fields));
  cells[0] = cx;
  cells[1] = cy;
  cells[2] = cz;
  stride[0] = 1;
  // For 12 x 12 x 10 the strides are 1, 16 and 224, so cell (1, 1, 1) is at 224 + 16 + 1 + 3 =
  // 244, a multiple of four as the aligned loads require.
  stride[1] = cx + 4;
  stride[2] = (cx + 4) * (cy + 2);
  cellCount = uint32_t(total);
  for (uint32_t a = 0; a < 3; ++a) {
    cellsF[a] = float(cells[a]);
    // Cell centres lie on whole numbers, so the box ends half a cell past the last centre. A
    // sample there reads cells n and n + 1, and n + 1 is the wall cell, still inside the array.
    upperBound[a] = cellsF[a] + 0.5f;
    h[a] = 1.0f / float(cells[a] + 2);
    // The minus sign lets relaxPressure add the divergence to the neighbour sum. With 12 cells h
    // is 1/14, divScale is -1/28 and gradScale is 7.
    divScale[a] = -0.5f * h[a];
    gradScale[a] = 0.5f / h[a];
  }
  upperBound[3] = 1.5f;
  indexWeights[0] = 1.0f;
  indexWeights[1] = float(stride[1]);
  indexWeights[2] = float(stride[2]);
  indexWeights[3] = 0.0f;
  // cellsPerUnit depends on the cell counts, so it is worked out again for the unchanged domain
  // size.
  setDomain(xyz(domainSize));
  return true;
}

FluidState FluidSolver::saveState() const {
  FluidState state;
  for (uint32_t a = 0; a < 3; ++a) state.cells[a] = cells[a];
  state.cellCount = cellCount;
  if (fields[0] == nullptr) return state;
  for (uint32_t i = 0; i < FluidFieldCount; ++i) {
    const float* f = fields[i];
    bool zero = true;
    // Negative zero counts as content here, because a field left out of the state comes back as
    // positive zeros and would no longer match bit for bit.
    for (uint32_t k = 0; k < cellCount && zero; ++k) zero = f[k] == 0.0f && !std::signbit(f[k]);
    if (zero) continue;
    state.storedFields |= uint64_t(1) << i;
    const uint32_t at = state.values.size();
    state.values.resize(at + cellCount);
    std::memcpy(state.values.begin() + at, f, size_t(cellCount) * sizeof(float));
  }
  return state;
}

bool FluidSolver::restoreState(const FluidState& state) {
  uint32_t stored = 0;
  for (uint32_t i = 0; i < FluidFieldCount; ++i)
    if (state.storedFields & (uint64_t(1) << i)) ++stored;
  // Checked before anything is touched, since the copy loop below trusts this size: 3 stored
  // fields of 2691 elements must come with 8073 values.
  if (uint64_t(stored) * state.cellCount != state.values.size()) return false;
  if (cells[0] != state.cells[0] || cells[1] != state.cells[1] || cells[2] != state.cells[2] ||
      fields[0] == nullptr) {
    // The saved counts are already rounded, so resize yields the same layout again; 12 stays 12.
    if (!resize(int32_t(state.cells[0]), int32_t(state.cells[1]), int32_t(state.cells[2]))) return false;
  }
  if (cellCount != state.cellCount || fields[0] == nullptr) return false;
  const float* from = state.values.begin();
  for (uint32_t i = 0; i < FluidFieldCount; ++i) {
    if (state.storedFields & (uint64_t(1) << i)) {
      std::memcpy(fields[i], from, size_t(cellCount) * sizeof(float));
      from += cellCount;
    } else {
      std::memset(fields[i], 0, size_t(cellCount) * sizeof(float));
    }
  }
  return true;
}

void FluidSolver::setDomain(const Vector3& size) {
  domainSize = Vector4{size.x, size.y, size.z, 0.0f};
  // With 12 cells over a length of 2, one unit spans 6 cells. A zero length makes toGrid's
  // coordinates infinite or NaN on a non-flat axis, and those count as outside.
  cellsPerUnit = Vector4{cellsF[0] / size.x, cellsF[1] / size.y, cellsF[2] / size.z, 0.0f};
}

Vector3 FluidSolver::toGrid(const Vector4& p, bool& outside) const {
  float g[3];
  outside = false;
  for (uint32_t a = 0; a < 3; ++a) {
    // World 0 maps to 0.5 and the far side to n + 0.5; with 12 cells over length 1, 0.5 maps to
    // 6.5. A flat axis is pinned to the centre of its one layer, so a point's position along it
    // cannot put the point outside.
    g[a] = isFlat(a) ? 1.0f : component(p, a) * component(cellsPerUnit, a) + 0.5f;
    if (!(g[a] >= 0.5f && g[a] <= upperBound[a])) outside = true;
  }
  return Vector3{g[0], g[1], g[2]};
}

Vector3 FluidSolver::clampGrid(const Vector3& g) const {
  return Vector3{clampSafe(g.x, 0.5f, upperBound[0]), clampSafe(g.y, 0.5f, upperBound[1]),
                 clampSafe(g.z, 0.5f, upperBound[2])};
}

float FluidSolver::sampleField(const float* f, const Vector3& position) const {
  const Vector3 g = clampGrid(position);
  const uint32_t ix = uint32_t(g.x), iy = uint32_t(g.y), iz = uint32_t(g.z);
  const float fx = g.x - float(ix), fy = g.y - float(iy), fz = g.z - float(iz);
  const float gx = 1.0f - fx, gy = 1.0f - fy, gz = 1.0f - fz;
  const uint32_t sy = stride[1], sz = stride[2];
  const float* c = f + index(ix, iy, iz);
  const float a00 = c[0] * gx + c[1] * fx;
  const float a10 = c[sy] * gx + c[sy + 1] * fx;
  const float a01 = c[sz] * gx + c[sz + 1] * fx;
  const float a11 = c[sz + sy] * gx + c[sz + sy + 1] * fx;
  const float b0 = a00 * gy + a10 * fy;
  const float b1 = a01 * gy + a11 * fy;
  return b0 * gz + b1 * fz;
}

// Blends the eight surrounding cells towards v by their trilinear weight instead of adding v, so
// repeated deposits approach v and do not pile up. A cell at 0.2 with weight 0.5 and v = 1 becomes
// 0.6. g is not clamped here: callers must pass coordinates that toGrid reported as inside.
void FluidSolver::depositField(float* f, const Vector3& g, float v) const {
  const uint32_t ix = uint32_t(g.x), iy = uint32_t(g.y), iz = uint32_t(g.z);
  const float fr[3] = {g.x - float(ix), g.y - float(iy), g.z - float(iz)};
  const uint32_t base = index(ix, iy, iz);
  for (uint32_t c = 0; c < 2; ++c)
    for (uint32_t b = 0; b < 2; ++b)
      for (uint32_t a = 0; a < 2; ++a) {
        const float w = (a ? fr[0] : 1.0f - fr[0]) * (b ? fr[1] : 1.0f - fr[1]) * (c ? fr[2] : 1.0f - fr[2]);
        float& cell = f[base + c * stride[2] + b * stride[1] + a];
        cell = cell * (1.0f - w) + v * w;
      }
}

void FluidSolver::setBoundary(int32_t b, float* f) const {
  const uint32_t nx = cells[0], ny = cells[1], nz = cells[2];
  const uint32_t sy = stride[1], sz = stride[2];
  float s[3];
  // Only the velocity component that points into a wall changes sign there. With 0.4 in cell 1 and
  // -0.4 in cell 0, interpolation gives zero at the wall between them.
  for (uint32_t a = 0; a < 3; ++a) s[a] = (b == int32_t(a) + 1 && reflectWalls) ? -1.0f : 1.0f;
  for (uint32_t z = 1; z <= nz; ++z)
    for (uint32_t y = 1; y <= ny; ++y) {
      float* row = f + index(0, y, z);
      row[0] = s[0] * row[1];
      row[nx + 1] = s[0] * row[nx];
    }
  auto copyRow = [nx](float* dst, const float* src, float factor) {
    for (uint32_t x = 0; x < nx; ++x) dst[x] = factor * src[x];
  };
  for (uint32_t z = 0; z <= nz + 1; ++z) {
    float* layer = f + index(1, 0, z);
    copyRow(layer, layer + sy, s[1]);
    copyRow(layer + (ny + 1) * sy, layer + ny * sy, s[1]);
  }
  // The z copies run last and include the y wall rows, so the edges where y and z walls meet take
  // values the y pass has just written.
  for (uint32_t y = 0; y <= ny + 1; ++y) {
    float* column = f + index(1, y, 0);
    copyRow(column, column + sz, s[2]);
    copyRow(column + (nz + 1) * sz, column + nz * sz, s[2]);
  }
  if (b < 1 || b > 3 || obstacleMesh == nullptr) return;
  const uint32_t axis = uint32_t(b - 1);
  if (isFlat(axis)) return;
  for (uint32_t i = 0; i < obstacleMesh->vertices.size(); ++i) {
    bool outside;
    const Vector3 g = toGrid(obstacleMesh->position(i), outside);
    if (outside) continue;
    Vector3 n = xyz(obstacleMesh->vertexNormal(i));
    if (isFlat(0)) n.x = 0.0f;
    if (isFlat(1)) n.y = 0.0f;
    if (isFlat(2)) n.z = 0.0f;
    // Flat axes are dropped before normalising so that the probe point below stays in the layer
    // and still lies one full cell away: (0.6, 0, 0.8) on a flat z becomes (1, 0, 0).
    normalize(n);
    const float c = sampleField(f, clampGrid(g + n));
    // The vertex's cells are pulled towards the value found one cell out, scaled by the normal's
    // part along this axis. Later vertices sample a field that already holds the earlier deposits.
    depositField(f, g, component(n, axis) * c);
  }
}

bool FluidSolver::descriptorOf(uint32_t k, Vector4& colour, Vector4& rates) const {
  if (k >= densityCount || k >= FluidMaxDensities) return false;
  const Mesh* source = densitySources[k];
  if (source == nullptr || source->vertices.empty()) return false;
  const uint32_t last = source->vertices.size() - 1;
  colour = source->position(last);
  rates = source->vertexNormal(last);
  return true;
}

void FluidSolver::addSources(int32_t b, float* f, float dt) const {
  if (b >= 1 && b <= 3) {
    const uint32_t axis = uint32_t(b - 1);
    if (isFlat(axis) || emitterMesh == nullptr) return;
    for (uint32_t i = 0; i < emitterMesh->vertices.size(); ++i) {
      bool outside;
      const Vector3 g = toGrid(emitterMesh->position(i), outside);
      // The target is the normal's component times the strength times dt, and the deposit pulls
      // the old velocity towards it.
      if (!outside) depositField(f, g, component(emitterMesh->vertexNormal(i), axis) * emitterStrength * dt);
    }
    return;
  }
  if (b < FluidBoundaryDensity0 || b >= FluidBoundaryDensity0 + int32_t(FluidMaxDensities)) return;
  const uint32_t k = uint32_t(b - FluidBoundaryDensity0);
  Vector4 colour, rates;
  if (!descriptorOf(k, colour, rates)) return;
  const float rate = rates.x;
  const Mesh& source = *densitySources[k];
  // Stops before the last vertex, which is the descriptor and not an emission point. A source with
  // a single vertex therefore emits nothing, but its field still fades.
  for (uint32_t i = 0; i + 1 < source.vertices.size(); ++i) {
    bool outside;
    const Vector3 g = toGrid(source.position(i), outside);
    // The target is the local density plus rate * dt: at 0.3, a rate of 2 over 0.1 aims for 0.5,
    // and a vertex on a cell centre reaches it in full.
    if (!outside) depositField(f, g, sampleField(f, g) + rate * dt);
  }
  // 1 - min(fade * dt, 1); a fade that is not a number clears the field.
  const float fade = rates.z * dt;
  fadeAndClamp(f, fade < 1.0f ? 1.0f - fade : 0.0f);
}

// From cell (0, 0, 0) at index 3 on: that corner is deposited into near the
// origin but no wall copy ever resets it, so it must fade and be held too.
void FluidSolver::fadeAndClamp(float* f, float factor) const {
  f[3] = clampValue(f[3] * factor, -1.0f, 1.0f);
  uint32_t i = 4;
#if VALCOR_FLUID_SSE
  if (useSimd) {
    const __m128 k = _mm_set1_ps(factor), lo = _mm_set1_ps(-1.0f), hi = _mm_set1_ps(1.0f);
    for (; i + 4 <= cellCount; i += 4) _mm_store_ps(f + i, clampValue4(_mm_mul_ps(_mm_load_ps(f + i), k), lo, hi));
  }
#endif
  // The element count is a multiple of four plus 3, so this also finishes the tail after the
  // blocks: with 2691 elements they end at 2687 and 2688 to 2690 are done here.
  for (; i < cellCount; ++i) f[i] = clampValue(f[i] * factor, -1.0f, 1.0f);
}

void FluidSolver::addScaled(float* f, const float* s, float dt) const {
  uint32_t i = 0;
#if VALCOR_FLUID_SSE
  if (useSimd) {
    const __m128 k = _mm_set1_ps(dt);
    for (; i + 4 <= cellCount; i += 4)
      _mm_store_ps(f + i, _mm_add_ps(_mm_load_ps(f + i), _mm_mul_ps(k, _mm_load_ps(s + i))));
  }
#endif
  for (; i < cellCount; ++i) f[i] = f[i] + dt * s[i];
}

// One Gauss-Seidel sweep in blocks of four: each block reads the memory as it
// stands just before the block is written, so its left neighbour (the
// previous block's last cell) and the rows and layers behind it are new.
void FluidSolver::relaxDiffusion(float* x, const float* x0, float a, float c) const {
  const uint32_t nx = cells[0], sy = stride[1], sz = stride[2];
  forEachRow([&](uint32_t base) {
#if VALCOR_FLUID_SSE
    if (useSimd) {
      const __m128 va = _mm_set1_ps(a), vc = _mm_set1_ps(c);
      __m128 prev = _mm_set1_ps(x[base - 1]);
      for (uint32_t i = base; i < base + nx; i += 4) {
        const __m128 cur = _mm_load_ps(x + i);
        // The terms are added in the same order as in the portable loop; floating-point sums
        // depend on order, and both paths must agree bit for bit.
        __m128 sum = _mm_add_ps(shiftInFromLeft(prev, cur), _mm_loadu_ps(x + i + 1));
        sum = _mm_add_ps(sum, _mm_load_ps(x + i - sy));
        sum = _mm_add_ps(sum, _mm_load_ps(x + i + sy));
        sum = _mm_add_ps(sum, _mm_load_ps(x + i - sz));
        sum = _mm_add_ps(sum, _mm_load_ps(x + i + sz));
        prev = _mm_div_ps(_mm_add_ps(_mm_load_ps(x0 + i), _mm_mul_ps(va, sum)), vc);
        _mm_store_ps(x + i, prev);
      }
      return;
    }
#endif
    for (uint32_t i = base; i < base + nx; i += 4) {
      // Held back until the block is complete, so its second to fourth cells still read old left
      // neighbours, as the SSE block does. Writing each cell at once would change the result.
      float out[4];
      for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t j = i + k;
        const float sum = x[j - 1] + x[j + 1] + x[j - sy] + x[j + sy] + x[j - sz] + x[j + sz];
        out[k] = (x0[j] + a * sum) / c;
      }
      std::memcpy(x + i, out, sizeof(out));
    }
  });
}

// One sweep of the pressure relaxation: along x every cell sees the row as it
// was before the sweep reached it; along y and z the values as they stand.
void FluidSolver::relaxPressure(float* p, const float* div) const {
  const uint32_t nx = cells[0], sy = stride[1], sz = stride[2];
  forEachRow([&](uint32_t base) {
#if VALCOR_FLUID_SSE
    if (useSimd) {
      const __m128 six = _mm_set1_ps(6.0f);
      __m128 prevOld = _mm_set1_ps(p[base - 1]);
      for (uint32_t i = base; i < base + nx; i += 4) {
        const __m128 cur = _mm_load_ps(p + i);
        __m128 sum = _mm_add_ps(_mm_load_ps(div + i), shiftInFromLeft(prevOld, cur));
        sum = _mm_add_ps(sum, _mm_loadu_ps(p + i + 1));
        sum = _mm_add_ps(sum, _mm_load_ps(p + i - sy));
        sum = _mm_add_ps(sum, _mm_load_ps(p + i + sy));
        sum = _mm_add_ps(sum, _mm_load_ps(p + i - sz));
        sum = _mm_add_ps(sum, _mm_load_ps(p + i + sz));
        prevOld = cur;
        _mm_store_ps(p + i, _mm_div_ps(sum, six));
      }
      return;
    }
#endif
    float prevOld = p[base - 1];
    for (uint32_t i = base; i < base + nx; i += 4) {
      float out[4];
      for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t j = i + k;
        const float left = k == 0 ? prevOld : p[j - 1];
        out[k] = (div[j] + left + p[j + 1] + p[j - sy] + p[j + sy] + p[j - sz] + p[j + sz]) / 6.0f;
      }
      // Saved before the block is overwritten: the next block's first cell must see the old value
      // to its left, unlike in relaxDiffusion, which reads the new one.
      prevOld = p[i + 3];
      std::memcpy(p + i, out, sizeof(out));
    }
  });
}

// A flat axis keeps a zero velocity component whose differences are exactly
// zero; adding their zero product changes no sum, so that term is skipped.
void FluidSolver::computeDivergence(float* const* velocity, float* div) const {
  const uint32_t nx = cells[0], sy = stride[1], sz = stride[2];
  const float* u = velocity[0];
  const float* v = velocity[1];
  const float* w = velocity[2];
  // Only z needs the test, because roundFluidAxis gives x and y at least four cells.
  const bool withZ = movesAlong(2);
  forEachRow([&](uint32_t base) {
#if VALCOR_FLUID_SSE
    if (useSimd) {
      const __m128 dx = _mm_set1_ps(divScale[0]), dy = _mm_set1_ps(divScale[1]), dz = _mm_set1_ps(divScale[2]);
      for (uint32_t i = base; i < base + nx; i += 4) {
        __m128 d = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(u + i + 1), _mm_loadu_ps(u + i - 1)), dx);
        d = _mm_add_ps(d, _mm_mul_ps(_mm_sub_ps(_mm_load_ps(v + i + sy), _mm_load_ps(v + i - sy)), dy));
        if (withZ) d = _mm_add_ps(d, _mm_mul_ps(_mm_sub_ps(_mm_load_ps(w + i + sz), _mm_load_ps(w + i - sz)), dz));
        _mm_store_ps(div + i, d);
      }
      return;
    }
#endif
    for (uint32_t i = base; i < base + nx; ++i) {
      float d = (u[i + 1] - u[i - 1]) * divScale[0];
      d = d + (v[i + sy] - v[i - sy]) * divScale[1];
      if (withZ) d = d + (w[i + sz] - w[i - sz]) * divScale[2];
      div[i] = d;
    }
  });
}

// Takes the pressure differences out of the interior velocity only; project refills the wall cells
// afterwards.
void FluidSolver::subtractGradient(float* const* velocity, const float* p) const {
  const uint32_t nx = cells[0], sy = stride[1], sz = stride[2];
  float* u = velocity[0];
  float* v = velocity[1];
  float* w = velocity[2];
  const bool withZ = movesAlong(2);
  forEachRow([&](uint32_t base) {
#if VALCOR_FLUID_SSE
    if (useSimd) {
      const __m128 gx = _mm_set1_ps(gradScale[0]), gy = _mm_set1_ps(gradScale[1]), gz = _mm_set1_ps(gradScale[2]);
      for (uint32_t i = base; i < base + nx; i += 4) {
        _mm_store_ps(u + i, _mm_sub_ps(_mm_load_ps(u + i),
                                       _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(p + i + 1), _mm_loadu_ps(p + i - 1)), gx)));
        _mm_store_ps(v + i, _mm_sub_ps(_mm_load_ps(v + i),
                                       _mm_mul_ps(_mm_sub_ps(_mm_load_ps(p + i + sy), _mm_load_ps(p + i - sy)), gy)));
        if (withZ)
          _mm_store_ps(w + i, _mm_sub_ps(_mm_load_ps(w + i),
                                         _mm_mul_ps(_mm_sub_ps(_mm_load_ps(p + i + sz), _mm_load_ps(p + i - sz)), gz)));
      }
      return;
    }
#endif
    for (uint32_t i = base; i < base + nx; ++i) {
      u[i] = u[i] - (p[i + 1] - p[i - 1]) * gradScale[0];
      v[i] = v[i] - (p[i + sy] - p[i - sy]) * gradScale[1];
      if (withZ) w[i] = w[i] - (p[i + sz] - p[i - sz]) * gradScale[2];
    }
  });
}

// Solves the implicit step c * x - a * (six neighbours) = x0 by repeated sweeps, starting from
// whatever x holds. The wall cells are refilled after each sweep because the next one reads them.
// x and x0 must be different arrays.
void FluidSolver::diffuse(int32_t b, float* x, const float* x0, float diff, float dt) const {
  setBoundary(b, x);
  if (diff == 0.0f) {
    std::memcpy(x, x0, size_t(cellCount) * sizeof(float));
    setBoundary(b, x);
    return;
  }
  const float a = diff * dt * cellsF[0] * cellsF[1] * cellsF[2];
  // With diff 0.001, dt 0.1 and 12 x 12 x 10 cells, a is 0.144 and c is 1.864. A uniform field
  // stays as it is, since (v + 6av) / (1 + 6a) = v.
  const float c = 1.0f + 6.0f * a;
  for (uint32_t sweep = 0; sweep < FluidRelaxationSweeps; ++sweep) {
    relaxDiffusion(x, x0, a, c);
    setBoundary(b, x);
  }
}

void FluidSolver::advect(int32_t b, float* d, const float* d0, float* const* velocity, float dt) const {
  const uint32_t nx = cells[0], ny = cells[1], nz = cells[2];
  const float dtx = dt * cellsF[0], dty = dt * cellsF[1], dtz = dt * cellsF[2];
  const float* u = velocity[0];
  const float* v = velocity[1];
  const float* w = velocity[2];
  for (uint32_t z = 1; z <= nz; ++z)
    for (uint32_t y = 1; y <= ny; ++y) {
      const uint32_t base = index(1, y, z);
      for (uint32_t x = 1; x <= nx; ++x) {
        const uint32_t i = base + x - 1;
        // Traces back to where the content of this cell came from. With 12 cells, dt 0.1 and u 0.5
        // the shift is 0.6, so cell 5 samples x = 4.4. Traces that leave the grid are clamped by
        // sampleField. d must not be d0, or later cells would sample new values.
        const Vector3 source{float(x) - dtx * u[i], float(y) - dty * v[i], float(z) - dtz * w[i]};
        d[i] = sampleField(d0, source);
      }
    }
  setBoundary(b, d);
}

void FluidSolver::project(float* const* velocity, float* p, float* div) const {
  // The relaxation starts from zero pressure, since the array passed in is a velocity scratch slot
  // with old contents.
  std::memset(p, 0, size_t(cellCount) * sizeof(float));
  computeDivergence(velocity, div);
  setBoundary(FluidBoundaryScalar, div);
  setBoundary(FluidBoundaryScalar, p);
  for (uint32_t sweep = 0; sweep < FluidRelaxationSweeps; ++sweep) {
    relaxPressure(p, div);
    setBoundary(FluidBoundaryScalar, p);
  }
  subtractGradient(velocity, p);
  for (uint32_t a = 0; a < 3; ++a)
    if (movesAlong(a)) setBoundary(int32_t(a) + 1, velocity[a]);
}

// A flat axis never receives velocity (sources and obstacles skip it), so its
// component and scratch stay zero and their diffusion, swaps and advection,
// which would only copy zeros, are skipped.
void FluidSolver::velocityStep(float dt) {
  for (uint32_t a = 0; a < 3; ++a) addSources(int32_t(a) + 1, fields[FluidU + a], dt);
  for (uint32_t a = 0; a < 3; ++a) {
    if (!movesAlong(a)) continue;
    // The velocity with its sources becomes the input x0, and the other buffer receives the
    // diffused result.
    std::swap(fields[FluidU + a], fields[FluidScratchU + a]);
    diffuse(int32_t(a) + 1, fields[FluidU + a], fields[FluidScratchU + a], viscosity, dt);
  }
  // The address of slot U stands for three pointers in a row, so U, V and W must stay adjacent.
  // The scratch slots of U and V are free at this point and hold pressure and divergence.
  project(&fields[FluidU], fields[FluidScratchU], fields[FluidScratchV]);
  for (uint32_t a = 0; a < 3; ++a)
    if (movesAlong(a)) std::swap(fields[FluidU + a], fields[FluidScratchU + a]);
  // A separate loop, because advect reads the three components from the scratch slots: each swap
  // must be done before the first component is advected.
  for (uint32_t a = 0; a < 3; ++a)
    if (movesAlong(a)) advect(int32_t(a) + 1, fields[FluidU + a], fields[FluidScratchU + a], &fields[FluidScratchU], dt);
  project(&fields[FluidU], fields[FluidScratchU], fields[FluidScratchV]);
}

void FluidSolver::densityStep(uint32_t k, float dt) {
  Vector4 colour, rates;
  if (!descriptorOf(k, colour, rates)) return;
  float* field = fields[FluidDensity0 + k];
  float* scratch = fields[FluidDensityScratch0 + k];
  const int32_t b = FluidBoundaryDensity0 + int32_t(k);
  addScaled(field, scratch, dt);
  addSources(b, field, dt);
  setBoundary(b, field);
  // rates holds the emission rate in x, the diffusion in y and the fade in z. The diffused result
  // goes to scratch and advection writes it back, so the density ends in its own slot without a
  // swap.
  diffuse(b, scratch, field, rates.y, dt);
  advect(b, field, scratch, &fields[FluidU], dt);
}

void FluidSolver::step(float dt) {
  if (fields[0] == nullptr) return;
  const uint32_t count = densityCount < FluidMaxDensities ? densityCount : FluidMaxDensities;
  // Velocity goes first so that the densities are carried by the projected field of this step.
  velocityStep(dt);
  for (uint32_t k = 0; k < count; ++k) densityStep(k, dt);
  // densityStep begins by adding dt times the scratch to the density, so diffusion results left
  // there would be added as extra dye in the next step.
  for (uint32_t k = 0; k < count; ++k)
    std::memset(fields[FluidDensityScratch0 + k], 0, size_t(cellCount) * sizeof(float));
}

void FluidSolver::renderSlice(Color* pixels, uint32_t width, uint32_t height) const {
  if (pixels == nullptr || fields[0] == nullptr) return;
  const uint32_t w = width < cells[0] ? width : cells[0];
  const uint32_t h = height < cells[1] ? height : cells[1];
  const uint32_t count = densityCount < FluidMaxDensities ? densityCount : FluidMaxDensities;
  Vector4 colours[FluidMaxDensities];
  const float* densities[FluidMaxDensities];
  uint32_t used = 0;
  // Fields without a descriptor are left out here, so the pixel loop runs only over those that
  // have a colour.
  for (uint32_t k = 0; k < count; ++k) {
    Vector4 colour, rates;
    if (!descriptorOf(k, colour, rates)) continue;
    colours[used] = colour;
    densities[used] = fields[FluidDensity0 + k];
    ++used;
  }
  for (uint32_t y = 0; y < h; ++y) {
    // Rows flipped: bitmap row 0 shows grid row h + 1, which is the top
    // boundary layer when the bitmap is as tall as the grid.
    const uint32_t row = index(1, h + 1 - y, 1);
    // Rows advance by the full bitmap width, not by w; pixels to the right of or below the grid's
    // extent are not written.
    Color* out = pixels + size_t(y) * width;
    for (uint32_t x = 0; x < w; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (uint32_t k = 0; k < used; ++k) {
        // Stored densities may go down to -1; for display, negative ones count as no dye.
        const float d = clampValue(densities[k][row + x], 0.0f, 1.0f);
        acc[0] += d * colours[k].x;
        acc[1] += d * colours[k].y;
        acc[2] += d * colours[k].z;
        acc[3] += d * colours[k].w;
      }
      uint16_t channel[4];
      // Overlapping dyes can sum above 1, so the clamp comes before the 16-bit cast, which would
      // otherwise wrap: 1.5 is held to 65535, and 0.2 gives 13107.
      for (uint32_t c = 0; c < 4; ++c) channel[c] = uint16_t(roundToInt(clampValue(acc[c], 0.0f, 1.0f) * 65535.0f));
      out[x] = Color{channel[0], channel[1], channel[2], channel[3]};
    }
  }
}

}  // namespace valcor
