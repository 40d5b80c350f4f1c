#include "mesh/triangulate.h"

#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "mesh/material.h"
#include "mesh/mesh.h"

namespace valcor {

namespace {

// Vertex data travels as index + 1 so that point 0 is not a null pointer.
void* indexToData(uint32_t index) { return reinterpret_cast<void*>(uintptr_t(index) + 1u); }
int32_t dataToIndex(void* data) { return int32_t(reinterpret_cast<uintptr_t>(data) - 1u); }

void GLAPIENTRY onEdgeFlag(GLboolean, void*) {}

void GLAPIENTRY onVertex(void* vertexData, void* polygonData) {
  static_cast<PolygonTessellator*>(polygonData)->indices.append(dataToIndex(vertexData));
}

void GLAPIENTRY onError(GLenum, void*) {}

void GLAPIENTRY onCombine(GLdouble coords[3], void* neighbours[4], GLfloat weights[4], void** outData,
                          void* polygonData) {
  (void)neighbours;
  (void)weights;
  PolygonTessellator* t = static_cast<PolygonTessellator*>(polygonData);
  t->points.append(Vector3{float(coords[0]), float(coords[1]), float(coords[2])});
  *outData = indexToData(t->points.size() - 1);
}

using TessCallback = void(GLAPIENTRY*)();

}  // namespace

PolygonTessellator::~PolygonTessellator() {
  for (Array<Vector3>* c : contours) delete c;
}

void PolygonTessellator::addContour(const Vector3* contour, uint32_t count) {
  Array<Vector3>* copy = new Array<Vector3>();
  copy->reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    points.append(contour[i]);
    copy->append(contour[i]);
  }
  contours.append(copy);
  pointCount += count;
}

bool PolygonTessellator::run() {
  indices.clear();
  // The tessellator's sweep is not defined for infinite or NaN coordinates.
  for (const Vector3& p : points)
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
  indices.reserve(3 * pointCount);
  // GLU keeps pointers to the coordinates until the polygon ends.
  Array<double> coords(3 * pointCount);
  GLUtesselator* tess = gluNewTess();
  if (tess == nullptr) return false;
  gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<TessCallback>(onEdgeFlag));
  gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<TessCallback>(onVertex));
  gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<TessCallback>(onError));
  gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<TessCallback>(onCombine));
  gluTessBeginPolygon(tess, this);
  uint32_t running = 0;
  for (Array<Vector3>* contour : contours) {
    if (contour->empty()) continue;
    gluTessBeginContour(tess);
    for (const Vector3& p : *contour) {
      double* c = coords.data + 3 * running;
      c[0] = p.x;
      c[1] = p.y;
      c[2] = p.z;
      gluTessVertex(tess, c, indexToData(running));
      ++running;
    }
    gluTessEndContour(tess);
  }
  gluTessEndPolygon(tess);
  gluDeleteTess(tess);
  // A cut-off triangle at the end (after a tessellator error) is dropped.
  indices.resize(indices.size() - indices.size() % 3);
  return true;
}

