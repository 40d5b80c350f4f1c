// The mesh operators: primitives, selection, deletion, materials, texture
// coordinates, transforms, copies and deformers.
#pragma once

#include "mesh/mesh_operator.h"

namespace valcor {

// Face mode filter: 0 every face, 1 selected faces, 2 unselected faces; any
// other value matches nothing. Vertices use the same rule.
bool passesModeFilter(int32_t mode, uint8_t selected);
// Group filter: g = 0 or the element's own group equals g.
inline bool passesGroupFilter(int32_t g, uint32_t group) { return g == 0 || uint32_t(g) == group; }

// 30: a subdivided plane in x-z facing +y.
class GridMesh : public MeshOperator {
 public:
  GridMesh();
  int32_t typeIdValue() const override { return 30; }
  void execute(GraphicsDevice* device) override;
};

// 33: removes selected vertices, edges or faces.
class DeleteMesh : public MeshOperator {
 public:
  DeleteMesh();
  int32_t typeIdValue() const override { return 33; }
  void execute(GraphicsDevice* device) override;
};

// 34: tube, cone or partial sweep, capped or open.
class CylinderMesh : public MeshOperator {
 public:
  CylinderMesh();
  int32_t typeIdValue() const override { return 34; }
  void execute(GraphicsDevice* device) override;
};

// 35: a UV sphere.
class SphereMesh : public MeshOperator {
 public:
  SphereMesh();
  int32_t typeIdValue() const override { return 35; }
  void execute(GraphicsDevice* device) override;
};

// 37: an affine transform of the vertices passing the filters.
class TransformMesh : public MeshOperator {
 public:
  TransformMesh();
  int32_t typeIdValue() const override { return 37; }
  void execute(GraphicsDevice* device) override;
};

// 38: all input meshes in order.
class MergeMesh : public MeshOperator {
 public:
  int32_t typeIdValue() const override { return 38; }
  void execute(GraphicsDevice* device) override;
};

// 40: scale and offset of the texture coordinates of filtered faces.
class UvTransformMesh : public MeshOperator {
 public:
  UvTransformMesh();
  int32_t typeIdValue() const override { return 40; }
  void execute(GraphicsDevice* device) override;
};

// 41: points filtered faces at the Material of input 1.
class MaterialMesh : public MeshOperator {
 public:
  MaterialMesh();
  int32_t typeIdValue() const override { return 41; }
  void execute(GraphicsDevice* device) override;
};

// 43: box selection of vertices, edges or faces.
class SelectMesh : public MeshOperator {
 public:
  SelectMesh();
  int32_t typeIdValue() const override { return 43; }
  void execute(GraphicsDevice* device) override;
};

// 45: a linear array of copies, copy k transformed k times.
class CloneMesh : public MeshOperator {
 public:
  CloneMesh();
  int32_t typeIdValue() const override { return 45; }
  void execute(GraphicsDevice* device) override;
};

// 46: point reflection through the origin.
class InvertMesh : public MeshOperator {
 public:
  int32_t typeIdValue() const override { return 46; }
  void execute(GraphicsDevice* device) override;
};

// 50: seeded random offsets of every vertex.
class JitterMesh : public MeshOperator {
 public:
  JitterMesh();
  int32_t typeIdValue() const override { return 50; }
  void execute(GraphicsDevice* device) override;
};

// 60: bends the mesh along a cubic Bezier curve.
class BendMesh : public MeshOperator {
 public:
  BendMesh();
  int32_t typeIdValue() const override { return 60; }
  void execute(GraphicsDevice* device) override;
};

// 61: copies spread around the y axis.
class RadialCloneMesh : public MeshOperator {
 public:
  RadialCloneMesh();
  int32_t typeIdValue() const override { return 61; }
  void execute(GraphicsDevice* device) override;
};

// 62: projected texture coordinates.
class UvMapMesh : public MeshOperator {
 public:
  UvMapMesh();
  int32_t typeIdValue() const override { return 62; }
  void execute(GraphicsDevice* device) override;
};

// 63: appends one vertex that carries the parameters (a fluid field descriptor).
class PointMesh : public MeshOperator {
 public:
  PointMesh();
  int32_t typeIdValue() const override { return 63; }
  void execute(GraphicsDevice* device) override;
};

// Registers the sixteen mesh operator types above.
void registerMeshOperators();

}  // namespace valcor
