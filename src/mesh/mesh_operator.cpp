#include "mesh/mesh_operator.h"

#include "mesh/mesh.h"

namespace valcor {

void MeshOperator::preExecute(GraphicsDevice* device) {
  (void)device;
  mesh.clear();
}

uint64_t MeshOperator::resultBytes() const {
  // An edge block holds the edge and its two half-edges; each element also
  // has its place in the mesh's pointer arrays.
  return uint64_t(mesh.vertices.size()) * (sizeof(MeshVertex) + sizeof(void*)) +
         uint64_t(mesh.edges.size()) * (sizeof(MeshEdge) + 2 * sizeof(MeshHalfEdge) + sizeof(void*)) +
         uint64_t(mesh.faces.size()) * (sizeof(MeshFace) + sizeof(void*));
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
