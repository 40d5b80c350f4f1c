#include "mesh/triangulate.h"

#include <GL/glu.h>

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

// The face at faces[index] becomes triangles appended at the end; its slot is
// set to null for the caller to compact.
bool tessellateAt(Mesh& mesh, uint32_t index) {
  MeshFace* face = mesh.faces[index];
  Array<MeshVertex*> corners;
  Array<Vector3> positions;
  Array<Vector2> uvs;
  MeshHalfEdge* h = face->halfEdge;
  do {
    corners.append(h->origin);
    positions.append(xyz(h->origin->position));
    uvs.append(h->uv);
    h = h->next;
  } while (h != face->halfEdge);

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

  do {
    h->face = nullptr;
    h = h->next;
  } while (h != face->halfEdge);
  mesh.faces[index] = nullptr;

  for (uint32_t i = tessellator.pointCount; i < tessellator.points.size(); ++i) {
    corners.append(mesh.addVertex(point4(tessellator.points[i])));
    uvs.append(Vector2{});
  }
  Vector3 normal = loopNormal(positions);
  const Array<int32_t>& t = tessellator.indices;
  for (uint32_t i = 0; i + 2 < t.size(); i += 3) {
    uint32_t k[3] = {uint32_t(t[i]), uint32_t(t[i + 1]), uint32_t(t[i + 2])};
    if (k[0] >= corners.size() || k[1] >= corners.size() || k[2] >= corners.size()) continue;
    // The tessellator picks its own orientation; the triangles keep the face's.
    Vector3 a = xyz(corners[k[0]]->position);
    Vector3 side = cross(xyz(corners[k[1]]->position) - a, xyz(corners[k[2]]->position) - a);
    if (dot(side, normal) < 0.0f) {
      uint32_t swap = k[1];
      k[1] = k[2];
      k[2] = swap;
    }
    MeshVertex* const tri[3] = {corners[k[0]], corners[k[1]], corners[k[2]]};
    const Vector2 triUvs[3] = {uvs[k[0]], uvs[k[1]], uvs[k[2]]};
    // Degenerate output (a repeated corner) is refused by addFace and skipped.
    MeshFace* f = mesh.addFace(tri, triUvs, 3);
    if (f == nullptr) continue;
    f->material = face->material;
    f->selected = face->selected;
    f->normal = face->normal;
    f->group = face->group;
  }
  mesh.freeFace(face);
  return true;
}

// Quad (c0, c1, c2, c3) into (c0, c1, c2) in the quad's slot and (c0, c2, c3)
// at the end, by splicing one new diagonal edge into the quad's loop.
void splitQuad(Mesh& mesh, uint32_t index) {
  MeshFace* quad = mesh.faces[index];
  MeshHalfEdge* q0 = quad->halfEdge;
  MeshHalfEdge* q1 = q0->next;
  MeshHalfEdge* q2 = q1->next;
  MeshHalfEdge* q3 = q2->next;
  MeshEdge* diagonal = mesh.newEdge(q0->origin, q2->origin);
  MeshHalfEdge* d02 = diagonal->first;
  MeshHalfEdge* d20 = diagonal->second;
  d20->uv = q2->uv;
  d02->uv = q0->uv;

  linkHalfEdges(q1, d20);
  linkHalfEdges(d20, q0);
  linkHalfEdges(d02, q2);
  linkHalfEdges(q3, d02);

  // The quad's record becomes triangle A, which keeps the quad's attributes.
  d20->face = quad;
  MeshFace* b = mesh.newFace();
  b->halfEdge = d02;
  b->material = quad->material;
  b->normal = quad->normal;
  b->selected = quad->selected;
  b->group = quad->group;
  d02->face = b;
  q2->face = b;
  q3->face = b;
  b->index = mesh.faces.size();
  mesh.faces.append(b);
}

bool keepsPolygon(const MeshFace* f) { return f->material != nullptr && f->material->geometryMode != 0; }

void compactFaces(Mesh& mesh) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < mesh.faces.size(); ++i)
    if (mesh.faces[i] != nullptr) mesh.faces[kept++] = mesh.faces[i];
  mesh.faces.resize(kept);
  mesh.reindexFaces();
}

}  // namespace

bool tessellateFace(Mesh& mesh, MeshFace* face) {
  uint32_t index = mesh.faceIndex(face);
  if (index >= mesh.faces.size()) return false;
  bool ok = tessellateAt(mesh, index);
  compactFaces(mesh);
  return ok;
}

bool Mesh::triangulate() {
  if (allTriangles) return true;
  bool holes = false;
  for (uint32_t i = faces.size(); i-- > 0;) {
    MeshFace* f = faces[i];
    if (keepsPolygon(f)) continue;
    uint32_t n = cornerCount(f);
    if (n == 3) continue;
    if (n == 4) {
      splitQuad(*this, i);
      continue;
    }
    if (!tessellateAt(*this, i)) {
      compactFaces(*this);
      return false;
    }
    holes = true;
  }
  if (holes) compactFaces(*this);
  allTriangles = 1;
  return true;
}

}  // namespace valcor
