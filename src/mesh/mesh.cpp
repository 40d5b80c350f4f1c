#include "mesh/mesh.h"

#include <algorithm>
#include <new>
#include <utility>

#include "base/scalar.h"

namespace valcor {

namespace {

// An edge record and its two half-edges share one pool block.
struct EdgeBlock {
  MeshEdge edge;
  MeshHalfEdge first;
  MeshHalfEdge second;
};

constexpr uint32_t MaximumChunkElements = 1u << 16;

// Corner scratch for addFace: on the stack for small faces.
template <typename T>
class CornerScratch {
 public:
  explicit CornerScratch(uint32_t n) {
    if (n > LocalCount) {
      heap.resize(n);
      items = heap.data;
    }
  }
  T& operator[](uint32_t i) { return items[i]; }

 private:
  static constexpr uint32_t LocalCount = 16;
  T local[LocalCount];
  T* items = local;
  Array<T> heap;
};

// A null or repeated corner; large polygons are checked by sorting.
bool hasRepeatedCorner(MeshVertex* const* v, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (v[i] == nullptr) return true;
  if (n <= 16) {
    for (uint32_t i = 0; i < n; ++i)
      for (uint32_t j = 0; j < i; ++j)
        if (v[j] == v[i]) return true;
    return false;
  }
  Array<MeshVertex*> sorted(n);
  for (uint32_t i = 0; i < n; ++i) sorted[i] = v[i];
  std::sort(sorted.begin(), sorted.end());
  return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
}

MeshHalfEdge* destinationHalfEdgeOf(MeshEdge* e, const MeshVertex* origin) {
  return e->first->origin == origin ? e->first : e->second;
}

}  // namespace

MeshPool::MeshPool(uint32_t bytes) : elementBytes((bytes + 15u) & ~15u) {}

MeshPool::~MeshPool() {
  reset();
  valcor::release(spare);
}

void MeshPool::addChunk(uint32_t elements) {
  size_t header = (sizeof(Chunk) + 15u) & ~size_t(15u);
  Chunk* chunk;
  if (spare != nullptr && spare->elements >= elements) {
    chunk = spare;
    spare = nullptr;
  } else {
    size_t bytes = header + size_t(elements) * elementBytes;
    chunk = static_cast<Chunk*>(allocate(bytes));
    if (chunk == nullptr) outOfMemory(bytes);
    chunk->elements = elements;
  }
  chunk->next = chunks;
  chunks = chunk;
  cursor = reinterpret_cast<uint8_t*>(chunk) + header;
  limit = cursor + size_t(chunk->elements) * elementBytes;
  if (nextChunkElements < MaximumChunkElements) nextChunkElements *= 2;
}

void MeshPool::reserve(uint32_t n) {
  size_t room = size_t(limit - cursor) / elementBytes;
  if (room >= n) return;
  // The remainder of the current chunk is abandoned; it is freed with the chunk.
  addChunk(n);
}

void MeshPool::reset() {
  while (chunks != nullptr) {
    Chunk* next = chunks->next;
    if (spare == nullptr || chunks->elements > spare->elements) std::swap(spare, chunks);
    if (chunks != nullptr) valcor::release(chunks);
    chunks = next;
  }
  cursor = limit = nullptr;
  freeList = nullptr;
  nextChunkElements = 64;
}

Mesh::Mesh() : vertexPool(sizeof(MeshVertex)), edgePool(sizeof(EdgeBlock)), facePool(sizeof(MeshFace)) {}

Mesh::~Mesh() { clear(); }

void Mesh::reserve(uint32_t vertexCount, uint32_t faceCount) {
  uint64_t edgeCount = uint64_t(faceCount) * 4u;
  if (edgeCount > 0xFFFFFFFFu) edgeCount = 0xFFFFFFFFu;
  vertices.reserve(vertexCount);
  edges.reserve(uint32_t(edgeCount));
  faces.reserve(faceCount);
  auto more = [](uint64_t wanted, uint32_t have) { return wanted > have ? uint32_t(wanted - have) : 0u; };
  vertexPool.reserve(more(vertexCount, vertices.size()));
  facePool.reserve(more(faceCount, faces.size()));
  // A closed quad mesh has about two edges per face; the array above keeps
  // the documented room, the pool only what is likely used.
  edgePool.reserve(more(edgeCount / 2, edges.size()));
}

void Mesh::clear() {
  vertexPool.reset();
  edgePool.reset();
  facePool.reset();
  vertices.clear();
  edges.clear();
  faces.clear();
  resetBounds();
  allTriangles = 1;
}

void Mesh::resetBounds() {
  boundsMin = {EmptyBoundsValue, EmptyBoundsValue, EmptyBoundsValue, 0.0f};
  boundsMax = {-EmptyBoundsValue, -EmptyBoundsValue, -EmptyBoundsValue, 0.0f};
  boundsCentre = {0.0f, 0.0f, 0.0f, 0.0f};
}

MeshVertex* Mesh::addVertex(const Vector4& position, const Vector2& uv, const Vector4& normal) {
  MeshVertex* v = static_cast<MeshVertex*>(vertexPool.take());
  v->halfEdge = nullptr;
  v->position = position;
  v->normal = normal;
  v->uv = uv;
  v->selected = 0;
  v->colour = Color::White;
  v->group = 0;
  v->partner = nullptr;
  v->index = vertices.size();
  extendBounds(position);
  vertices.append(v);
  return v;
}

bool Mesh::removeVertex(uint32_t index) {
  if (index >= vertices.size()) return false;
  MeshVertex* v = vertices[index];
  if (v->halfEdge != nullptr) return false;
  vertices.removeAt(index);
  for (uint32_t i = index; i < vertices.size(); ++i) vertices[i]->index = i;
  vertexPool.give(v);
  return true;
}

MeshHalfEdge* Mesh::findHalfEdge(const MeshVertex* a, const MeshVertex* b) const {
  if (a->halfEdge == nullptr || b->halfEdge == nullptr) return nullptr;
  MeshHalfEdge* start = a->halfEdge;
  MeshHalfEdge* h = start;
  do {
    if (h->twin->origin == b) return h;
    h = h->twin->next;
  } while (h != start);
  return nullptr;
}

MeshHalfEdge* Mesh::findFreeIncoming(const MeshVertex* v) const {
  if (v->halfEdge == nullptr) return nullptr;
  MeshHalfEdge* start = v->halfEdge->twin;
  MeshHalfEdge* h = start;
  do {
    if (h->face == nullptr) return h;
    h = h->next->twin;
  } while (h != start);
  return nullptr;
}

MeshEdge* Mesh::newEdge(MeshVertex* a, MeshVertex* b) {
  EdgeBlock* block = static_cast<EdgeBlock*>(edgePool.take());
  MeshEdge* e = &block->edge;
  MeshHalfEdge* h1 = &block->first;
  MeshHalfEdge* h2 = &block->second;
  *h1 = MeshHalfEdge{a, h2, h2, h2, e, nullptr, Vector2{}};
  *h2 = MeshHalfEdge{b, h1, h1, h1, e, nullptr, Vector2{}};
  e->first = h1;
  e->second = h2;
  e->selected = 0;
  e->group = 0;
  e->index = edges.size();
  edges.append(e);
  return e;
}

namespace {

// Puts the new edge leaving v by `out` into the loop after the free incoming
// half-edge `free`, or makes it v's first edge.
void spliceAt(MeshVertex* v, MeshHalfEdge* free, MeshHalfEdge* out) {
  if (free == nullptr) {
    v->halfEdge = out;
    return;
  }
  MeshHalfEdge* n = free->next;
  linkHalfEdges(free, out);
  linkHalfEdges(out->twin, n);
}

}  // namespace

MeshEdge* Mesh::findOrAddEdge(MeshVertex* a, MeshVertex* b) {
  if (MeshHalfEdge* existing = findHalfEdge(a, b)) return existing->edge;
  MeshHalfEdge* pa = nullptr;
  MeshHalfEdge* pb = nullptr;
  if (a->halfEdge != nullptr && (pa = findFreeIncoming(a)) == nullptr) return nullptr;
  if (b->halfEdge != nullptr && (pb = findFreeIncoming(b)) == nullptr) return nullptr;
  MeshEdge* e = newEdge(a, b);
  spliceAt(a, pa, e->first);
  spliceAt(b, pb, e->second);
  return e;
}

namespace {

// The faceless incoming half-edge that can take the loop between in and out,
// walking around their shared vertex from out's twin; null when there is none.
MeshHalfEdge* freeGapFor(MeshHalfEdge* in, MeshHalfEdge* out) {
  MeshHalfEdge* start = out->twin;
  MeshHalfEdge* h = start;
  while (h != in) {
    if (h->face == nullptr) return h;
    h = h->next->twin;
    if (h == start) break;
  }
  return nullptr;
}

}  // namespace

bool Mesh::makeAdjacent(MeshHalfEdge* in, MeshHalfEdge* out) {
  if (in->next == out) return true;
  MeshHalfEdge* b = in->next;
  MeshHalfEdge* d = out->prev;
  MeshHalfEdge* g = freeGapFor(in, out);
  if (g == nullptr) return false;
  MeshHalfEdge* n = g->next;
  linkHalfEdges(in, out);
  linkHalfEdges(g, b);
  linkHalfEdges(d, n);
  return true;
}

MeshFace* Mesh::newFace() {
  MeshFace* f = static_cast<MeshFace*>(facePool.take());
  *f = MeshFace{nullptr, nullptr, Vector4{}, 0, 0, 0};
  return f;
}

void Mesh::freeFace(MeshFace* face) { facePool.give(face); }

MeshFace* Mesh::addFace(MeshVertex* const* v, const Vector2* uvs, uint32_t n) {
  if (v == nullptr || n < 3) return nullptr;
  CornerScratch<MeshHalfEdge*> h(n);
  CornerScratch<uint8_t> isNew(n);
  // Everything the structure cannot hold is found before anything changes.
  if (hasRepeatedCorner(v, n)) return nullptr;
  for (uint32_t i = 0; i < n; ++i) {
    h[i] = findHalfEdge(v[i], v[(i + 1) % n]);
    if (h[i] != nullptr && h[i]->face != nullptr) return nullptr;
    isNew[i] = h[i] == nullptr;
  }
  for (uint32_t i = 0; i < n; ++i) {
    bool touchesNewEdge = isNew[i] || isNew[(i + n - 1) % n];
    if (touchesNewEdge && v[i]->halfEdge != nullptr && findFreeIncoming(v[i]) == nullptr) return nullptr;
  }
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t k = (i + 1) % n;
    if (!isNew[i] && !isNew[k] && h[i]->next != h[k] && freeGapFor(h[i], h[k]) == nullptr) return nullptr;
  }

