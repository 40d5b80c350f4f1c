#include "mesh/mesh_operator.h"

namespace valcor {

void MeshOperator::preExecute(GraphicsDevice* device) {
  (void)device;
  mesh.clear();
}

bool MeshOperator::copyFirstInput() {
  const Mesh* source = meshOf(inputOf(0, CategoryMesh));
  if (source == nullptr || source == &mesh) return false;
  mesh.append(*source);
  return true;
}

const Mesh* meshOf(const Operator* op) {
  if (op == nullptr || op->category() != CategoryMesh) return nullptr;
  Mesh* const* pointer = static_cast<Mesh* const*>(op->result());
  return pointer != nullptr ? *pointer : nullptr;
}

}  // namespace valcor
