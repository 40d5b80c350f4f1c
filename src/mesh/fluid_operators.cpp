/*
 * Feeds operator parameters and linked meshes to a fluid solver and turns its fields into pixels.
 * FluidMesh::execute makes the solver if there is none, hands it the grid, the settings and
 * borrowed mesh pointers, then steps it by the time passed. FluidBitmap::execute reads the linked
 * FluidMesh's solver without stepping it, so it shows what the last step or restore left there.
 */
#include "mesh/fluid_operators.h"

#include "mesh/text_mesh.h"
#include "ops/catalogue_bitmap.h"
#include "ops/catalogue_mesh.h"
#include "ops/registry.h"

namespace valcor {

namespace {

// Parameter indexes by name; a name the entry lacks fails to compile.
namespace At {
constexpr uint32_t time = catalogue::FluidMesh.index("time");
constexpr uint32_t speed = catalogue::FluidMesh.index("speed");
constexpr uint32_t gridSize = catalogue::FluidMesh.index("gridSize");
constexpr uint32_t domainSize = catalogue::FluidMesh.index("domainSize");
constexpr uint32_t emitter = catalogue::FluidMesh.index("emitter");
constexpr uint32_t emitterStrength = catalogue::FluidMesh.index("emitterStrength");
constexpr uint32_t viscosity = catalogue::FluidMesh.index("viscosity");
constexpr uint32_t reflectWalls = catalogue::FluidMesh.index("reflectWalls");
constexpr uint32_t obstacle = catalogue::FluidMesh.index("obstacle");
}  // namespace At

namespace BitmapAt {
constexpr uint32_t widthExponent = catalogue::FluidBitmap.index("widthExponent");
constexpr uint32_t heightExponent = catalogue::FluidBitmap.index("heightExponent");
constexpr uint32_t fluid = catalogue::FluidBitmap.index("fluid");
}  // namespace BitmapAt

template <typename T>
Operator* create() {
  return new T();
}
}  // namespace

FluidMesh::FluidMesh() { addEntryParameters(*this, catalogue::FluidMesh); }

FluidMesh::~FluidMesh() { delete solver; }

// cellCount includes wall layers and padding: a 10 x 10 x 10 request has 2691 elements per field,
// so 38 fields of 4-byte floats add 409032 bytes.
uint64_t FluidMesh::resultBytes() const {
  uint64_t fields = solver != nullptr ? uint64_t(FluidFieldCount) * solver->cellCount * sizeof(float) : 0;
  return MeshOperator::resultBytes() + fields;
}

void FluidMesh::dropResult() {
  MeshOperator::dropResult();
  delete solver;
  solver = nullptr;
}

FluidMeshState FluidMesh::saveState() const {
  FluidMeshState state;
  state.lastTime = lastTime;
  state.hasSolver = solver != nullptr;
  if (solver != nullptr) state.solver = solver->saveState();
  return state;
}

bool FluidMesh::restoreState(const FluidMeshState& state) {
  lastTime = state.lastTime;
  if (!state.hasSolver) {
    // The next execute makes a fresh solver, as the first one did.
    delete solver;
    solver = nullptr;
    return true;
  }
  // With a solver in place, the next execute does not mark gridSize as changed by itself, which
  // would resize and lose the restored fields.
  if (solver == nullptr) solver = new FluidSolver();
  return solver->restoreState(state.solver);
}

void FluidMesh::execute(GraphicsDevice*) {
  // The grid comes with the first execute: a project may hold many fluid
  // records that never run.
  if (solver == nullptr) {
    solver = new FluidSolver();
    // A new solver has its constructor's grid; without this, an unchanged gridSize would skip the
    // resize below and leave that grid in use.
    parameter(At::gridSize)->setChanged(true);
  }
  FluidSolver& s = *solver;
  const OperatorParameter* grid = parameter(At::gridSize);
  if (grid->isChanged()) s.resize(grid->asInt(0), grid->asInt(1), grid->asInt(2));
  const float v = parameter(At::viscosity)->asFloat();
  s.viscosity = v * v * v;
  s.reflectWalls = parameter(At::reflectWalls)->asBool() ? 1 : 0;
  // clamp(t - lastTime, 0, 0.1); NaN counts as no time passed.
  const float t = parameter(At::time)->asFloat();
  const float elapsed = t - lastTime;
  // speed scales the step after the clamp: 0.25 elapsed at speed 2 gives 0.1 * 2 = 0.2. Time
  // running backwards gives a step of 0.
  const float dt = (elapsed > 0.0f ? (elapsed < 0.1f ? elapsed : 0.1f) : 0.0f) * parameter(At::speed)->asFloat();
  lastTime = t;
  s.densityCount = inputCount() < FluidMaxDensities ? inputCount() : FluidMaxDensities;
  // Slots past the count are nulled so that none keeps a mesh pointer from an earlier execute.
  for (uint32_t i = 0; i < FluidMaxDensities; ++i)
    s.densitySources[i] = i < s.densityCount ? meshOf(inputOf(i, CategoryMesh)) : nullptr;
  s.obstacleMesh = meshOf(linkTarget(At::obstacle, CategoryMesh));
  s.emitterMesh = meshOf(linkTarget(At::emitter, CategoryMesh));
  const uint32_t emitters = s.emitterMesh != nullptr ? s.emitterMesh->vertices.size() : 0;
  // The strength is shared out: 8 over 4 vertices gives 2 each. An absent or empty emitter gives 0
  // instead of a division by zero.
  s.emitterStrength = emitters > 0 ? parameter(At::emitterStrength)->asFloat() / float(emitters) : 0.0f;
  s.setDomain(parameter(At::domainSize)->asVector3());
  s.step(dt);
}

FluidBitmap::FluidBitmap() { addEntryParameters(*this, catalogue::FluidBitmap); }

void FluidBitmap::execute(GraphicsDevice*) {
  resizeToExponents(parameter(BitmapAt::widthExponent)->asInt(), parameter(BitmapAt::heightExponent)->asInt());
  // The cast gives null for a link to another kind of mesh, which the next line handles like a
  // missing link.
  const FluidMesh* fluid = dynamic_cast<const FluidMesh*>(linkTarget(BitmapAt::fluid, CategoryMesh));
  if (fluid == nullptr || fluid->solver == nullptr || bitmap.empty()) return;
  fluid->solver->renderSlice(bitmap.pixels, bitmap.width, bitmap.height);
}

void registerTextAndFluidOperators() {
  OperatorRegistry& r = OperatorRegistry::instance();
  r.registerType(catalogue::FluidBitmap, create<FluidBitmap>);
  r.registerType(catalogue::FluidMesh, create<FluidMesh>);
  r.registerType(catalogue::TextMesh, create<TextMesh>);
}

}  // namespace valcor
