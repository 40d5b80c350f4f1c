// The fluid operators: FluidMesh steps a FluidSolver with the time elapsed
// since its previous execute (its own mesh stays empty), FluidBitmap shows
// the density fields of a linked FluidMesh.
#pragma once

#include "bitmap/bitmap.h"
#include "mesh/fluid_solver.h"
#include "mesh/mesh_operator.h"

namespace valcor {

// A fluid operator's history: its solver's fields and the time of its last
// step.
struct FluidMeshState {
  bool hasSolver = false;
  float lastTime = 0.0f;
  FluidState solver;

  uint64_t bytes() const { return sizeof(*this) - sizeof(solver) + solver.bytes(); }
};

// 58: inputs are density sources (up to 16); links name the emitter and the
// obstacle meshes.
class FluidMesh : public MeshOperator {
 public:
  FluidMesh();
  ~FluidMesh() override;
  int32_t typeIdValue() const override { return 58; }
  void execute(GraphicsDevice* device) override;
  // The mesh and the solver's fields; dropping the result drops the solver.
  uint64_t resultBytes() const override;
  void dropResult() override;

  FluidMeshState saveState() const;
  // False when the solver's grid cannot be allocated.
  bool restoreState(const FluidMeshState& state);

  float lastTime = 0.0f;
  // Made by the first execute.
  FluidSolver* solver = nullptr;
};

// 25: 2^e0 x 2^e1 pixels of the linked fluid's first z layer.
class FluidBitmap : public BitmapOperator {
 public:
  FluidBitmap();
  int32_t typeIdValue() const override { return 25; }
  void execute(GraphicsDevice* device) override;
};

// Registers TextMesh (57), FluidMesh (58) and FluidBitmap (25).
void registerTextAndFluidOperators();

}  // namespace valcor