  if (n > 3) allTriangles = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (!isNew[i]) continue;
    MeshEdge* e = findOrAddEdge(v[i], v[(i + 1) % n]);
    h[i] = destinationHalfEdgeOf(e, v[i]);
  }
  for (uint32_t i = 0; i < n; ++i) h[i]->uv = uvs != nullptr ? uvs[i] : v[i]->uv;
  for (uint32_t i = 0; i < n; ++i) {
    if (makeAdjacent(h[i], h[(i + 1) % n])) continue;
    // Unreachable after the checks above for a valid mesh; undo the new
    // edges so that the mesh stays as it was apart from faceless relinking.
    for (uint32_t j = 0; j < n; ++j)
      if (isNew[j]) unlinkEdge(h[j]->edge);
    return nullptr;
  }
  MeshFace* f = newFace();
  f->halfEdge = h[0];
  for (uint32_t i = 0; i < n; ++i) h[i]->face = f;
  f->index = faces.size();
  faces.append(f);
  return f;
}

MeshFace* Mesh::addFaceByIndex(const uint32_t* indices, const Vector2* uvs, uint32_t count) {
  if (indices == nullptr || count < 3) return nullptr;
  CornerScratch<MeshVertex*> corners(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (indices[i] >= vertices.size()) return nullptr;
    corners[i] = vertices[indices[i]];
  }
  return addFace(&corners[0], uvs, count);
}

