// Polygon triangulation: quads split along one diagonal, larger polygons and
// multi-contour outlines through the GLU polygon tessellator.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/vector.h"

namespace valcor {

class Mesh;
struct MeshFace;

class PolygonTessellator {
 public:
  PolygonTessellator() = default;
  ~PolygonTessellator();
  PolygonTessellator(const PolygonTessellator&) = delete;
  PolygonTessellator& operator=(const PolygonTessellator&) = delete;

  void addContour(const Vector3* contour, uint32_t count);
  // Fills indices with separate triangles (odd winding rule); crossing points
  // the tessellator creates are appended to points. False, with no
  // triangles, when a point is not finite or no tessellator can be made.
  bool run();

  // Every contour point in order, then the crossing points.
  Array<Vector3> points;
  Array<Array<Vector3>*> contours;
  // Consecutive triples are triangles, as indices into points.
  Array<int32_t> indices;
  uint32_t pointCount = 0;
};

// Replaces one polygon face by triangles of the same orientation.
bool tessellateFace(Mesh& mesh, MeshFace* face);

}  // namespace valcor
