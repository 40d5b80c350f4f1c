// The category base of every mesh operator: it owns the Mesh that execute
// builds; consumers reach the Mesh through result(), the address of a pointer
// to it.
#pragma once

#include "mesh/mesh.h"
#include "ops/operator.h"

namespace valcor {

class MeshOperator : public Operator {
 public:
  void* result() override { return &meshPointer; }
  const void* result() const override { return &meshPointer; }
  int32_t categoryFlag() const override { return CategoryMesh; }
  // Every execute builds its mesh anew.
  void preExecute(GraphicsDevice* device) override;
  uint64_t resultBytes() const override;
  void dropResult() override { mesh.clear(); }

  // Appends the Mesh of input 0; false (mesh left empty) when input 0 is
  // absent or not a mesh operator.
  bool copyFirstInput();
  // Whether a mesh of about this many vertices and faces may be built: within
  // the elements a mesh may hold and the content budget left. Otherwise
  // false, with the operator's one warning; the mesh then stays empty.
  bool fitsContent(uint64_t vertices, uint64_t faces);

  Mesh mesh;
  Mesh* meshPointer = &mesh;
};

// Heap bytes of a mesh with these element counts.
uint64_t meshBytes(uint64_t vertices, uint64_t edges, uint64_t faces);

// The Mesh a mesh operator produces, or null for anything else.
const Mesh* meshOf(const Operator* op);

}  // namespace valcor