MeshFace* Mesh::addTriangle(uint32_t a, uint32_t b, uint32_t c) {
  const uint32_t indices[3] = {a, b, c};
  return addFaceByIndex(indices, nullptr, 3);
}

MeshFace* Mesh::addQuad(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  const uint32_t indices[4] = {a, b, c, d};
  return addFaceByIndex(indices, nullptr, 4);
}

MeshFace* Mesh::addQuad(MeshVertex* a, MeshVertex* b, MeshVertex* c, MeshVertex* d) {
  MeshVertex* const corners[4] = {a, b, c, d};
  return addFace(corners, nullptr, 4);
}

void Mesh::unlinkEdge(MeshEdge* edge) {
  MeshHalfEdge* pair[2] = {edge->first, edge->second};
  for (MeshHalfEdge* x : pair) {
    MeshHalfEdge* w = x->twin->next;
    if (x->origin->halfEdge == x) x->origin->halfEdge = w == x ? nullptr : w;
    linkHalfEdges(x->prev, w);
  }
  uint32_t index = edgeIndex(edge);
  if (index < edges.size()) {
    edges.removeAt(index);
    for (uint32_t i = index; i < edges.size(); ++i) edges[i]->index = i;
  }
  edgePool.give(reinterpret_cast<EdgeBlock*>(edge));
}

