/*
 * Builds polygon meshes for a graph of operators: some make primitives from numbers alone, others
 * copy the mesh of input 0 and edit it, and one appends the meshes of its inputs. An execute reads
 * its parameters by position, so those indices must match the catalogue entry that the constructor
 * passes to addEntryParameters. It writes into the inherited mesh, which preExecute must have
 * emptied first, since vertices and faces are appended. Where counts multiply, they are clamped
 * and checked by fitsContent before the large allocation. Code that moves vertices must then
 * refresh normals and bounds, because neither follows a direct write to positions.
 */
#include "mesh/mesh_operators.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base/matrix.h"
#include "base/scalar.h"
#include "base/spline.h"
#include "mesh/material.h"
#include "mesh/uv_projection.h"
#include "ops/budget.h"
#include "ops/catalogue_mesh.h"
#include "ops/registry.h"

namespace valcor {

namespace {

constexpr float TwoPi = 6.28318530717959f;

// A count of segments or copies as stored, except that a negative count
// is none and a count is at most the elements a mesh may hold: every
// segment or copy adds at least one, so larger counts could only run loops
// that make nothing.
uint32_t countOf(int32_t v) { return uint32_t(std::clamp<int64_t>(v, 0, MaximumMeshElements)); }

// Segments around one shared vertex (a sphere's pole, a cylinder's centre
// and axis): each face added there scans the vertex's edges, so a fan of n
// faces costs n^2 steps. Above this, the count is held here.
constexpr uint32_t MaximumFanSegments = 4096;

// For counts of sides that meet in one vertex. For example 10000 sides become 4096, while 24 stays
// 24 and a negative count becomes 0.
uint32_t fanCountOf(int32_t v) { return std::min(countOf(v), MaximumFanSegments); }

// Room for n copies, within what a mesh may hold.
uint32_t totalOf(uint32_t each, uint64_t n) {
  // The product is taken in 64 bits before it is clamped. In 32 bits, 3000000 vertices times 2000
  // copies would wrap to a small number and pass the content check.
  uint64_t total = uint64_t(each) * n;
  return uint32_t(std::min<uint64_t>(total, MaximumMeshElements));
}


// Angles are stored in turns, so 0.25 becomes about 1.5708 radians, a quarter circle.
Vector3 turnsToRadians(const Vector3& turns) { return turns * TwoPi; }

// Inverse transpose for normals. A singular matrix has no inverse; its
// cofactor matrix (the inverse transpose times the determinant) still maps
// normals of the flattened shape.
Matrix4x4 normalMatrix(const Matrix4x4& m) {
  // Works on a copy, because inverse overwrites its argument and the cofactor branch still needs
  // the untouched m.
  Matrix4x4 n = m;
  if (inverse(n)) {
    transpose(n);
  } else {
    const float* a = m.m;
    // Example: scale (2, 1, 0) leaves a[0] = 2, a[5] = 1 and a[10] = 0, so the only product that
    // survives is n.m[10] = 2. Normals then map onto the z axis, which is the direction the
    // flattened shape faces.
    n = Matrix4x4{};
    n.m[0] = a[5] * a[10] - a[6] * a[9];
    n.m[1] = a[6] * a[8] - a[4] * a[10];
    n.m[2] = a[4] * a[9] - a[5] * a[8];
    n.m[4] = a[2] * a[9] - a[1] * a[10];
    n.m[5] = a[0] * a[10] - a[2] * a[8];
    n.m[6] = a[1] * a[8] - a[0] * a[9];
    n.m[8] = a[1] * a[6] - a[2] * a[5];
    n.m[9] = a[2] * a[4] - a[0] * a[6];
    n.m[10] = a[0] * a[5] - a[1] * a[4];
  }
  // Normals go through transformPoint like positions do, so the offset elements must be zero or a
  // moved mesh would have its normals shifted as well.
  n.m[12] = n.m[13] = n.m[14] = 0.0f;
  return n;
}

// Expects n to be normalMatrix(m); with m itself, a non-uniform scale would tilt normals off the
// surface. The w of position and normal passes through unchanged. The normal is not brought back
// to unit length here, so a scale in m also changes its length.
void transformVertex(Mesh& mesh, uint32_t i, const Matrix4x4& m, const Matrix4x4& n) {
  Vector4* p = mesh.positions[i];
  *p = point4(transformPoint(xyz(*p), m), p->w);
  const Vector4 normal = mesh.vertexNormal(i);
  mesh.setVertexNormal(i, point4(transformPoint(xyz(normal), n), normal.w));
}

Vector2 vector2Of(const OperatorParameter* p) { return {p->asFloat(0), p->asFloat(1)}; }

template <typename T>
Operator* create() {
  // A failed allocation gives a null pointer instead of an exception, so whoever calls this
  // factory has to test the result.
  return new (std::nothrow) T();
}

}  // namespace

bool passesModeFilter(int32_t mode, uint8_t selected) {
  switch (mode) {
    case 0:
      return true;
    case 1:
      return selected != 0;
    case 2:
      return selected == 0;
    default:
      return false;
  }
}

// --- 30 GridMesh ---

GridMesh::GridMesh() { addEntryParameters(*this, catalogue::GridMesh); }

// Lays out (nx + 1) * (nz + 1) vertices row by row along x, then joins neighbouring rows with
// quads. Vertex (r, c) therefore has index r * (nx + 1) + c, which the face loop depends on.
void GridMesh::execute(GraphicsDevice*) {
  // 0 segments along an axis is one row of vertices there, without faces.
  const uint32_t nx = countOf(parameter(0)->asInt(0));
  const uint32_t nz = countOf(parameter(0)->asInt(1));
  const float sx = parameter(1)->asFloat(0);
  const float sz = parameter(1)->asFloat(1);
  // The products are widened to 64 bits for this check. The plain 32-bit products in reserve are
  // sound only because the check has already bounded them.
  if (!fitsContent(uint64_t(nx + 1) * (nz + 1), uint64_t(nx) * nz)) return;
  mesh.reserve((nx + 1) * (nz + 1), nx * nz);
  // With 0 segments this division is not finite, but the loop along that axis runs once and adds
  // the step only after its vertex is made, so the value never reaches a vertex.
  const float stepX = sx / float(nx);
  const float stepZ = sz / float(nz);
  const float stepU = 1.0f / float(nx);
  const float stepV = 1.0f / float(nz);
  const Vector4 up{0, 1, 0, 0};
  // z starts at the positive edge and falls while v rises. With sz = 2 and nz = 2 the rows lie at
  // z = 1, 0, -1 with v = 0, 0.5, 1.
  float z = sz / 2.0f;
  float v = 0.0f;
  for (uint32_t r = 0; r <= nz; ++r) {
    float x = -sx / 2.0f;
    float u = 0.0f;
    for (uint32_t c = 0; c <= nx; ++c) {
      mesh.addVertex(Vector4{x, 0, z, 0}, Vector2{u, v}, up);
      x += stepX;
      u += stepU;
    }
    z -= stepZ;
    v += stepV;
  }
  const uint32_t row = nx + 1;
  for (uint32_t r = 0; r < nz; ++r)
    for (uint32_t c = 0; c < nx; ++c) {
      // Corner order gives a face that looks towards +y, in agreement with the normal set below.
      // With nx = 2 a row holds 3 vertices and the first quad is 3, 0, 1, 4. A refused quad comes
      // back null and has no normal to set.
      MeshFace* f = mesh.addQuad((r + 1) * row + c, r * row + c, r * row + c + 1, (r + 1) * row + c + 1);
      if (f != nullptr) mesh.setFaceNormal(mesh.faceIndex(f), up);
    }
  mesh.boundsCentre = Vector4{0, 0, 0, 0};
  // Bounds follow directly from the size. The plane has no height, so the box is given a thickness
  // of 0.01 in y to keep it from being flat.
  mesh.boundsMin = Vector4{-sx / 2.0f, -0.01f / 2.0f, -sz / 2.0f, 0};
  mesh.boundsMax = Vector4{sx / 2.0f, 0.01f / 2.0f, sz / 2.0f, 0};
}

// --- 34 CylinderMesh ---

CylinderMesh::CylinderMesh() { addEntryParameters(*this, catalogue::CylinderMesh); }

// Vertex order carries the whole method: a + 1 rings of b vertices from bottom to top, then the
// top centre, the inner axis vertices from top to bottom, and the bottom centre. With a = 2, b = 4
// and a closed partial sweep, the rings take 0 to 11, the top is 12, the axis vertex 13 and the
// bottom 14. Faces are built from these indices alone, so a change in order breaks them.
void CylinderMesh::execute(GraphicsDevice*) {
  const float radius = parameter(0)->asFloat();
  const float height = parameter(1)->asFloat();
  // Fewer than one ring or three sides make degenerate shapes, which the
  // mesh refuses face by face; the loops below are signed for them.
  const uint32_t a = countOf(parameter(2)->asInt());
  const uint32_t b = fanCountOf(parameter(3)->asInt());
  const float sweep = parameter(4)->asFloat();
  // Vertices are the rings plus up to a + 1 on the axis for a of at least 1. Faces are a * b side
  // quads, 2 * b cap triangles and 2 * a quads for the closing walls, whether or not the caps and
  // walls are asked for.
  if (!fitsContent(uint64_t(a + 1) * b + a + 1, uint64_t(a + 2) * b + 2 * uint64_t(a))) return;
  const float topScale = parameter(5)->asFloat();
  const uint8_t caps = parameter(6)->asByte();
  const bool closeSweep = parameter(7)->asBool();
  // Subtracted from the loop limits below: a sweep of less than one turn must not join its last
  // column back to the first.
  const uint32_t partial = sweep < 1.0f ? 1 : 0;
  const bool topCap = (caps & 1) != 0;
  const bool bottomCap = (caps & 2) != 0;
  const bool closing = closeSweep && partial;

  mesh.reserve((a + 1) * b + 2, (a + 2) * b);
  float y = -height / 2.0f;
  float r = radius;
  const float ringStep = height / float(a);
  // The radius changes linearly per ring. Radius 1 with a top scale of 0 and a = 2 gives 1, 0.5,
  // 0, a cone.
  const float radiusStep = (radius - radius * topScale) / float(a);
  const float angleStep = sweep * TwoPi / float(b);
  for (uint32_t i = 0; i <= a; ++i) {
    float theta = 0.0f;
    for (uint32_t j = 0; j < b; ++j) {
      mesh.addVertex(Vector4{r * cos(theta), y, r * sin(theta), 0});
      theta += angleStep;
    }
    y += ringStep;
    r -= radiusStep;
  }
  // These stay 0 when the centre vertex is not made. That is harmless because the faces that use
  // them are added under the same flags.
  uint32_t top = 0;
  uint32_t bottom = 0;
  if (topCap || closing) {
    top = mesh.vertices.size();
    mesh.addVertex(Vector4{0, height / 2.0f, 0, 0}, Vector2{0.5f, 0.5f});
  }
  // Inner axis vertices, one at the height of each ring between the ends. With a = 3, k runs 2, 1
  // and gives heights of height / 6 and -height / 6. The signed counter matters: for a = 0 it
  // starts at -1 and the loop is skipped, where an unsigned one would wrap.
  if (closing)
    for (int64_t k = int64_t(a) - 1; k >= 1; --k)
      mesh.addVertex(Vector4{0, float(k) * height / float(a) - height / 2.0f, 0, 0});
  if (bottomCap || closing) {
    bottom = mesh.vertices.size();
    mesh.addVertex(Vector4{0, -height / 2.0f, 0, 0}, Vector2{0.5f, 0.5f});
  }
  for (uint32_t i = 0; i < a; ++i)
    for (uint32_t j = 0; j + partial < b; ++j) {
      // Wraps the last column to column 0 on a full turn; on a partial sweep the loop limit stops
      // before that quad.
      uint32_t jn = (j + 1) % b;
      mesh.addQuad(i * b + j, (i + 1) * b + j, (i + 1) * b + jn, i * b + jn);
    }
  // The limit is computed signed, since b = 0 with a partial sweep gives -1, which must end the
  // loop at once. On a full turn j reaches b, and j % b closes the fan at vertex 0 of the ring.
  // Top and bottom list their rim vertices in opposite order so that the two caps face away from
  // each other.
  for (uint32_t j = 1; int64_t(j) <= int64_t(b) - partial; ++j) {
    if (topCap) mesh.addTriangle(top, a * b + (j % b), a * b + j - 1);
    if (bottomCap) mesh.addTriangle(bottom, j - 1, j % b);
  }
  if (closing)
    for (uint32_t i = 0; i < a; ++i) {
      // Two flat walls run from the axis to the first and last columns. Because the axis vertices
      // were added in one unbroken run, bottom - i is the one at the height of ring i, and bottom
      // - a is the top. With a = 2, b = 4 and i = 0 the quads are 13, 4, 0, 14 and 14, 3, 7, 13.
      mesh.addQuad(bottom - i - 1, (i + 1) * b, i * b, bottom - i);
      mesh.addQuad(bottom - i, (i + 1) * b - 1, (i + 2) * b - 1, bottom - i - 1);
    }
  mesh.computeNormals();
  projectUVs(mesh, UvCylindrical, Vector3{0, 0, 1}, Vector3{0, 1, 0}, Vector3{0, 0, 0},
             Vector2{1.0f, 6.0f / height});
}

// --- 35 SphereMesh ---

SphereMesh::SphereMesh() { addEntryParameters(*this, catalogue::SphereMesh); }

// Vertices 0 and 1 are the top and bottom poles, followed by b - 1 rings of a vertices from top to
// bottom. The poles get triangle fans and the rings between them quads: a = 8 and b = 4 give 26
// vertices and 32 faces.
void SphereMesh::execute(GraphicsDevice*) {
  // Fewer than three segments or rings make degenerate shapes, which the
  // mesh refuses face by face; without rings (b below 2) there are only the
  // poles.
  const uint32_t a = fanCountOf(parameter(0)->asInt(0));
  const uint32_t b = countOf(parameter(0)->asInt(1));
  const float r = parameter(1)->asFloat();
  // Guards the subtraction, as b = 0 would otherwise wrap to a huge unsigned count.
  const uint32_t rings = b > 0 ? b - 1 : 0;
  if (!fitsContent(uint64_t(a) * rings + 2, uint64_t(a) * b)) return;
  mesh.reserve(a * rings + 2, a * b);
  mesh.addVertex(Vector4{0, r, 0, 0});
  mesh.addVertex(Vector4{0, -r, 0, 0});
  for (uint32_t i = 1; i < b; ++i) {
    // Latitude runs between the poles without reaching them. With b = 4 it is -45, 0 and 45
    // degrees, and the negated sine below puts the first ring at the top.
    float phi = (float(i) * 180.0f / float(b) - 90.0f) * TwoPi / 360.0f;
    for (uint32_t j = 0; j < a; ++j) {
      float theta = (float(j) * 360.0f / float(a)) * TwoPi / 360.0f;
      mesh.addVertex(Vector4{r * cos(phi) * cos(theta), -r * sin(phi), r * cos(phi) * sin(theta), 0});
    }
  }
  // Index of vertex j on ring g, past the two poles. j may equal a: with a = 8, idx(8, 1) wraps to
  // the start of ring 1, index 10.
  auto idx = [a](uint32_t j, uint32_t g) { return (j % a) + g * a + 2; };
  // The test on b is needed because b - 2 below is unsigned and would wrap for 0 or 1.
  for (uint32_t j = 0; j < a && b >= 2; ++j) {
    mesh.addTriangle(0, idx(j + 1, 0), idx(j, 0));
    mesh.addTriangle(idx(j, b - 2), idx(j + 1, b - 2), 1);
    // Written as g + 3 <= b, since b - 3 would wrap for b = 2, where there is one ring and no
    // quads.
    for (uint32_t g = 0; g + 3 <= b; ++g) mesh.addQuad(idx(j, g), idx(j + 1, g), idx(j + 1, g + 1), idx(j, g + 1));
  }
  projectUVs(mesh, UvSpherical, Vector3{0, 0, 1}, Vector3{0, 1, 0}, Vector3{0, 0, 0}, Vector2{1, 1});
  mesh.computeNormals();
}

// --- 63 PointMesh ---

PointMesh::PointMesh() { addEntryParameters(*this, catalogue::PointMesh); }

// The vertex is a container for data: its position holds the colour and its normal holds the other
// parameters. Diffusion is cubed, so 0.5 is stored as 0.125. It goes after the vertices of the
// input, and without an input it is the only one.
void PointMesh::execute(GraphicsDevice*) {
  copyFirstInput();
  const OperatorParameter* colour = parameter(0);
  float diffusion = parameter(2)->asFloat();
  mesh.addVertex(Vector4{colour->asFloat(0), colour->asFloat(1), colour->asFloat(2), 1.0f}, Vector2{},
                 Vector4{parameter(1)->asFloat(), diffusion * diffusion * diffusion, parameter(3)->asFloat(), 0});
}

// --- 43 SelectMesh ---

SelectMesh::SelectMesh() { addEntryParameters(*this, catalogue::SelectMesh); }

// Inverts the box transform and tests each vertex in the box's own space, where the box is the
// unit cube around the origin. Vertices are tested once up front; edges and faces then combine
// those results.
void SelectMesh::execute(GraphicsDevice*) {
  copyFirstInput();
  const int32_t kind = parameter(0)->asInt();
  const int32_t operation = parameter(1)->asInt();
  const uint32_t g = uint32_t(parameter(2)->asInt());
  // Operations beyond toggle are not defined: they change nothing.
  if (operation < 0 || operation > 3) return;
  // Operation 0 replaces the selection, so elements outside are cleared. Operations 1 (add), 2
  // (remove) and 3 (toggle) leave elements outside as they were.
  const bool setting = operation == 0;
  auto apply = [operation](uint8_t old) -> uint8_t {
    switch (operation) {
      case 2:
        return 0;
      case 3:
        return old ? 0 : 1;
      default:
        return 1;
    }
  };
  Matrix4x4 box = compose(turnsToRadians(parameter(5)->asVector3()), parameter(4)->asVector3(),
                          parameter(6)->asVector3(), false);
  // A box flattened to no volume (a zero scale) contains nothing.
  const bool hasVolume = inverse(box);
  // Starts as all outside, which is what remains when the box has no volume. Operation 0 then
  // clears the selection of the chosen kind.
  std::vector<uint8_t> inside(mesh.vertices.size(), 0);
  for (uint32_t i = 0; i < mesh.vertices.size(); ++i) {
    if (!hasVolume) break;
    Vector3 q = transformPoint(xyz(mesh.position(i)), box);
    // The limits are inclusive, so a vertex exactly on a side of the box counts as inside.
    inside[i] = q.x >= -0.5f && q.x <= 0.5f && q.y >= -0.5f && q.y <= 0.5f && q.z >= -0.5f && q.z <= 0.5f;
  }
  // The group is written for each element inside, even when the operation deselects it.
  auto update = [&](bool in, uint8_t& selected, uint32_t& group) {
    if (in) {
      selected = apply(selected);
      group = g;
    } else if (setting) {
      selected = 0;
      group = 0;
    }
  };
  switch (kind) {
    case 0:
      for (uint32_t i = 0; i < mesh.vertices.size(); ++i)
        update(inside[i], mesh.vertices[i]->selected, mesh.vertices[i]->group);
      break;
    case 1:
      // Edge i owns half-edges 2 * i and 2 * i + 1, whose origins are its two ends. Both must be
      // inside; an edge that merely crosses the box is not chosen.
      for (uint32_t i = 0; i < mesh.edges.size(); ++i)
        update(inside[mesh.origin(2 * i)] && inside[mesh.origin(2 * i + 1)], mesh.edges[i]->selected,
               mesh.edges[i]->group);
      break;
    case 2:
      for (MeshFace* f : mesh.faces) {
        // Clearing first happens only for operation 0, where apply ignores the old value. Toggle
        // needs the old value, so it must not be cleared before apply reads it.
        if (setting) {
          f->selected = 0;
          f->group = 0;
        }
        bool all = true;
        for (const MeshHalfEdge* h : mesh.corners(f)) all = all && inside[h->origin];
        if (all) {
          f->selected = apply(f->selected);
          f->group = g;
        }
      }
      break;
    default:
      break;
  }
}

// --- 33 DeleteMesh ---

DeleteMesh::DeleteMesh() { addEntryParameters(*this, catalogue::DeleteMesh); }

void DeleteMesh::execute(GraphicsDevice*) {
  copyFirstInput();
  const int32_t kind = parameter(0)->asInt();
  const uint32_t g = uint32_t(parameter(1)->asInt());
  // Differs from passesGroupFilter: here it is the element's group 0 that matches any g. With g =
  // 0, selected elements of group 5 stay; with g = 5, those of groups 0 and 5 go.
  auto chosen = [g](uint8_t selected, uint32_t group) { return selected != 0 && (group == 0 || group == g); };
  switch (kind) {
    case 0:
      // Removal shrinks the array during the walk, so it runs from the last index down. The test
      // comes before the decrement, which lets the unsigned counter handle index 0 and still stop.
      for (uint32_t i = mesh.vertices.size(); i-- > 0;)
        if (chosen(mesh.vertices[i]->selected, mesh.vertices[i]->group)) mesh.removeVertex(i);
      break;
    case 1:
      for (uint32_t i = mesh.edges.size(); i-- > 0;)
        if (chosen(mesh.edges[i]->selected, mesh.edges[i]->group)) mesh.removeEdge(i);
      break;
    case 2: {
      // Marks are collected for the whole mesh first and handed over in one call, so no face index
      // changes while the choice is being made.
      std::vector<uint8_t> faces(mesh.faces.size());
      for (uint32_t i = 0; i < mesh.faces.size(); ++i) faces[i] = chosen(mesh.faces[i]->selected, mesh.faces[i]->group);
      mesh.removeFaces(faces.data(), true);
      break;
    }
    default:
      break;
  }
}

// --- 41 MaterialMesh ---

MaterialMesh::MaterialMesh() { addEntryParameters(*this, catalogue::MaterialMesh); }

// Faces are pointed at the material, not given a copy, so that object has to stay alive for as
// long as the mesh is used.
void MaterialMesh::execute(GraphicsDevice*) {
  copyFirstInput();
  const int32_t mode = parameter(0)->asInt();
  const int32_t g = parameter(1)->asInt();
  Material* material = materialOf(inputOf(1, CategoryMaterial));
  for (MeshFace* f : mesh.faces)
    if (passesModeFilter(mode, f->selected) && passesGroupFilter(g, f->group)) f->material = material;
}

// --- 40 UvTransformMesh ---

UvTransformMesh::UvTransformMesh() { addEntryParameters(*this, catalogue::UvTransformMesh); }

void UvTransformMesh::execute(GraphicsDevice*) {
  copyFirstInput();
  const Vector2 s = vector2Of(parameter(0));
  const Vector2 o = vector2Of(parameter(1));
  const int32_t mode = parameter(2)->asInt();
  // Scale comes before offset: 0.5 with scale 2 and offset 0.1 becomes 1.1.
  auto map = [&](const Vector2& uv) { return Vector2{uv.x * s.x + o.x, uv.y * s.y + o.y}; };
  // Coordinates are kept per corner and per vertex. A corner belongs to one face and is mapped
  // once, but a vertex is met again in each face around it. Without this record, a scale of 2 on a
  // vertex shared by four selected faces would act as 16.
  std::vector<uint8_t> visited(mesh.vertices.size(), 0);
  const Mesh& read = mesh;
  for (const MeshFace* f : read.faces) {
    if (!passesModeFilter(mode, f->selected)) continue;
    for (auto c = read.corners(f).begin(); c != read.corners(f).end(); ++c) {
      mesh.setCornerUv(c.index(), map(read.cornerUv(c.index())));
      const uint32_t v = (*c)->origin;
      if (!visited[v]) {
        visited[v] = 1;
        mesh.setVertexUv(v, map(read.vertexUv(v)));
      }
    }
  }
}

// --- 62 UvMapMesh ---

UvMapMesh::UvMapMesh() { addEntryParameters(*this, catalogue::UvMapMesh); }

void UvMapMesh::execute(GraphicsDevice*) {
  copyFirstInput();
  projectUVs(mesh, parameter(1)->asInt(), parameter(2)->asVector3(), parameter(3)->asVector3(),
             parameter(4)->asVector3(), vector2Of(parameter(5)));
}

// --- 37 TransformMesh ---

TransformMesh::TransformMesh() { addEntryParameters(*this, catalogue::TransformMesh); }

// The filters look at the vertices' own selection and group, not at those of faces, so a face may
// have just some of its corners moved. That is why face normals are recomputed from the corners,
// while vertex normals are carried along by n.
void TransformMesh::execute(GraphicsDevice*) {
  Matrix4x4 m = compose(turnsToRadians(parameter(1)->asVector3()), parameter(0)->asVector3(),
                        parameter(2)->asVector3(), parameter(3)->asBool());
  Matrix4x4 n = normalMatrix(m);
  const int32_t mode = parameter(4)->asInt();
  const int32_t g = parameter(5)->asInt();
  copyFirstInput();
  for (uint32_t i = 0; i < mesh.vertices.size(); ++i) {
    const MeshVertex* v = std::as_const(mesh).vertices[i];
    if (passesModeFilter(mode, v->selected) && passesGroupFilter(g, v->group)) transformVertex(mesh, i, m, n);
  }
  mesh.computeFaceNormals();
  mesh.updateBounds();
}

// --- 45 CloneMesh ---

CloneMesh::CloneMesh() { addEntryParameters(*this, catalogue::CloneMesh); }

// The scratch mesh is transformed again in each round and then appended, so the transform
// accumulates. An offset of 1 in x with 3 copies gives four meshes at x = 0, 1, 2 and 3; a scale
// of 0.5 gives sizes 1, 0.5, 0.25 and 0.125.
void CloneMesh::execute(GraphicsDevice*) {
  const Mesh* source = meshOf(inputOf(0, CategoryMesh));
  if (source == nullptr) return;
  const uint32_t copies = countOf(parameter(3)->asInt());
  Mesh scratch;
  scratch.append(*source);
  Matrix4x4 m = compose(turnsToRadians(parameter(1)->asVector3()), parameter(0)->asVector3(),
                        parameter(2)->asVector3(), false);
  Matrix4x4 n = normalMatrix(m);
  // One more than the copies, for the source itself. The total is clamped, so a request for too
  // many elements is cut short by the failing append below instead of being turned down here.
  const uint32_t vertices = totalOf(scratch.vertices.size(), uint64_t(copies) + 1);
  const uint32_t faces = totalOf(scratch.faces.size(), uint64_t(copies) + 1);
  if (!fitsContent(vertices, faces)) return;
  mesh.reserve(vertices, faces);
  // Every face normal is computed on the small scratch mesh before it is
  // appended: the copy's faces have the same corners, so the same normals.
  scratch.computeFaceNormals();
  mesh.append(scratch);
  // An empty source ends the loop at once; otherwise a large count would spin through rounds that
  // add nothing.
  for (uint32_t k = 0; k < copies && !scratch.vertices.empty(); ++k) {
    for (uint32_t i = 0; i < scratch.vertices.size(); ++i) transformVertex(scratch, i, m, n);
    scratch.computeFaceNormals();
    if (!mesh.append(scratch)) break;
  }
}

// --- 61 RadialCloneMesh ---

RadialCloneMesh::RadialCloneMesh() { addEntryParameters(*this, catalogue::RadialCloneMesh); }

void RadialCloneMesh::execute(GraphicsDevice*) {
  const float d = parameter(0)->asFloat();
  // 0 extra copies is the input alone, moved by the offset.
  const uint32_t copies = countOf(parameter(1)->asInt());
  const Vector3 extra = turnsToRadians(parameter(2)->asVector3());
  const Vector3 offset{0, 0, d};
  // The input takes one place on the circle too: 3 extra copies give a step of a quarter turn.
  const float step = TwoPi / float(uint64_t(copies) + 1);
  Vector3 angles = extra;
  const Mesh* source = meshOf(inputOf(0, CategoryMesh));
  if (source == nullptr) return;
  copyFirstInput();
  const uint32_t first = mesh.vertices.size();
  const uint32_t vertices = totalOf(first, uint64_t(copies) + 1);
  const uint32_t faces = totalOf(source->faces.size(), uint64_t(copies) + 1);
  if (!fitsContent(vertices, faces)) {
    // The input has already been copied in, so it must be cleared to leave the mesh empty as the
    // warning says.
    mesh.clear();
    return;
  }
  mesh.reserve(vertices, faces);
  // The first copy's arrays are what every further append of the source adds.
  Mesh copy;
  copy.append(*source);
  for (uint32_t k = 0; k < copies && first != 0; ++k) {
    angles += extra;
    angles.y += step;
    Matrix4x4 m;
    // The offset is applied before the rotation, which carries each copy around a circle of radius
    // d. The other way round, the copies would turn in place at one spot.
    translate(m, offset);
    rotateEuler(m, angles);
    Matrix4x4 n = normalMatrix(m);
    // Taken before the append, so that the loop below transforms just the vertices this copy
    // added.
    uint32_t start = mesh.vertices.size();
    if (!mesh.append(copy)) break;
    for (uint32_t i = start; i < mesh.vertices.size(); ++i) transformVertex(mesh, i, m, n);
  }
  Matrix4x4 t;
  translate(t, offset);
  // The input's own vertices get the offset without a rotation. A pure translation leaves normals
  // as they are, so only positions are written.
  for (uint32_t i = 0; i < first; ++i) {
    Vector4* p = mesh.positions[i];
    *p = point4(transformPoint(xyz(*p), t), p->w);
  }
  mesh.computeFaceNormals();
  // The appends grew the bounds by the untransformed copies.
  mesh.updateBounds();
}

// --- 38 MergeMesh ---

void MergeMesh::execute(GraphicsDevice*) {
  for (uint32_t i = 0; i < inputCount(); ++i) {
    const Mesh* source = meshOf(inputOf(i, CategoryMesh));
    // Inputs that are absent or not meshes are skipped. An input that leads back to this operator
    // is skipped too, as append would then read the arrays it is growing.
    if (source != nullptr && source != &mesh) mesh.append(*source);
  }
}

// --- 46 InvertMesh ---

void InvertMesh::execute(GraphicsDevice*) {
  copyFirstInput();
  // Flips all three axes, so (1, 2, 3) becomes (-1, -2, -3), and keeps w. This mirrors the shape
  // while corner order stays the same, so a closed shape ends up facing inwards; the normals are
  // recomputed to match.
  for (Vector4* p : mesh.positions) *p = Vector4{-p->x, -p->y, -p->z, p->w};
  mesh.updateBounds();
  mesh.computeNormals();
}

// --- 50 JitterMesh ---

JitterMesh::JitterMesh() { addEntryParameters(*this, catalogue::JitterMesh); }

void JitterMesh::execute(GraphicsDevice*) {
  copyFirstInput();
  const Vector3 amount = parameter(0)->asVector3();
  const int32_t mode = parameter(2)->asInt();
  // Seeding on each run makes the result repeatable: the same seed and the same vertex order give
  // the same offsets.
  seedRandom(parameter(1)->asInt());
  for (uint32_t i = 0; i < mesh.vertices.size(); ++i) {
    // Steps through x, y and z by index, which relies on them lying next to each other in that
    // order in both vector types.
    float* p = &mesh.positions[i]->x;
    const Vector4 normal = mesh.vertexNormal(i);
    const float* n = &normal.x;
    const float* a = &amount.x;
    for (int axis = 0; axis < 3; ++axis) {
      // Drawn before the mode is looked at, so both modes use the same sequence of numbers for a
      // given seed. Subtracting 0.5 centres the offset: an amount of 2 and a draw of 0.75 move the
      // vertex by 0.5. Mode 1 weights each axis by the normal's component, so axes the normal has
      // no part in stay put.
      float f = randomFloat();
      if (mode == 0) p[axis] += (f - 0.5f) * a[axis];
      if (mode == 1) p[axis] += (f - 0.5f) * a[axis] * n[axis];
    }
  }
  mesh.computeNormals();
  // The offsets move vertices out of the input's bounds.
  mesh.updateBounds();
}

// --- 60 BendMesh ---

BendMesh::BendMesh() { addEntryParameters(*this, catalogue::BendMesh); }

namespace {

// Three perpendicular unit axes with f along the given direction. up need not be perpendicular to
// it, but must not be parallel, as the cross product would then be zero. Forward (0, 0, 1) with up
// (0, 1, 0) gives r = (1, 0, 0) and y = (0, 1, 0). Because the axes are orthonormal, world undoes
// local.
struct BendFrame {
  Vector3 r, y, f;
  BendFrame(const Vector3& forward, const Vector3& up) {
    f = normalized(forward);
    r = normalized(cross(up, f));
    y = cross(f, r);
  }
  Vector3 local(const Vector3& q) const { return {dot(q, r), dot(q, y), dot(q, f)}; }
  Vector3 world(const Vector3& l) const { return r * l.x + y * l.y + f * l.z; }
};

}  // namespace

// Splits each vertex into a distance along the segment from a and a sideways offset, finds the
// curve point for that distance, and puts the offset back there. Control points use mesh units in
// x and y but fractions of the segment in z: points at z = 0, 1/3, 2/3 and 1 with x = y = 0 leave
// the mesh unchanged.
void BendMesh::execute(GraphicsDevice*) {
  copyFirstInput();
  const Vector3 up = normalized(parameter(1)->asVector3());
  const bool straight = parameter(2)->asBool();
  const Vector3 a = parameter(4)->asVector3();
  const Vector3 d = parameter(5)->asVector3() - a;
  // The test that follows is written as a negation so that a length that is not a number also
  // returns, leaving the copied input unbent.
  const float len = length(d);
  // A segment of no length has no direction to bend along.
  if (!(len > NearZero)) return;
  const Vector3 p0 = parameter(7)->asVector3();
  const Vector3 p1 = parameter(8)->asVector3();
  const Vector3 p2 = parameter(9)->asVector3();
  const Vector3 p3 = parameter(10)->asVector3();
  const BendFrame s(d, up);
  for (Vector4* v : mesh.positions) {
    Vector3 l = s.local(xyz(*v) - a);
    float t = l.z / len;
    // The curve is evaluated only between its ends. What lies beyond is kept in t - c and
    // continues in a straight line: with len = 4 and t = 1.25, c is 1 and the vertex sits 1 unit
    // past the end.
    float c = std::clamp(t, 0.0f, 1.0f);
    Vector3 q;
    Vector3 tangent;
    bezier(c, p0, p1, p2, p3, q, tangent);
    Vector3 point = a + s.world(Vector3{q.x, q.y, q.z * len});
    // The tangent's z needs the same scaling by len as the point, or the direction would not match
    // the curve as it is laid out in the mesh.
    Vector3 g = s.world(normalized(Vector3{tangent.x, tangent.y, tangent.z * len}));
    Vector3 along{l.x, l.y, (t - c) * len};
    // When straight is set, cross-sections keep the orientation of the segment and are only
    // shifted. Otherwise a frame is built around the tangent, so they turn with the curve.
    Vector3 moved = point + (straight ? s.world(along) : BendFrame(g, up).world(along));
    *v = point4(moved, v->w);
  }
  // Positions moved, so the bounds follow; normals stay as documented.
  mesh.updateBounds();
}

// Each entry must be paired with its own class: the factories share one signature, so a mix-up
// would compile and then create an operator with the wrong parameters.
void registerMeshOperators() {
  OperatorRegistry& r = OperatorRegistry::instance();
  r.registerType(catalogue::GridMesh, create<GridMesh>);
  r.registerType(catalogue::DeleteMesh, create<DeleteMesh>);
  r.registerType(catalogue::CylinderMesh, create<CylinderMesh>);
  r.registerType(catalogue::SphereMesh, create<SphereMesh>);
  r.registerType(catalogue::TransformMesh, create<TransformMesh>);
  r.registerType(catalogue::MergeMesh, create<MergeMesh>);
  r.registerType(catalogue::UvTransformMesh, create<UvTransformMesh>);
  r.registerType(catalogue::MaterialMesh, create<MaterialMesh>);
  r.registerType(catalogue::SelectMesh, create<SelectMesh>);
  r.registerType(catalogue::CloneMesh, create<CloneMesh>);
  r.registerType(catalogue::InvertMesh, create<InvertMesh>);
  r.registerType(catalogue::JitterMesh, create<JitterMesh>);
  r.registerType(catalogue::BendMesh, create<BendMesh>);
  r.registerType(catalogue::RadialCloneMesh, create<RadialCloneMesh>);
  r.registerType(catalogue::UvMapMesh, create<UvMapMesh>);
  r.registerType(catalogue::PointMesh, create<PointMesh>);
}

}  // namespace valcor
