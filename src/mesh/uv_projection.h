// Texture coordinate projection onto the corners of a mesh.
#pragma once

#include <cstdint>

#include "base/vector.h"

namespace valcor {

class Mesh;

enum UvProjectionMode : int32_t {
  UvSpherical = 0,
  UvHyperbolic = 1,  // u around the axis, v = atanh of the height
  UvCylindrical = 2,
  UvPlanar = 3,
  UvBox = 4,
};

// Triangulates the mesh, recomputes its normals, then sets every corner uv
// from its position in the frame looking from `pole` at the origin with
// `reference` as the up direction, relative to `centre`, scaled by `scale`.
// Vertex uvs stay; an unknown mode leaves the corner uvs as they were.
void projectUVs(Mesh& mesh, int32_t mode, const Vector3& reference, const Vector3& pole, const Vector3& centre,
                const Vector2& scale);

}  // namespace valcor