bool Mesh::removeEdge(uint32_t index) {
  if (index >= edges.size()) return false;
  MeshEdge* e = edges[index];
  if (e->first->face != nullptr || e->second->face != nullptr) return false;
  MeshVertex* a = e->first->origin;
  MeshVertex* b = e->second->origin;
  unlinkEdge(e);
  if (a->halfEdge == nullptr) removeVertex(a->index);
  if (b != a && b->halfEdge == nullptr) removeVertex(b->index);
  return true;
}

void Mesh::removeFace(uint32_t index, bool alsoEdges) {
  if (index >= faces.size()) return;
  MeshFace* f = faces[index];
  Array<MeshEdge*> loose;
  MeshHalfEdge* h = f->halfEdge;
  do {
    h->face = nullptr;
    h = h->next;
  } while (h != f->halfEdge);
  do {
    if (h->twin->face == nullptr) loose.append(h->edge);
    h = h->next;
  } while (h != f->halfEdge);
  faces.removeAt(index);
  reindexFaces(index);
  freeFace(f);
  if (!alsoEdges) return;
  for (MeshEdge* e : loose) removeEdge(edgeIndex(e));
}

void Mesh::reindexFaces(uint32_t from) {
  for (uint32_t i = from; i < faces.size(); ++i) faces[i]->index = i;
}

uint32_t Mesh::edgeIndex(const MeshEdge* edge) const {
  if (edge->index < edges.size() && edges[edge->index] == edge) return edge->index;
  // An array edited from outside: search, recent edges first.
  for (uint32_t i = edges.size(); i-- > 0;)
    if (edges[i] == edge) return i;
  return edges.size();
}

uint32_t Mesh::faceIndex(const MeshFace* face) const {
  if (face->index < faces.size() && faces[face->index] == face) return face->index;
  for (uint32_t i = faces.size(); i-- > 0;)
    if (faces[i] == face) return i;
  return faces.size();
}

bool Mesh::append(const Mesh& other) {
  if (&other == this) return false;
  if (uint64_t(vertices.size()) + other.vertices.size() > elementLimit ||
      uint64_t(faces.size()) + other.faces.size() > elementLimit)
    return false;
  reserve(vertices.size() + other.vertices.size(), faces.size() + other.faces.size());
  uint32_t sourceCount = other.vertices.size();
  Array<MeshVertex*> mapped(sourceCount);
  for (uint32_t i = 0; i < sourceCount; ++i) {
    const MeshVertex* s = other.vertices[i];
    MeshVertex* v = addVertex(s->position, s->uv, s->normal);
    v->selected = s->selected;
    v->colour = s->colour;
    v->group = s->group;
    mapped[i] = v;
  }
  // A vertex whose index field is stale (an array edited from outside) is
  // found by search instead.
  auto mapVertex = [&](const MeshVertex* s) -> MeshVertex* {
    if (s->index < sourceCount && other.vertices[s->index] == s) return mapped[s->index];
    for (uint32_t i = 0; i < sourceCount; ++i)
      if (other.vertices[i] == s) return mapped[i];
    return nullptr;
  };
  Array<MeshVertex*> corners;
  Array<Vector2> uvs;
  Array<const MeshHalfEdge*> sourceEdges;
  for (const MeshFace* f : other.faces) {
    corners.clear();
    uvs.clear();
    sourceEdges.clear();
    const MeshHalfEdge* h = f->halfEdge;
    do {
      corners.append(mapVertex(h->origin));
      uvs.append(h->uv);
      sourceEdges.append(h);
      h = h->next;
    } while (h != f->halfEdge);
    MeshFace* copy = addFace(corners.data, uvs.data, corners.size());
    if (copy == nullptr) continue;
    copy->material = f->material;
    copy->normal = f->normal;
    copy->selected = f->selected;
    copy->group = f->group;
    MeshHalfEdge* c = copy->halfEdge;
    for (const MeshHalfEdge* s : sourceEdges) {
      c->edge->selected = s->edge->selected;
      c->edge->group = s->edge->group;
      c = c->next;
    }
  }
  return true;
}

