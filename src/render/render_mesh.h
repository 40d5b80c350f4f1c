// A mesh turned into GPU geometry: one geometry batch per (material,
// primitive kind) pair. Every face corner gets its own vertex record, so flat
// and smooth shading and per-corner texture coordinates need no splitting.
// Static meshes refill their batches after a device reset; dynamic ones are
// refilled by the batch at every draw.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/box.h"
#include "gfx/device.h"
#include "gfx/resources.h"
#include "mesh/material.h"

namespace valcor {

class GeometryBatch;
class Mesh;

struct RenderVertex {
  float position[3];
  float normal[3];
  float uv[2];
  uint32_t color;
};
static_assert(sizeof(RenderVertex) == 36);

struct RenderFace {
  uint32_t corners[3];
  // Corners used: 3 triangles, 2 lines.
  uint32_t count;
};

inline constexpr int32_t TriangleGeometry = 0;
inline constexpr int32_t LineGeometry = 1;

struct MeshGroup {
  int32_t kind = TriangleGeometry;
  Array<uint32_t> faceIndices;
  Array<const RenderVertex*> groupVertices;
  Array<uint32_t> indices;
  Material* material = nullptr;
  GeometryBatch* batch = nullptr;
};

class RenderMesh : public GpuResource {
 public:
  RenderMesh(GraphicsDevice* device, bool dynamic, const Mesh& mesh);
  ~RenderMesh() override;

  // After the buffers it fills.
  int32_t releaseOrder() const override { return 1; }
  // Refills every static group's batch; nothing for a dynamic mesh.
  bool restore() override;
  bool release() override { return true; }

  // Rebuilds everything from a mesh (triangulating a copy when the mesh has
  // polygons).
  void build(const Mesh& mesh);

  uint32_t groupCount() const { return groups.size(); }
  MeshGroup& group(uint32_t i) { return *groups[i]; }
  const MeshGroup& group(uint32_t i) const { return *groups[i]; }

  Array<RenderVertex> vertices;
  Array<RenderFace> faces;
  Array<MeshGroup*> groups;
  bool dynamic;
  Box box;
  GraphicsDevice* device;

 private:
  void clearGroups();
};

// Copies a group's vertex records and indices into its batch.
void fillMeshGroup(void* group, GeometryBatch* batch);

}  // namespace valcor
