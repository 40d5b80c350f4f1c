#include "mesh/fluid_operators.h"

#include "mesh/text_mesh.h"
#include "ops/registry.h"

namespace valcor {

namespace {
constexpr float Unbounded = 1e37f;

template <typename T>
Operator* create() {
  return new T();
}
}  // namespace

FluidMesh::FluidMesh() {
  addParameter("time", ParameterType::Float, 0, Unbounded, 0.0f);
  addParameter("speed", ParameterType::Float, -Unbounded, Unbounded, 1.0f);
  addParameter("gridSize", ParameterType::Integer3, 1, 500, Vector4{10, 10, 10, 0});
  addParameter("reservedSize", ParameterType::Integer3, 1, 1000, Vector4{10, 10, 10, 0});
  addParameter("domainSize", ParameterType::Float3, -Unbounded, Unbounded, Vector4{1, 1, 1, 0});
  addTextParameter("emitterLabel", ParameterType::Label, "");
  addParameter("emitter", ParameterType::Link, 0, 0, 0.0f);
  addParameter("emitterStrength", ParameterType::Float, 0, Unbounded, 1.0f);
  addParameter("viscosity", ParameterType::Float, 0, 1, 0.0f);
  addTextParameter("wallsLabel", ParameterType::Label, "");
  addParameter("reflectWalls", ParameterType::Boolean, 0, 0, 0.0f);
  addParameter("obstacle", ParameterType::Link, 0, 0, 0.0f);
  addTextParameter("optionsLabel", ParameterType::Label, "");
  addParameter("reservedFlag1", ParameterType::Boolean, 0, 0, 0.0f);
  addParameter("reservedFlag2", ParameterType::Boolean, 0, 0, 0.0f);
}

FluidMesh::~FluidMesh() { delete solver; }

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
  if (solver == nullptr) solver = new FluidSolver();
  return solver->restoreState(state.solver);
}

void FluidMesh::execute(GraphicsDevice*) {
  // The grid comes with the first execute: a project may hold many fluid
  // records that never run.
  if (solver == nullptr) {
    solver = new FluidSolver();
    parameter(2)->setChanged(true);
  }
  FluidSolver& s = *solver;
  const OperatorParameter* grid = parameter(2);
  if (grid->isChanged()) s.resize(grid->asInt(0), grid->asInt(1), grid->asInt(2));
  const float v = parameter(8)->asFloat();
  s.viscosity = v * v * v;
  s.reflectWalls = parameter(10)->asBool() ? 1 : 0;
  // clamp(t - lastTime, 0, 0.1); NaN counts as no time passed.
  const float t = parameter(0)->asFloat();
  const float elapsed = t - lastTime;
  const float dt = (elapsed > 0.0f ? (elapsed < 0.1f ? elapsed : 0.1f) : 0.0f) * parameter(1)->asFloat();
  lastTime = t;
  s.densityCount = inputCount() < FluidMaxDensities ? inputCount() : FluidMaxDensities;
  for (uint32_t i = 0; i < FluidMaxDensities; ++i)
    s.densitySources[i] = i < s.densityCount ? meshOf(inputOf(i, CategoryMesh)) : nullptr;
  s.obstacleMesh = meshOf(linkTarget(11, CategoryMesh));
  s.emitterMesh = meshOf(linkTarget(6, CategoryMesh));
  const uint32_t emitters = s.emitterMesh != nullptr ? s.emitterMesh->vertices.size() : 0;
  s.emitterStrength = emitters > 0 ? parameter(7)->asFloat() / float(emitters) : 0.0f;
  s.setDomain(parameter(4)->asVector3());
  s.step(dt);
}

FluidBitmap::FluidBitmap() {
  addParameter("widthExponent", ParameterType::SmallInteger, 0, 0, 8);
  addParameter("heightExponent", ParameterType::SmallInteger, 0, 0, 8);
  addParameter("fluid", ParameterType::Link, 0, 0, 0.0f);
}

void FluidBitmap::execute(GraphicsDevice*) {
  resizeToExponents(parameter(0)->asInt(), parameter(1)->asInt());
  const FluidMesh* fluid = dynamic_cast<const FluidMesh*>(linkTarget(2, CategoryMesh));
  if (fluid == nullptr || fluid->solver == nullptr || bitmap.empty()) return;
  fluid->solver->renderSlice(bitmap.pixels, bitmap.width, bitmap.height);
}

void registerTextAndFluidOperators() {
  OperatorRegistry& r = OperatorRegistry::instance();
  r.registerType(25, "FluidBitmap", create<FluidBitmap>);
  r.registerType(58, "FluidMesh", create<FluidMesh>);
  r.registerType(57, "TextMesh", create<TextMesh>);
}

}  // namespace valcor
