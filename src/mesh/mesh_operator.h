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

  Mesh mesh;
  Mesh* meshPointer = &mesh;
};

// The Mesh a mesh operator produces, or null for anything else.
const Mesh* meshOf(const Operator* op);

}  // namespace valcor
