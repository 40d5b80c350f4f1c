// A grid fluid simulation in the stable-fluids manner: semi-Lagrangian
// advection, implicit diffusion by relaxation and pressure projection, with
// up to 16 coloured density fields carried by one velocity field.
//
// Layout: nx and ny are multiples of four, rows have nx + 4 elements and
// every index is offset by 3, so cell (1, y, z) of each row starts a 16-byte
// aligned block and a row of interior cells is nx / 4 aligned blocks of four.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/color.h"
#include "base/vector.h"

namespace valcor {

class Mesh;
struct MeshVertex;

inline constexpr uint32_t FluidFieldCount = 38;
inline constexpr uint32_t FluidMaxDensities = 16;
inline constexpr uint32_t FluidMaxCellsPerAxis = 500;
inline constexpr uint32_t FluidRelaxationSweeps = 20;
// Largest total size of the 38 field arrays that resize accepts.
inline constexpr uint64_t FluidMaxFieldBytes = uint64_t(256) << 20;

// Field slots.
enum FluidField : uint32_t {
  FluidU = 0,
  FluidV = 1,
  FluidW = 2,
  FluidScratchU = 3,
  FluidScratchV = 4,
  FluidScratchW = 5,
  FluidDensity0 = 6,
  FluidDensityScratch0 = 22,
};

// Boundary kinds of setBoundary: 0 pressure and divergence, 1-3 velocity
// along x, y, z, 5-20 density field b - 5.
inline constexpr int32_t FluidBoundaryScalar = 0;
inline constexpr int32_t FluidBoundaryDensity0 = 5;

// Interior cell counts after rounding: x and y up to a multiple of four,
// z unchanged; each request is first held to 1 ... 500.
uint32_t roundFluidAxis(int32_t requested);

// The fields of a solver between steps. Fields that are all zero (flat
// axes, unused densities, the density scratch that every step clears) are
// not stored.
struct FluidState {
  uint32_t cells[3] = {};
  uint32_t cellCount = 0;
  // Bit i: field i is stored, in slot order.
  uint64_t storedFields = 0;
  Array<float> values;

  uint64_t bytes() const { return sizeof(*this) + uint64_t(values.size()) * sizeof(float); }
};

class FluidSolver {
 public:
  FluidSolver();
  ~FluidSolver();
  FluidSolver(const FluidSolver&) = delete;
  FluidSolver& operator=(const FluidSolver&) = delete;

  // Reallocates every field zero-filled for the requested cell counts. A grid
  // whose fields would exceed FluidMaxFieldBytes (or that the heap refuses)
  // is not taken: the previous grid and its state stay, false is returned
  // and stderr says so once per refused size.
  bool resize(int32_t nx, int32_t ny, int32_t nz);
  void setDomain(const Vector3& size);
  void step(float dt);
  FluidState saveState() const;
  // Takes the grid and every field of the state; false (the solver as it
  // was) when the grid cannot be allocated or the state does not fit it.
  bool restoreState(const FluidState& state);
  // Writes the first interior z layer into the top-left min(W, nx) x
  // min(H, ny) pixels (rows flipped: grid row 1 is the bottom bitmap row).
  void renderSlice(Color* pixels, uint32_t width, uint32_t height) const;

  // Grid coordinates of a world position; outside is true when it lies
  // outside the box (NaN counts as outside).
  Vector3 toGrid(const Vector4& p, bool& outside) const;
  // Each component held to [0.5, n + 0.5]; NaN becomes 0.5.
  Vector3 clampGrid(const Vector3& g) const;
  float sampleField(const float* f, const Vector3& g) const;
  void depositField(float* f, const Vector3& g, float v) const;
  void setBoundary(int32_t b, float* f) const;
  void addSources(int32_t b, float* f, float dt) const;
  void diffuse(int32_t b, float* x, const float* x0, float diff, float dt) const;
  void advect(int32_t b, float* d, const float* d0, float* const* velocity, float dt) const;
  void project(float* const* velocity, float* p, float* div) const;
  void velocityStep(float dt);
  void densityStep(uint32_t k, float dt);

  uint32_t index(uint32_t x, uint32_t y, uint32_t z) const { return z * stride[2] + y * stride[1] + x + 3; }
  bool isFlat(uint32_t axis) const { return cells[axis] == 1; }
  // Descriptor of density field k: the last vertex of its source mesh, or
  // null when the field has no source or the source is empty.
  // Density source k's descriptor: its last vertex (colour as position,
  // rate, diffusion and fade as normal); false for none.
  bool descriptorOf(uint32_t k, Vector4& colour, Vector4& rates) const;

  float viscosity = 0.0f;
  Vector4 domainSize{1, 1, 1, 0};
  Vector4 cellsPerUnit{1, 1, 1, 0};
  uint32_t stride[3] = {};
  uint32_t cells[3] = {};
  float cellsF[3] = {};
  alignas(16) float upperBound[4] = {};
  float h[3] = {};
  float divScale[3] = {};
  float gradScale[3] = {};
  float* fields[FluidFieldCount] = {};
  uint8_t reflectWalls = 0;
  const Mesh* obstacleMesh = nullptr;
  const Mesh* emitterMesh = nullptr;
  float emitterStrength = 0.0f;
  const Mesh* densitySources[FluidMaxDensities] = {};
  uint32_t densityCount = 0;
  uint32_t cellCount = 0;
  alignas(16) float indexWeights[4] = {};
  // Blocks of four with SSE; false runs the portable path, which gives the
  // same results bit for bit.
  bool useSimd = true;

 private:
  void relaxDiffusion(float* x, const float* x0, float a, float c) const;
  void relaxPressure(float* p, const float* div) const;
  void computeDivergence(float* const* velocity, float* div) const;
  void subtractGradient(float* const* velocity, const float* p) const;
  void fadeAndClamp(float* f, float factor) const;
  void addScaled(float* f, const float* s, float dt) const;
  // Calls f with the index of cell (1, y, z) of every interior row.
  template <typename F>
  void forEachRow(F&& f) const {
    for (uint32_t z = 1; z <= cells[2]; ++z)
      for (uint32_t y = 1; y <= cells[1]; ++y) f(index(1, y, z));
  }
  // Axes whose velocity component can be non-zero (a flat axis keeps zero).
  bool movesAlong(uint32_t axis) const { return !isFlat(axis); }
  void releaseFields();

  uint64_t refusedCells = 0;
};

}  // namespace valcor
