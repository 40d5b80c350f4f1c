#include "mesh/mesh_operator.h"

#include <string>

#include "mesh/mesh.h"
#include "ops/budget.h"

namespace valcor {

void MeshOperator::preExecute(GraphicsDevice* device) {
  (void)device;
  mesh.clear();
}

uint64_t meshBytes(uint64_t vertices, uint64_t edges, uint64_t faces) {
  // Every column counted (normals, colours), and a copy that shares its
  // source's arrays as if it held its own: the figure never falls short.
  return vertices * (sizeof(MeshVertex) + sizeof(Vector4) + sizeof(Color)) +
         edges * (sizeof(MeshEdge) + 2 * sizeof(MeshHalfEdge)) + faces * (sizeof(MeshFace) + sizeof(Vector4));
}

uint64_t MeshOperator::resultBytes() const {
  return meshBytes(mesh.vertices.size(), mesh.edges.size(), mesh.faces.size());
}

bool MeshOperator::fitsContent(uint64_t vertices, uint64_t faces) {
  if (vertices <= MaximumMeshElements && faces <= MaximumMeshElements) {
    // Quads have two edges per face; edges on a border add at most one per vertex.
    uint64_t bytes = meshBytes(vertices, 2 * faces + vertices, faces);
    uint64_t left = contentBudget() > contentInUse() ? contentBudget() - contentInUse() : 0;
    if (bytes <= left) return true;
    warnOperator(*this, "its mesh of " + std::to_string(vertices) + " vertices and " + std::to_string(faces) +
                            " faces would need about " + std::to_string(bytes >> 20) + " MiB, more than the " +
                            std::to_string(left >> 20) + " MiB left in the content budget; it stays empty");
    return false;
  }
  warnOperator(*this, "its counts ask for " + std::to_string(vertices) + " vertices and " + std::to_string(faces) +
                          " faces, more than the " + std::to_string(MaximumMeshElements) +
                          " a mesh may hold; it stays empty");
  return false;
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