namespace {

// Newell's normal of the face loop: robust for concave outlines.
Vector3 loopNormal(const Array<Vector3>& p) {
  Vector3 n;
  for (uint32_t i = 0; i < p.size(); ++i) {
    const Vector3& a = p[i];
    const Vector3& b = p[(i + 1) % p.size()];
    n += Vector3{(a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x), (a.x - b.x) * (a.y + b.y)};
  }
  return n;
}

// The face at faces[index] becomes triangles appended at the end; it is
// marked in dead for the caller to drop.
bool tessellateAt(Mesh& mesh, uint32_t index, Array<uint8_t>& dead) {
  // A copy: the face array grows below.
  const MeshFace face = *mesh.faces[index];
  const Vector4 faceNormal = mesh.faceNormal(index);
  Array<uint32_t> corners;
  Array<Vector3> positions;
  Array<Vector2> uvs;
  for (auto c = mesh.corners(&face).begin(); c != mesh.corners(&face).end(); ++c) {
    corners.append((*c)->origin);
    positions.append(xyz(mesh.position((*c)->origin)));
    uvs.append(mesh.cornerUv(c.index()));
  }

  PolygonTessellator tessellator;
  tessellator.addContour(positions.data, positions.size());
  if (!tessellator.run()) {
    // No tessellation (coordinates that are not finite): a fan keeps the
    // face's corners and orientation.
    tessellator.indices.clear();
    for (uint32_t i = 1; i + 1 < positions.size(); ++i) {
      tessellator.indices.append(0);
      tessellator.indices.append(int32_t(i));
      tessellator.indices.append(int32_t(i + 1));
    }
  }

  for (MeshHalfEdge* h : mesh.corners(&face)) h->face = MeshNone;
  if (dead.size() < mesh.faces.size()) {
    uint32_t from = dead.size();
    dead.resize(mesh.faces.size());
    std::fill(dead.begin() + from, dead.end(), uint8_t(0));
  }
  dead[index] = 1;

  for (uint32_t i = tessellator.pointCount; i < tessellator.points.size(); ++i) {
    mesh.addVertex(point4(tessellator.points[i]));
    corners.append(mesh.vertices.size() - 1);
    uvs.append(Vector2{});
  }
  Vector3 normal = loopNormal(positions);
  const Array<int32_t>& t = tessellator.indices;
  for (uint32_t i = 0; i + 2 < t.size(); i += 3) {
    uint32_t k[3] = {uint32_t(t[i]), uint32_t(t[i + 1]), uint32_t(t[i + 2])};
    if (k[0] >= corners.size() || k[1] >= corners.size() || k[2] >= corners.size()) continue;
    // The tessellator picks its own orientation; the triangles keep the face's.
    Vector3 a = xyz(mesh.position(corners[k[0]]));
    Vector3 side = cross(xyz(mesh.position(corners[k[1]])) - a, xyz(mesh.position(corners[k[2]])) - a);
    if (dot(side, normal) < 0.0f) {
      uint32_t swap = k[1];
      k[1] = k[2];
      k[2] = swap;
    }
    const uint32_t tri[3] = {corners[k[0]], corners[k[1]], corners[k[2]]};
    const Vector2 triUvs[3] = {uvs[k[0]], uvs[k[1]], uvs[k[2]]};
    // Degenerate output (a repeated corner) is refused by addFace and skipped.
    MeshFace* f = mesh.addFaceByIndex(tri, triUvs, 3);
    if (f == nullptr) continue;
    f->material = face.material;
    f->selected = face.selected;
    mesh.setFaceNormal(mesh.faceIndex(f), faceNormal);
    f->group = face.group;
  }
  return true;
}

// Quad (c0, c1, c2, c3) into (c0, c1, c2) in the quad's slot and (c0, c2, c3)
// at the end, by splicing one new diagonal edge into the quad's loop.
void splitQuad(Mesh& mesh, uint32_t index) {
  const uint32_t q0 = mesh.faces[index]->halfEdge;
  const uint32_t q1 = mesh.next(q0);
  const uint32_t q2 = mesh.next(q1);
  const uint32_t q3 = mesh.next(q2);
  const uint32_t diagonal = mesh.newEdge(mesh.origin(q0), mesh.origin(q2));
  const uint32_t d02 = 2 * diagonal, d20 = d02 + 1;
  mesh.setCornerUv(d20, mesh.cornerUv(q2));
  mesh.setCornerUv(d02, mesh.cornerUv(q0));
  MeshHalfEdge* h = mesh.halfEdges[0];

  mesh.link(q1, d20);
  mesh.link(d20, q0);
  mesh.link(d02, q2);
  mesh.link(q3, d02);

  // The quad's record becomes triangle A, which keeps the quad's attributes.
  const uint32_t b = mesh.faces.size();
  h[d20].face = index;
  h[d02].face = b;
  h[q2].face = b;
  h[q3].face = b;
  MeshFace* quad = mesh.faces[index];
  const MeshFace copy{d02, quad->material, quad->selected, quad->group};
  *mesh.newFace() = copy;
  mesh.setFaceNormal(b, mesh.faceNormal(index));
}

bool keepsPolygon(const MeshFace* f) { return f->material != nullptr && f->material->geometryMode != 0; }

void dropDead(Mesh& mesh, Array<uint8_t>& dead) {
  uint32_t from = dead.size();
  dead.resize(mesh.faces.size());
  std::fill(dead.begin() + from, dead.end(), uint8_t(0));
  mesh.dropFaces(dead);
}

}  // namespace

bool tessellateFace(Mesh& mesh, MeshFace* face) {
  uint32_t index = mesh.faceIndex(face);
  if (index >= mesh.faces.size()) return false;
  mesh.markEdited();
  Array<uint8_t> dead;
  bool ok = tessellateAt(mesh, index, dead);
  dropDead(mesh, dead);
  return ok;
}

bool Mesh::triangulate() {
  if (allTriangles) return true;
  // Room for the second triangle of every quad, so the loop below never
  // reallocates the arrays.
  uint32_t quads = 0;
  for (const MeshFace* f : faces)
    if (!keepsPolygon(f) && cornerCount(f) == 4) ++quads;
  reserveFor(faces.storage(uint64_t(faces.size()) + quads), uint64_t(faces.size()) + quads);
  reserveFor(edges.storage(uint64_t(edges.size()) + quads), uint64_t(edges.size()) + quads);
  reserveFor(halfEdges.storage(uint64_t(halfEdges.size()) + 2 * quads), uint64_t(halfEdges.size()) + 2 * quads);
  if (!cornerUvs.empty())
    reserveFor(cornerUvs.storage(uint64_t(cornerUvs.size()) + 2 * quads), uint64_t(cornerUvs.size()) + 2 * quads);
  Array<uint8_t> dead;
  bool holes = false;
  for (uint32_t i = faces.size(); i-- > 0;) {
    const MeshFace* f = faces[i];
    if (keepsPolygon(f)) continue;
    uint32_t n = cornerCount(f);
    if (n == 3) continue;
    markEdited();
    if (n == 4) {
      splitQuad(*this, i);
      continue;
    }
    if (!tessellateAt(*this, i, dead)) {
      dropDead(*this, dead);
      return false;
    }
    holes = true;
  }
  if (holes) dropDead(*this, dead);
  allTriangles = 1;
  return true;
}

}  // namespace valcor