void Mesh::computeFaceNormal(MeshFace* face) {
  Vector3 c0 = xyz(face->halfEdge->origin->position);
  Vector3 c1 = xyz(face->halfEdge->next->origin->position);
  Vector3 cl = xyz(face->halfEdge->prev->origin->position);
  Vector3 n = cross(c1 - c0, cl - c0);
  normalize(n);
  face->normal = point4(n);
}

void Mesh::computeNormals() {
  for (MeshVertex* v : vertices) v->normal = Vector4{};
  for (MeshFace* f : faces) {
    computeFaceNormal(f);
    MeshHalfEdge* h = f->halfEdge;
    do {
      Vector4& n = h->origin->normal;
      n = {n.x + f->normal.x, n.y + f->normal.y, n.z + f->normal.z, 0.0f};
      h = h->next;
    } while (h != f->halfEdge);
  }
  for (MeshVertex* v : vertices) {
    Vector3 n = xyz(v->normal);
    normalize(n);
    v->normal = point4(n);
  }
}

void Mesh::extendBounds(const Vector4& p) {
  if (p.x < boundsMin.x) boundsMin.x = p.x;
  if (p.y < boundsMin.y) boundsMin.y = p.y;
  if (p.z < boundsMin.z) boundsMin.z = p.z;
  if (p.x > boundsMax.x) boundsMax.x = p.x;
  if (p.y > boundsMax.y) boundsMax.y = p.y;
  if (p.z > boundsMax.z) boundsMax.z = p.z;
  boundsCentre = {(boundsMin.x + boundsMax.x) * 0.5f, (boundsMin.y + boundsMax.y) * 0.5f,
                  (boundsMin.z + boundsMax.z) * 0.5f, 0.0f};
}

void Mesh::updateBounds() {
  resetBounds();
  for (MeshVertex* v : vertices) extendBounds(v->position);
}

void Mesh::centreAtOrigin() {
  Vector4 c = boundsCentre;
  for (MeshVertex* v : vertices) v->position = {v->position.x - c.x, v->position.y - c.y, v->position.z - c.z, v->position.w};
  boundsMin = {boundsMin.x - c.x, boundsMin.y - c.y, boundsMin.z - c.z, boundsMin.w};
  boundsMax = {boundsMax.x - c.x, boundsMax.y - c.y, boundsMax.z - c.z, boundsMax.w};
  boundsCentre = {boundsCentre.x - c.x, boundsCentre.y - c.y, boundsCentre.z - c.z, boundsCentre.w};
}

uint32_t Mesh::cornerCount(const MeshFace* face) {
  uint32_t n = 0;
  const MeshHalfEdge* h = face->halfEdge;
  do {
    ++n;
    h = h->next;
  } while (h != face->halfEdge);
  return n;
}

MeshHalfEdge* Mesh::corner(const MeshFace* face, uint32_t i) {
  MeshHalfEdge* h = face->halfEdge;
  while (i-- > 0) h = h->next;
  return h;
}

float Mesh::faceArea(const MeshFace* face) {
  const MeshHalfEdge* first = face->halfEdge;
  Vector3 c0 = xyz(first->origin->position);
  float area = 0.0f;
  for (const MeshHalfEdge* h = first->next; h->next != first; h = h->next) {
    Vector3 a = xyz(h->origin->position) - c0;
    Vector3 b = xyz(h->next->origin->position) - c0;
    area += length(cross(a, b)) * 0.5f;
  }
  return area;
}

void Mesh::randomPointOnFace(const MeshFace* face, Vector4& position, Vector4& normal) {
  uint32_t n = cornerCount(face);
  const MeshVertex* c0 = face->halfEdge->origin;
  if (n < 3) {
    position = c0->position;
    normal = c0->normal;
    return;
  }
  uint32_t k = random() % (n - 2);
  const MeshVertex* c1 = corner(face, k + 1)->origin;
  const MeshVertex* c2 = corner(face, k + 2)->origin;
  float r = randomFloat();
  float s = randomFloat();
  if (r + s > 1.0f) {
    r = 1.0f - r;
    s = 1.0f - s;
  }
  float d = 1.0f - r - s;
  Vector3 p = xyz(c0->position) * r + xyz(c1->position) * s + xyz(c2->position) * d;
  Vector3 nn = xyz(c0->normal) * r + xyz(c1->normal) * s + xyz(c2->normal) * d;
  position = point4(p);
  normal = point4(nn);
}

}  // namespace valcor
