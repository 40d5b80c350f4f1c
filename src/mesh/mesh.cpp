/*
 * Keeps a polygon mesh as half-edges in flat arrays, where records name each other by index: edge
 * e owns half-edges 2e and 2e + 1, so h ^ 1 is the other side of h and h >> 1 its edge. Optional
 * per-element values live in columns that are either empty or as long as the array they belong to.
 * Faces are checked completely, then linked into loops through the faceless half-edges around
 * their vertices. Removal only marks records as dead and leaves the renumbering to one compact
 * pass, after which earlier indices and pointers no longer hold. Appending shares, copies or
 * rebuilds the other mesh, depending on how both were made.
 */
#include "mesh/mesh.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "base/scalar.h"

namespace valcor {

namespace {

// Corner scratch for addFace: on the stack for small faces.
template <typename T>
class CornerScratch {
 public:
  // Up to 16 entries stay in local. As items may then point into the object itself, a scratch is
  // used where it was made and not copied.
  explicit CornerScratch(uint32_t n) {
    if (n > LocalCount) {
      heap.resize(n);
      items = heap.data;
    }
  }
  T& operator[](uint32_t i) { return items[i]; }
  T* data() { return items; }

 private:
  static constexpr uint32_t LocalCount = 16;
  T local[LocalCount];
  T* items = local;
  Array<T> heap;
};

// A repeated corner; large polygons are checked by sorting.
bool hasRepeatedCorner(const uint32_t* v, uint32_t n) {
  // Comparing pairs takes at most 120 comparisons for 16 corners and needs no allocation.
  if (n <= 16) {
    for (uint32_t i = 0; i < n; ++i)
      for (uint32_t j = 0; j < i; ++j)
        if (v[j] == v[i]) return true;
    return false;
  }
  Array<uint32_t> sorted(n);
  for (uint32_t i = 0; i < n; ++i) sorted[i] = v[i];
  // Sorting works on a copy because the caller still needs the corners in face order; equal
  // indices end up side by side.
  std::sort(sorted.begin(), sorted.end());
  return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
}

// An index moved by offset; MeshNone stays MeshNone.
// The box grows to hold p; comparisons in this order keep the first of equal
// values (-0 and +0), and a NaN never enters.
inline void growBox(Vector4& low, Vector4& high, const Vector4& p) {
  // Low and high are tested independently, so the first point put into an empty box can replace
  // both corners. The w components are left alone.
  low.x = p.x < low.x ? p.x : low.x;
  low.y = p.y < low.y ? p.y : low.y;
  low.z = p.z < low.z ? p.z : low.z;
  high.x = p.x > high.x ? p.x : high.x;
  high.y = p.y > high.y ? p.y : high.y;
  high.z = p.z > high.z ? p.z : high.z;
}

// Equal to fallback in every bit (-0 differs from +0): for the columns, a
// value they need not store.
template <typename T>
bool isDefault(const T& value, const T& fallback) {
  // The bits are compared, not the values, so a column left out for defaults gives back exactly
  // what was set.
  return std::memcmp(&value, &fallback, sizeof(T)) == 0;
}

// Keeps the column entries of kept elements, moved to their new indices.
template <typename T>
void compactColumn(Array<T>& column, const Array<uint32_t>& map, uint32_t kept) {
  // An empty column means every element has the default, so it stays empty. Moving forwards in
  // place is sound because map[i] is never above i: an entry is read before anything can overwrite
  // it.
  if (column.empty()) return;
  for (uint32_t i = 0; i < map.size(); ++i)
    if (map[i] != MeshNone) column[map[i]] = column[i];
  column.resize(kept);
}

inline uint32_t shifted(uint32_t index, uint32_t offset) { return index == MeshNone ? MeshNone : index + offset; }

// The empty box is inside out, with its low corner at EmptyBoundsValue and its high corner at the
// negative, so the first point within that range sets both.
constexpr Vector4 EmptyBoundsMin{EmptyBoundsValue, EmptyBoundsValue, EmptyBoundsValue, 0.0f};
constexpr Vector4 EmptyBoundsMax{-EmptyBoundsValue, -EmptyBoundsValue, -EmptyBoundsValue, 0.0f};

}  // namespace

namespace {

// Blocks below this size are left to the heap, which recycles them well.
constexpr size_t SmallestCachedBlock = 64 * 1024;
// The cache is limited twice: by 16 slots and by 256 MiB over all kept blocks.
constexpr uint32_t CachedBlockSlots = 16;
constexpr size_t MostCachedBytes = size_t(256) << 20;

// Plain data with constant initialisation: usable from any destructor, and
// the blocks stay reachable until the process ends.
struct StorageCache {
  // A null pointer marks a free slot; the size beside it is then stale and must not be read as a
  // kept block. total is the sum of the sizes of the filled slots.
  void* blocks[CachedBlockSlots];
  size_t sizes[CachedBlockSlots];
  size_t total;
};
StorageCache storageCache;
// Guards storageCache, which all meshes of the process share; it is not held while the heap is
// called.
std::mutex storageLock;

}  // namespace

// got receives the real size of the block, which can be larger than asked for. That size, not the
// requested one, is what has to come back to giveMeshStorage, or the block would be filed under a
// wrong size.
void* takeMeshStorage(size_t bytes, size_t& got) {
  if (bytes >= SmallestCachedBlock) {
    std::lock_guard<std::mutex> hold(storageLock);
    // The smallest kept block that fits, and not one far too large for the request.
    int best = -1;
    for (uint32_t i = 0; i < CachedBlockSlots; ++i) {
      size_t size = storageCache.sizes[i];
      // Dividing the size avoids the overflow that bytes * 4 could have. A request for 100000
      // bytes accepts kept blocks up to 400003 bytes, since 400004 / 4 is already 100001.
      if (storageCache.blocks[i] == nullptr || size < bytes || size / 4 > bytes) continue;
      if (best < 0 || size < storageCache.sizes[best]) best = int(i);
    }
    if (best >= 0) {
      void* block = storageCache.blocks[best];
      got = storageCache.sizes[best];
      // Clearing the pointer is what frees the slot and gives the block to this caller alone, so
      // it happens under the lock.
      storageCache.blocks[best] = nullptr;
      storageCache.total -= got;
      return block;
    }
  }
  void* block = allocate(bytes);
  if (block == nullptr) outOfMemory(bytes);
  got = bytes;
  return block;
}

// Takes over the block: it is either kept for a later takeMeshStorage or released. Nothing already
// kept is thrown out to make room, and a null block is ignored.
void giveMeshStorage(void* block, size_t bytes) {
  if (block == nullptr) return;
  if (bytes >= SmallestCachedBlock) {
    std::lock_guard<std::mutex> hold(storageLock);
    if (storageCache.total + bytes <= MostCachedBytes)
      for (uint32_t i = 0; i < CachedBlockSlots; ++i) {
        if (storageCache.blocks[i] != nullptr) continue;
        storageCache.blocks[i] = block;
        storageCache.sizes[i] = bytes;
        storageCache.total += bytes;
        return;
      }
  }
  // Reached by small blocks, and by large ones when the byte limit or the slots are used up.
  valcor::release(block);
}

Mesh::~Mesh() = default;

// Lengthens the array by n entries and returns the first of them for the caller to fill. Pointers
// taken into the array earlier may be stale afterwards, as the entries can move.
template <typename T>
T* Mesh::growBy(MeshElements<T>& elements, uint32_t n) {
  Array<T>& a = elements.storage(uint64_t(elements.size()) + n);
  reserveFor(a, uint64_t(a.size()) + n);
  // The address is taken after the reservation, so the resize that follows stays within the
  // capacity and cannot move it.
  T* first = a.data + a.size();
  a.resize(a.size() + n);
  return first;
}

// Lengthens a column to n entries, the new ones set to value; a column that is already longer is
// not cut. Returns the start of the column for writing.
template <typename T>
T* Mesh::fillTo(MeshElements<T>& column, uint32_t n, const T& value, uint32_t room) {
  const uint32_t have = column.size();
  // Only a column that starts from nothing takes the extra room, so that it gets its full capacity
  // in one allocation.
  if (have == 0 && room > n) reserveFor(column.storage(room), room);
  if (n > have) {
    T* added = growBy(column, n - have);
    for (uint32_t i = 0; i < n - have; ++i) added[i] = value;
  }
  return column.edit();
}

// Extends a column after its owner grew from before to before + count elements. If neither side
// has the column it stays absent. If only one side has it, the other side's part is filled with
// value: 4 vertices without colours plus 3 with colours give 4 entries of value, then 3 copied
// ones.
template <typename T>
void Mesh::appendColumn(MeshElements<T>& column, uint32_t before, const MeshElements<T>& from, uint32_t count,
                        uint32_t room, const T& value) {
  if (from.empty()) {
    if (!column.empty()) fillTo(column, before + count, value);
    return;
  }
  // The existing elements must have entries first, since the copied ones have to start at index
  // before.
  fillTo(column, before, value);
  // Room for what the element array has room for, as reserve gave it.
  reserveFor(column.storage(), std::max<uint64_t>(uint64_t(before) + count, room));
  T* added = growBy(column, count);
  std::memcpy(static_cast<void*>(added), from.data(), size_t(count) * sizeof(T));
}

// Setting a default on an absent column stores nothing, which keeps plain meshes free of columns.
// Any other value makes columnOver provide the column for all of the owner's elements, so the
// owner must already contain element i.
template <typename T, typename E>
void Mesh::setInColumn(MeshElements<T>& column, const MeshElements<E>& owner, uint32_t i, const T& value,
                       const T& fallback) {
  if (column.empty() && isDefault(value, fallback)) return;
  columnOver(column, owner, fallback)[i] = value;
}

void Mesh::setVertexNormal(uint32_t v, const Vector4& normal) {
  setInColumn(vertexNormals, vertices, v, normal, Vector4{});
}

void Mesh::setFaceNormal(uint32_t f, const Vector4& normal) {
  setInColumn(faceNormals, faces, f, normal, Vector4{});
}

// The fallback is white, not zero as for the other columns, so setting white on a mesh without
// colours creates nothing.
void Mesh::setVertexColour(uint32_t v, const Color& colour) {
  setInColumn(vertexColours, vertices, v, colour, Color::White);
}

void Mesh::setVertexUv(uint32_t v, const Vector2& uv) { setInColumn(vertexUvs, vertices, v, uv, Vector2{}); }

void Mesh::setCornerUv(uint32_t h, const Vector2& uv) { setInColumn(cornerUvs, halfEdges, h, uv, Vector2{}); }

Vector4* Mesh::vertexNormalColumn() { return columnOver(vertexNormals, vertices, Vector4{}); }

Vector4* Mesh::faceNormalColumn() { return columnOver(faceNormals, faces, Vector4{}); }

// Positions are compulsory, one per vertex; the other columns may be absent, but a partly filled
// one counts as out of step.
bool Mesh::columnsInStep() const {
  auto fits = [](uint32_t column, uint32_t elements) { return column == 0 || column == elements; };
  return positions.size() == vertices.size() && fits(vertexNormals.size(), vertices.size()) &&
         fits(vertexColours.size(), vertices.size()) && fits(vertexUvs.size(), vertices.size()) &&
         fits(cornerUvs.size(), halfEdges.size()) && fits(faceNormals.size(), faces.size());
}

void Mesh::reserve(uint32_t vertexCount, uint32_t faceCount) {
  // A surface of V vertices and F faces has about V + F edges (Euler), never
  // more than 4 F for the faces the primitives make.
  uint64_t edgeCount = std::min<uint64_t>(uint64_t(vertexCount) + faceCount, uint64_t(faceCount) * 4u);
  // For a closed box of 8 vertices and 6 quads the estimate is min(14, 24) = 14 edges, where 12
  // are needed, and so 28 half-edges.
  reserveFor(vertices.storage(vertexCount), vertexCount);
  reserveFor(positions.storage(vertexCount), vertexCount);
  reserveFor(faces.storage(faceCount), faceCount);
  reserveFor(edges.storage(edgeCount), edgeCount);
  reserveFor(halfEdges.storage(2 * edgeCount), 2 * edgeCount);
  // Optional columns get room only when present; reserving must not bring one into being.
  if (!vertexNormals.empty()) reserveFor(vertexNormals.storage(vertexCount), vertexCount);
  if (!vertexColours.empty()) reserveFor(vertexColours.storage(vertexCount), vertexCount);
  if (!vertexUvs.empty()) reserveFor(vertexUvs.storage(vertexCount), vertexCount);
  if (!cornerUvs.empty()) reserveFor(cornerUvs.storage(2 * edgeCount), 2 * edgeCount);
  if (!faceNormals.empty()) reserveFor(faceNormals.storage(faceCount), faceCount);
  // Tells append to copy into the room made here instead of sharing the other mesh's arrays.
  reserved = 1;
}

// Goes back to the state of an unused mesh, flags included. Clearing reserved matters too: it lets
// the next append share storage again.
void Mesh::clear() {
  vertices.clear();
  positions.clear();
  edges.clear();
  halfEdges.clear();
  faces.clear();
  vertexNormals.clear();
  faceNormals.clear();
  vertexColours.clear();
  vertexUvs.clear();
  cornerUvs.clear();
  resetBounds();
  grownMin = EmptyBoundsMin;
  grownMax = EmptyBoundsMax;
  allTriangles = 1;
  builtByFaces = 1;
  anyPolygon = 0;
  reserved = 0;
  anyPartner = 0;
}

size_t Mesh::storageBytes() const {
  return vertices.storageBytes() + positions.storageBytes() + edges.storageBytes() + halfEdges.storageBytes() +
         faces.storageBytes() + vertexNormals.storageBytes() + faceNormals.storageBytes() +
         vertexColours.storageBytes() + vertexUvs.storageBytes() + cornerUvs.storageBytes();
}

// Touches the public box only; grownMin and grownMax are reset separately, by clear or
// updateBounds.
void Mesh::resetBounds() {
  boundsMin = EmptyBoundsMin;
  boundsMax = EmptyBoundsMax;
  boundsCentre = {0.0f, 0.0f, 0.0f, 0.0f};
}

// The vertex starts without edges or partner, and the columns that exist grow with it. The
// returned pointer leads into the vertex array, so it holds only until that array moves, for
// instance on a later addVertex.
MeshVertex* Mesh::addVertex(const Vector4& position, const Vector2& uv, const Vector4& normal) {
  const uint32_t index = vertices.size();
  // The vertex array grows before any column, because columnOver sizes a column by its owner.
  MeshVertex* v = growBy(vertices, 1);
  *v = MeshVertex{MeshNone, 0, 0, MeshNone};
  *growBy(positions, 1) = position;
  setInColumn(vertexNormals, vertices, index, normal, Vector4{});
  // The columns are in step: a present one takes one more entry.
  if (!vertexUvs.empty())
    *growBy(vertexUvs, 1) = uv;
  else
    setInColumn(vertexUvs, vertices, index, uv, Vector2{});
  // There is no colour parameter, so in a coloured mesh the new vertex becomes white.
  if (!vertexColours.empty()) columnOver(vertexColours, vertices, Color::White);
  // Two boxes are kept: this one may be moved or reset by itself, while the grown one follows the
  // positions so that shareStructure can reuse it.
  extendBounds(position);
  growBox(grownMin, grownMax, position);
  return v;
}

// Only a vertex without edges can go; one in use, or an index out of range, gives false and
// changes nothing.
bool Mesh::removeVertex(uint32_t index) {
  if (index >= vertices.size() || vertices.items[index].halfEdge != MeshNone) return false;
  Array<uint8_t> dead(vertices.size());
  std::fill(dead.begin(), dead.end(), uint8_t(0));
  dead[index] = 1;
  // The vertices behind the removed one move down by one.
  compact(&dead, nullptr, nullptr);
  return true;
}

// Returns the half-edge that runs from a to b, not the one from b to a. Neither index is checked
// here, so callers must pass existing vertices. The cost grows with the number of edges at a.
uint32_t Mesh::findHalfEdge(uint32_t a, uint32_t b) const {
  const MeshVertex* v = vertices.items.data;
  const MeshHalfEdge* he = halfEdges.items.data;
  const uint32_t start = v[a].halfEdge;
  if (start == MeshNone || v[b].halfEdge == MeshNone) return MeshNone;
  uint32_t h = start;
  do {
    // The twin of h starts where h ends, and the half-edge after the twin leaves a again, so this
    // step turns around a through its outgoing half-edges.
    if (he[h ^ 1u].origin == b) return h;
    h = he[h ^ 1u].next;
  } while (h != start);
  return MeshNone;
}

// Looks for an opening in the ring of faces around v. MeshNone means either that v has no edge yet
// or that faces close it in completely, so callers test halfEdge first to tell these apart.
uint32_t Mesh::findFreeIncoming(uint32_t v) const {
  const uint32_t out = vertices.items[v].halfEdge;
  if (out == MeshNone) return MeshNone;
  const MeshHalfEdge* he = halfEdges.items.data;
  const uint32_t start = out ^ 1u;
  uint32_t h = start;
  do {
    if (he[h].face == MeshNone) return h;
    // The next half-edge leaves v, and its twin comes back in: this visits the incoming half-edges
    // one by one.
    h = he[h].next ^ 1u;
  } while (h != start);
  return MeshNone;
}

// Makes the two records without attaching them to a or b; spliceAt does that for each end.
uint32_t Mesh::newEdge(uint32_t a, uint32_t b) {
  const uint32_t e = edges.size();
  *growBy(edges, 1) = MeshEdge{0, 0};
  MeshHalfEdge* h = growBy(halfEdges, 2);
  const uint32_t h1 = 2 * e, h2 = h1 + 1;
  // Alone, the two sides form a loop of length two, each being the previous and next of the other.
  // spliceAt relies on these links being closed.
  h[0] = MeshHalfEdge{a, h2, h2, MeshNone};
  h[1] = MeshHalfEdge{b, h1, h1, MeshNone};
  if (!cornerUvs.empty()) {
    Vector2* uv = growBy(cornerUvs, 2);
    uv[0] = uv[1] = Vector2{};
  }
  return e;
}

// Puts the new edge leaving v by `out` into the loop after the free incoming
// half-edge `free`, or makes it v's first edge.
void Mesh::spliceAt(uint32_t v, uint32_t free, uint32_t out) {
  if (free == MeshNone) {
    vertices.edit()[v].halfEdge = out;
    return;
  }
  // The old successor is read before the first link overwrites it. The loop free, n becomes free,
  // out, and later out's twin, n.
  const uint32_t n = next(free);
  link(free, out);
  link(out ^ 1u, n);
}

// Returns the edge between a and b, made if needed, whichever way round it was created. MeshNone
// means that one of the vertices is closed in by faces. The indices must be valid and different.
uint32_t Mesh::addEdge(uint32_t a, uint32_t b) {
  const uint32_t existing = findHalfEdge(a, b);
  if (existing != MeshNone) return existing >> 1;
  uint32_t pa = MeshNone, pb = MeshNone;
  const MeshVertex* v = vertices.items.data;
  // Both ends are searched before the edge is made, so a failure leaves the mesh untouched.
  if (v[a].halfEdge != MeshNone && (pa = findFreeIncoming(a)) == MeshNone) return MeshNone;
  if (v[b].halfEdge != MeshNone && (pb = findFreeIncoming(b)) == MeshNone) return MeshNone;
  const uint32_t e = newEdge(a, b);
  // Half-edge 2e leaves a and 2e + 1 leaves b, matching the order in which newEdge stores the
  // origins.
  spliceAt(a, pa, 2 * e);
  spliceAt(b, pb, 2 * e + 1);
  return e;
}

uint32_t Mesh::findOrAddEdge(uint32_t a, uint32_t b) {
  // addEdge reads the vertices unchecked, so bad indices and an edge from a vertex to itself are
  // stopped here.
  if (a >= vertices.size() || b >= vertices.size() || a == b) return MeshNone;
  const uint32_t before = edges.size();
  const uint32_t e = addEdge(a, b);
  // An edge that no face owns: append can no longer copy the arrays.
  if (edges.size() != before) markEdited();
  return e;
}

// The faceless incoming half-edge that can take the loop between in and out,
// walking around their shared vertex from out's twin; MeshNone when there is none.
uint32_t Mesh::freeGapFor(uint32_t in, uint32_t out) const {
  const MeshHalfEdge* he = halfEdges.items.data;
  const uint32_t start = out ^ 1u;
  uint32_t h = start;
  // The search ends at in, which does not count as a gap even when faceless, because out is to
  // follow it.
  while (h != in) {
    if (he[h].face == MeshNone) return h;
    h = he[h].next ^ 1u;
    if (h == start) break;
  }
  return MeshNone;
}

// Relinks around the shared vertex so that out directly follows in, as a face loop requires. The
// edges lying between them, from b to d, move into the gap after g: in-b, d-out, g-n becomes
// in-out, g-b, d-n. False means there is no gap to take them, and nothing has changed.
bool Mesh::makeAdjacent(uint32_t in, uint32_t out) {
  if (next(in) == out) return true;
  const uint32_t b = next(in);
  const uint32_t d = prev(out);
  const uint32_t g = freeGapFor(in, out);
  if (g == MeshNone) return false;
  // All old neighbours have to be read before the first link call changes them.
  const uint32_t n = next(g);
  link(in, out);
  link(g, b);
  link(d, n);
  return true;
}

// An existing normal column gets a zero entry at once, to stay in step with the faces.
MeshFace* Mesh::newFace() {
  MeshFace* f = growBy(faces, 1);
  *f = MeshFace{MeshNone, nullptr, 0, 0};
  if (!faceNormals.empty()) columnOver(faceNormals, faces, Vector4{});
  return f;
}

// Adds a face over existing vertices in the order given and returns it, or null if the corners are
// too few, out of range, repeated or impossible to link. Without uvs each corner takes the uv of
// its vertex. As with addVertex, the pointer holds only while the face array stays in place.
MeshFace* Mesh::addFaceByIndex(const uint32_t* v, const Vector2* uvs, uint32_t n) {
  if (v == nullptr || n < 3) return nullptr;
  for (uint32_t i = 0; i < n; ++i)
    if (v[i] >= vertices.size()) return nullptr;
  if (hasRepeatedCorner(v, n)) return nullptr;
  CornerScratch<uint32_t> h(n);
  CornerScratch<uint8_t> isNew(n);
  const MeshVertex* vertex = vertices.items.data;
  // Everything the structure cannot hold is found before anything changes.
  for (uint32_t i = 0; i < n; ++i) {
    // h[i] runs from corner i to corner i + 1, the last one back to corner 0.
    h[i] = findHalfEdge(v[i], v[i + 1 < n ? i + 1 : 0]);
    // A half-edge carries one face, so neighbours must run along their shared edge in opposite
    // directions: beside 0, 1, 2 the face 2, 1, 3 fits because it uses 2 to 1, while 1, 2, 3 is
    // refused.
    if (h[i] != MeshNone && faceOf(h[i]) != MeshNone) return nullptr;
    isNew[i] = h[i] == MeshNone;
  }
  for (uint32_t i = 0; i < n; ++i) {
    // Corner i lies between edge i - 1 and edge i. If either is new, the vertex must have an
    // opening for it, or no edges at all.
    bool touchesNewEdge = isNew[i] || isNew[i > 0 ? i - 1 : n - 1];
    if (touchesNewEdge && vertex[v[i]].halfEdge != MeshNone && findFreeIncoming(v[i]) == MeshNone) return nullptr;
  }
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t k = i + 1 < n ? i + 1 : 0;
    // Where two existing edges meet, they must already follow each other or have a gap that
    // makeAdjacent can use.
    if (!isNew[i] && !isNew[k] && next(h[i]) != h[k] && freeGapFor(h[i], h[k]) == MeshNone) return nullptr;
  }

  if (n > 3) {
    // From here on the face is going in, so the flags may change. Later removals through compact
    // do not set them back.
    allTriangles = 0;
    anyPolygon = 1;
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (!isNew[i]) continue;
    uint32_t e = addEdge(v[i], v[i + 1 < n ? i + 1 : 0]);
    // addEdge names an edge without a direction; the half-edge wanted is the one leaving v[i].
    h[i] = origin(2 * e) == v[i] ? 2 * e : 2 * e + 1;
  }
  // An existing column is extended now to cover the new half-edges, before it is written by
  // half-edge index.
  Vector2* cornerUv = cornerUvs.empty() ? nullptr : columnOver(cornerUvs, halfEdges, Vector2{});
  for (uint32_t i = 0; i < n; ++i) {
    const Vector2 uv = uvs != nullptr ? uvs[i] : vertexUv(v[i]);
    if (cornerUv == nullptr) {
      // Zero uvs do not create the column. The first other value does, and the corners skipped
      // before it then read as zero from the fallback.
      if (isDefault(uv, Vector2{})) continue;
      cornerUv = columnOver(cornerUvs, halfEdges, Vector2{});
    }
    cornerUv[h[i]] = uv;
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (makeAdjacent(h[i], h[i + 1 < n ? i + 1 : 0])) continue;
    // Unreachable after the checks above for a valid mesh; undo the new
    // edges (the newest first, so each is the last record) so that the mesh
    // stays as it was apart from faceless relinking.
    markEdited();
    for (uint32_t j = n; j-- > 0;) {
      if (!isNew[j]) continue;
      unlinkEdge(h[j] >> 1);
      edges.storage().resize(edges.size() - 1);
      halfEdges.storage().resize(halfEdges.size() - 2);
      if (!cornerUvs.empty()) cornerUvs.storage().resize(halfEdges.size());
    }
    return nullptr;
  }
  const uint32_t f = faces.size();
  MeshFace* face = newFace();
  // The loop starts at the first corner given, which keeps corner numbers equal to the caller's
  // order.
  face->halfEdge = h[0];
  MeshHalfEdge* he = halfEdges.edit();
  // The half-edges are claimed last: while linking went on, they had to count as faceless for
  // freeGapFor to find its gaps.
  for (uint32_t i = 0; i < n; ++i) he[h[i]].face = f;
  return face;
}

MeshFace* Mesh::addFace(const MeshVertex* const* corners, const Vector2* uvs, uint32_t count) {
  if (corners == nullptr || count < 3) return nullptr;
  CornerScratch<uint32_t> indices(count);
  for (uint32_t i = 0; i < count; ++i) {
    // A null corner becomes MeshNone, which the range test on the next line turns away.
    indices[i] = corners[i] == nullptr ? MeshNone : vertices.indexOf(corners[i]);
    if (indices[i] >= vertices.size()) return nullptr;
  }
  return addFaceByIndex(indices.data(), uvs, count);
}

MeshFace* Mesh::addTriangle(uint32_t a, uint32_t b, uint32_t c) {
  const uint32_t indices[3] = {a, b, c};
  return addFaceByIndex(indices, nullptr, 3);
}

MeshFace* Mesh::addQuad(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  const uint32_t indices[4] = {a, b, c, d};
  return addFaceByIndex(indices, nullptr, 4);
}

// Takes both sides of the edge out of the loops at its ends. The records themselves stay in the
// arrays until compact or a resize drops them, so other indices remain valid.
void Mesh::unlinkEdge(uint32_t e) {
  for (uint32_t x = 2 * e; x <= 2 * e + 1; ++x) {
    // w is the next half-edge leaving the same vertex. If it is x itself, this was the vertex's
    // last edge and the vertex becomes unconnected; otherwise w takes over as its starting
    // half-edge.
    const uint32_t w = next(x ^ 1u);
    MeshVertex* o = vertices.edit() + origin(x);
    if (o->halfEdge == x) o->halfEdge = w == x ? MeshNone : w;
    link(prev(x), w);
  }
}

// Frees the half-edges of face f and marks what dies with it, moving no record, so that several
// faces can be detached before one compact. The mark arrays must cover all elements.
void Mesh::detachFace(uint32_t f, bool alsoEdges, Array<uint8_t>& deadVertices, Array<uint8_t>& deadEdges,
                      Array<uint8_t>& deadFaces) {
  const uint32_t first = faces.items[f].halfEdge;
  MeshHalfEdge* he = halfEdges.edit();
  uint32_t h = first;
  do {
    he[h].face = MeshNone;
    h = he[h].next;
  } while (h != first);
  deadFaces[f] = 1;
  // Without alsoEdges the edges and vertices stay, now open to a new face.
  if (!alsoEdges) return;
  // The loose edges are collected before any is unlinked, in loop order.
  CornerScratch<uint32_t> loose(cornerCount(faces.items.data + f));
  uint32_t count = 0;
  do {
    // An edge is loose once its other side has no face either. When two neighbours are removed
    // together, their shared edge therefore goes with the second of them.
    if (he[h ^ 1u].face == MeshNone) loose[count++] = h >> 1;
    h = he[h].next;
  } while (h != first);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t e = loose[i];
    const uint32_t a = origin(2 * e), b = origin(2 * e + 1);
    unlinkEdge(e);
    deadEdges[e] = 1;
    // An end that has just lost its last edge goes as well.
    if (vertices.items[a].halfEdge == MeshNone) deadVertices[a] = 1;
    if (vertices.items[b].halfEdge == MeshNone) deadVertices[b] = 1;
  }
}

namespace {

Array<uint8_t> noneDead(uint32_t n) {
  Array<uint8_t> dead(n);
  std::fill(dead.begin(), dead.end(), uint8_t(0));
  return dead;
}

}  // namespace

// Removes an edge that has no face on either side, together with any end vertex left without
// edges. False, with nothing changed, if a face still uses it.
bool Mesh::removeEdge(uint32_t index) {
  if (index >= edges.size()) return false;
  if (faceOf(2 * index) != MeshNone || faceOf(2 * index + 1) != MeshNone) return false;
  const uint32_t a = origin(2 * index), b = origin(2 * index + 1);
  unlinkEdge(index);
  Array<uint8_t> deadVertices = noneDead(vertices.size());
  Array<uint8_t> deadEdges = noneDead(edges.size());
  deadEdges[index] = 1;
  if (vertices.items[a].halfEdge == MeshNone) deadVertices[a] = 1;
  if (vertices.items[b].halfEdge == MeshNone) deadVertices[b] = 1;
  compact(&deadVertices, &deadEdges, nullptr);
  return true;
}

void Mesh::removeFace(uint32_t index, bool alsoEdges) {
  if (index >= faces.size()) return;
  Array<uint8_t> chosen = noneDead(faces.size());
  chosen[index] = 1;
  removeFaces(chosen.data, alsoEdges);
}

// chosen holds one byte per face, nonzero to remove it. Each compact walks the whole mesh, so
// removing many faces in one call is far cheaper than calling removeFace for each.
void Mesh::removeFaces(const uint8_t* chosen, bool alsoEdges) {
  Array<uint8_t> deadVertices = noneDead(vertices.size());
  Array<uint8_t> deadEdges = noneDead(edges.size());
  Array<uint8_t> deadFaces = noneDead(faces.size());
  bool any = false;
  for (uint32_t i = faces.size(); i-- > 0;) {
    if (!chosen[i]) continue;
    // Records keep their indices until compact, so chosen and the marks stay valid through the
    // loop.
    detachFace(i, alsoEdges, deadVertices, deadEdges, deadFaces);
    any = true;
  }
  // With nothing chosen the mesh is not even marked as edited.
  if (any) compact(&deadVertices, &deadEdges, &deadFaces);
}

// Only the face records go: compact turns their half-edges faceless and keeps all edges and
// vertices.
void Mesh::dropFaces(const Array<uint8_t>& dead) { compact(nullptr, nullptr, &dead); }

// Closes the holes left by dead elements and rewrites every stored index. A null array means that
// nothing of that kind is removed. Callers must have unlinked dead edges first, since links to
// them would turn into MeshNone.
void Mesh::compact(const Array<uint8_t>* deadVertices, const Array<uint8_t>* deadEdges,
                   const Array<uint8_t>* deadFaces) {
  markEdited();
  // New index of every kept element, MeshNone for a removed one.
  auto renumber = [](const Array<uint8_t>* dead, uint32_t n, Array<uint32_t>& map) {
    map.resize(n);
    uint32_t kept = 0;
    // With 1 and 3 dead out of five, the map is 0, MeshNone, 1, MeshNone, 2 and the result is 3.
    // New indices never exceed old ones, which is why the moves below can work in place.
    for (uint32_t i = 0; i < n; ++i) map[i] = dead != nullptr && (*dead)[i] ? MeshNone : kept++;
    return kept;
  };
  Array<uint32_t> vertexMap, edgeMap, faceMap;
  const uint32_t keptVertices = renumber(deadVertices, vertices.size(), vertexMap);
  const uint32_t keptEdges = renumber(deadEdges, edges.size(), edgeMap);
  const uint32_t keptFaces = renumber(deadFaces, faces.size(), faceMap);
  auto halfEdgeOf = [&](uint32_t h) {
    if (h == MeshNone) return MeshNone;
    uint32_t e = edgeMap[h >> 1];
    // The low bit tells the side and must survive: if edge 1 goes, half-edge 7 of edge 3 becomes
    // half-edge 5 of edge 2.
    return e == MeshNone ? MeshNone : 2 * e + (h & 1u);
  };
  auto mapped = [](const Array<uint32_t>& map, uint32_t i) { return i == MeshNone ? MeshNone : map[i]; };

  MeshVertex* v = vertices.edit();
  for (uint32_t i = 0; i < vertices.size(); ++i) {
    if (vertexMap[i] == MeshNone) continue;
    MeshVertex moved = v[i];
    moved.halfEdge = halfEdgeOf(moved.halfEdge);
    // A partner that was removed leaves MeshNone behind.
    moved.partner = mapped(vertexMap, moved.partner);
    v[vertexMap[i]] = moved;
  }
  vertices.storage().resize(keptVertices);
  if (deadVertices != nullptr) {
    compactColumn(positions.storage(), vertexMap, keptVertices);
    // Removed vertices leave the grown box: a copy measures the positions again.
    vertices.written = 1;
    positions.written = 1;
  }
  MeshEdge* e = edges.edit();
  MeshHalfEdge* h = halfEdges.edit();
  Vector2* corner = cornerUvs.empty() ? nullptr : cornerUvs.edit();
  for (uint32_t i = 0; i < edges.size(); ++i) {
    const uint32_t to = edgeMap[i];
    if (to == MeshNone) continue;
    e[to] = e[i];
    if (corner != nullptr) {
      // Corner uvs move in pairs with their edge.
      corner[2 * to] = corner[2 * i];
      corner[2 * to + 1] = corner[2 * i + 1];
    }
    for (uint32_t k = 0; k < 2; ++k) {
      MeshHalfEdge moved = h[2 * i + k];
      // No test for MeshNone: a kept edge must not end at a removed vertex.
      moved.origin = vertexMap[moved.origin];
      moved.prev = halfEdgeOf(moved.prev);
      moved.next = halfEdgeOf(moved.next);
      // Half-edges of a removed face become faceless here, which is all that dropFaces needs.
      moved.face = mapped(faceMap, moved.face);
      h[2 * to + k] = moved;
    }
  }
  edges.storage().resize(keptEdges);
  halfEdges.storage().resize(2 * keptEdges);
  if (corner != nullptr) cornerUvs.storage().resize(2 * keptEdges);
  MeshFace* f = faces.edit();
  for (uint32_t i = 0; i < faces.size(); ++i) {
    if (faceMap[i] == MeshNone) continue;
    MeshFace moved = f[i];
    moved.halfEdge = halfEdgeOf(moved.halfEdge);
    f[faceMap[i]] = moved;
  }
  faces.storage().resize(keptFaces);
  if (deadVertices != nullptr) {
    compactColumn(vertexNormals.storage(), vertexMap, keptVertices);
    compactColumn(vertexColours.storage(), vertexMap, keptVertices);
    compactColumn(vertexUvs.storage(), vertexMap, keptVertices);
  }
  if (deadFaces != nullptr) compactColumn(faceNormals.storage(), faceMap, keptFaces);
}

// Adds a copy of other's elements behind those already here. False if other is this mesh or a
// count would pass elementLimit. A source whose structure was edited is rebuilt face by face;
// otherwise its arrays are shared when this mesh is empty and unreserved, and copied when not.
bool Mesh::append(const Mesh& other) {
  if (&other == this) return false;
  // The sums are made in 64 bits so that they cannot wrap below the limit.
  if (uint64_t(vertices.size()) + other.vertices.size() > elementLimit ||
      uint64_t(faces.size()) + other.faces.size() > elementLimit)
    return false;
  if (!other.builtByFaces) return appendByFaces(other);
  if (vertices.empty() && edges.empty() && faces.empty() && !reserved && shareStructure(other)) return true;
  appendStructure(other);
  return true;
}

bool Mesh::shareStructure(const Mesh& other) {
  // The bounds appendStructure would give: this mesh's box grown by other's
  // positions in order. Known without reading the positions while other's
  // grown box holds and this mesh's box is the empty one.
  Vector4 low = boundsMin, high = boundsMax;
  const bool emptyBox = isDefault(low, EmptyBoundsMin) && isDefault(high, EmptyBoundsMax);
  // The copy drops partners.
  if (!other.vertices.written) {
    // anyPartner can be relied on only while the vertices are not marked as written; otherwise
    // they are scanned. Returning false here comes before any change, so append can still fall
    // back to appendStructure.
    if (other.anyPartner) return false;
  } else {
    for (const MeshVertex* v : other.vertices)
      if (v->partner != MeshNone) return false;
  }
  if (!other.positions.written && emptyBox) {
    low = other.grownMin;
    high = other.grownMax;
  } else {
    // Without a usable grown box, or with bounds already set on this mesh, each position is
    // measured.
    for (const Vector4* p : other.positions) growBox(low, high, *p);
  }
  // A structure built by faces has no uv on its boundary half-edges, as the
  // copy has (the mesh check holds every mesh to it).
  vertices.shareWith(other.vertices);
  positions.shareWith(other.positions);
  edges.shareWith(other.edges);
  halfEdges.shareWith(other.halfEdges);
  faces.shareWith(other.faces);
  vertexNormals.shareWith(other.vertexNormals);
  faceNormals.shareWith(other.faceNormals);
  vertexColours.shareWith(other.vertexColours);
  vertexUvs.shareWith(other.vertexUvs);
  cornerUvs.shareWith(other.cornerUvs);
  // The box and the partner flag set here describe the shared arrays, so they start out as
  // unwritten.
  vertices.written = 0;
  positions.written = 0;
  anyPartner = 0;
  // An empty source leaves the bounds of this mesh as they were.
  if (!vertices.empty()) {
    setBox(low, high);
    grownMin = low;
    grownMax = high;
  }
  if (other.anyPolygon) {
    allTriangles = 0;
    anyPolygon = 1;
  }
  return true;
}

// other's structure is what its faces make when added in order, and faces
// added to fresh vertices never touch the elements already here: the copy is
// other's arrays with every index shifted by what this mesh holds.
void Mesh::appendStructure(const Mesh& other) {
  // These counts are the shifts for all copied indices, so they are read before any array grows.
  const uint32_t v0 = vertices.size(), h0 = halfEdges.size(), f0 = faces.size();
  const uint32_t nv = other.vertices.size(), ne = other.edges.size(), nf = other.faces.size();

  MeshVertex* v = growBy(vertices, nv);
  const MeshVertex* sv = other.vertices.items.data;
  for (uint32_t i = 0; i < nv; ++i) {
    v[i] = sv[i];
    v[i].halfEdge = shifted(sv[i].halfEdge, h0);
    // Partners are not carried over; the copied index would refer to other's numbering.
    v[i].partner = MeshNone;
  }
  // Positions get the same capacity as the vertices, so that both run out of room together.
  reserveFor(positions.storage(), vertices.items.capacity);
  Vector4* p = growBy(positions, nv);
  const Vector4* sp = other.positions.items.data;
  // The bounds grow vertex by vertex in order, as addVertex would grow them
  // (the order decides between -0 and +0).
  Vector4 low = boundsMin, high = boundsMax;
  Vector4 grownLow = grownMin, grownHigh = grownMax;
  for (uint32_t i = 0; i < nv; ++i) {
    p[i] = sp[i];
    growBox(low, high, sp[i]);
    growBox(grownLow, grownHigh, sp[i]);
  }
  if (nv > 0) setBox(low, high);
  grownMin = grownLow;
  grownMax = grownHigh;
  appendColumn(vertexNormals, v0, other.vertexNormals, nv, vertices.items.capacity, Vector4{});
  appendColumn(vertexColours, v0, other.vertexColours, nv, vertices.items.capacity, Color::White);
  appendColumn(vertexUvs, v0, other.vertexUvs, nv, vertices.items.capacity, Vector2{});

  MeshEdge* e = growBy(edges, ne);
  // A source without edges has no array to copy from.
  if (ne != 0) std::memcpy(static_cast<void*>(e), other.edges.items.data, size_t(ne) * sizeof(MeshEdge));
  MeshHalfEdge* h = growBy(halfEdges, 2 * ne);
  const MeshHalfEdge* sh = other.halfEdges.items.data;
  for (uint32_t i = 0; i < 2 * ne; ++i) {
    const MeshHalfEdge& s = sh[i];
    // h0 is even, as half-edges come in pairs, so h ^ 1 still finds the twin after the shift: with
    // h0 = 10 the pair 2, 3 becomes 12, 13. Each half-edge has an origin and both links; only the
    // face can be missing.
    h[i] = MeshHalfEdge{s.origin + v0, s.prev + h0, s.next + h0, s.face == MeshNone ? MeshNone : s.face + f0};
  }
  appendColumn(cornerUvs, h0, other.cornerUvs, 2 * ne, halfEdges.items.capacity, Vector2{});
  // A boundary half-edge keeps the uv it was made with: none.
  if (!cornerUvs.empty() && !other.cornerUvs.empty()) {
    Vector2* uv = cornerUvs.edit() + h0;
    for (uint32_t i = 0; i < 2 * ne; ++i)
      if (sh[i].face == MeshNone) uv[i] = Vector2{};
  }

  MeshFace* f = growBy(faces, nf);
  const MeshFace* sf = other.faces.items.data;
  for (uint32_t i = 0; i < nf; ++i) {
    // Material, selection and group are taken as they are; only the loop start needs shifting.
    f[i] = sf[i];
    f[i].halfEdge = sf[i].halfEdge + h0;
  }
  appendColumn(faceNormals, f0, other.faceNormals, nf, faces.items.capacity, Vector4{});
  if (other.anyPolygon) {
    allTriangles = 0;
    anyPolygon = 1;
  }
}

// Builds the copy through addVertex and addFaceByIndex, so only edges that belong to a face come
// over. A face that cannot be added is skipped, and the result is still true.
bool Mesh::appendByFaces(const Mesh& other) {
  if (&other == this) return false;
  if (uint64_t(vertices.size()) + other.vertices.size() > elementLimit ||
      uint64_t(faces.size()) + other.faces.size() > elementLimit)
    return false;
  const uint32_t base = vertices.size();
  const uint32_t sourceCount = other.vertices.size();
  reserve(base + sourceCount, faces.size() + other.faces.size());
  for (uint32_t i = 0; i < sourceCount; ++i) {
    const MeshVertex* s = other.vertices[i];
    MeshVertex* v = addVertex(other.position(i), other.vertexUv(i), other.vertexNormal(i));
    v->selected = s->selected;
    v->group = s->group;
    setVertexColour(base + i, other.vertexColour(i));
  }
  Array<uint32_t> corners;
  Array<Vector2> uvs;
  Array<uint32_t> sourceEdges;
  for (uint32_t sourceFace = 0; sourceFace < other.faces.size(); ++sourceFace) {
    const MeshFace* f = other.faces[sourceFace];
    corners.clear();
    uvs.clear();
    sourceEdges.clear();
    for (auto c = other.corners(f).begin(); c != other.corners(f).end(); ++c) {
      corners.append(base + (*c)->origin);
      uvs.append(other.cornerUv(c.index()));
      sourceEdges.append(c.index() >> 1);
    }
    // The new face will get this index if it is accepted.
    const uint32_t index = faces.size();
    MeshFace* copy = addFaceByIndex(corners.data, uvs.data, corners.size());
    if (copy == nullptr) continue;
    copy->material = f->material;
    copy->selected = f->selected;
    copy->group = f->group;
    setFaceNormal(index, other.faceNormal(sourceFace));
    // The copy starts at the same corner as its source, so walking its loop meets the edges in the
    // order of sourceEdges. An edge between two faces is written twice with the same values.
    uint32_t h = faces[index]->halfEdge;
    for (uint32_t s : sourceEdges) {
      MeshEdge* e = edges[h >> 1];
      e->selected = other.edges[s]->selected;
      e->group = other.edges[s]->group;
      h = next(h);
    }
  }
  return true;
}

namespace {

// The normal of the face whose first corner is half-edge `first`.
inline Vector4 faceNormalAt(const Vector4* p, const MeshHalfEdge* he, uint32_t first) {
  // Only the first corner and its two neighbours count, so a polygon is taken to be flat. Corners
  // (0,0,0), (1,0,0), (0,1,0) give (0,0,1); the reverse order flips the sign.
  const MeshHalfEdge& h = he[first];
  Vector3 c0 = xyz(p[h.origin]);
  Vector3 c1 = xyz(p[he[h.next].origin]);
  Vector3 cl = xyz(p[he[h.prev].origin]);
  Vector3 n = cross(c1 - c0, cl - c0);
  normalize(n);
  return point4(n);
}

}  // namespace

void Mesh::computeFaceNormal(const MeshFace* face) {
  setFaceNormal(faceIndex(face), faceNormalAt(positions.items.data, halfEdges.items.data, face->halfEdge));
}

void Mesh::computeFaceNormals() {
  const Vector4* v = positions.items.data;
  const MeshHalfEdge* he = halfEdges.items.data;
  const MeshFace* f = faces.items.data;
  const uint32_t nf = faces.size();
  // A mesh without faces gets no normal column.
  if (nf == 0) return;
  Vector4* normals = faceNormalColumn();
  for (uint32_t i = 0; i < nf; ++i) normals[i] = faceNormalAt(v, he, f[i].halfEdge);
}

// Sets face normals and, from them, vertex normals. The unit normals of the faces around a vertex
// are added before scaling, so a small face weighs as much as a large one.
void Mesh::computeNormals() {
  const Vector4* v = positions.items.data;
  Vector4* vn = vertexNormalColumn();
  Vector4* fnormal = faceNormalColumn();
  const uint32_t nv = vertices.size();
  // The column may hold earlier normals, and the loop below adds to it.
  for (uint32_t i = 0; i < nv; ++i) vn[i] = Vector4{};
  const MeshHalfEdge* he = halfEdges.items.data;
  const MeshFace* f = faces.items.data;
  const uint32_t nf = faces.size();
  for (uint32_t i = 0; i < nf; ++i) {
    const uint32_t first = f[i].halfEdge;
    const MeshHalfEdge& h0 = he[first];
    const MeshHalfEdge& h1 = he[h0.next];
    const uint32_t c0 = h0.origin, c1 = h1.origin, cl = he[h0.prev].origin;
    const Vector4 fn = faceNormalAt(v, he, first);
    fnormal[i] = fn;
    auto add = [&](uint32_t c) {
      Vector4& s = vn[c];
      s = {s.x + fn.x, s.y + fn.y, s.z + fn.z, 0.0f};
    };
    add(c0);
    add(c1);
    // With three corners the one after the second is also the one before the first, which saves
    // walking the loop.
    if (h1.next == h0.prev) {
      add(cl);  // a triangle: its third corner is the one before the first
      continue;
    }
    // The first two corners are done, so the walk starts at the third; for a quad it adds two
    // more.
    for (uint32_t h = h1.next; h != first; h = he[h].next) add(he[h].origin);
  }
  for (uint32_t i = 0; i < nv; ++i) {
    Vector3 n = xyz(vn[i]);
    normalize(n);
    vn[i] = point4(n);
  }
}

void Mesh::setBox(const Vector4& low, const Vector4& high) {
  boundsMin = low;
  boundsMax = high;
  boundsCentre = {(low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f, 0.0f};
}

void Mesh::extendBounds(const Vector4& p) {
  Vector4 low = boundsMin, high = boundsMax;
  growBox(low, high, p);
  setBox(low, high);
}

// Measures the box again from all positions, as needed after they were changed directly, and also
// refreshes what shareStructure relies on.
void Mesh::updateBounds() {
  resetBounds();
  Vector4 low = boundsMin, high = boundsMax;
  uint8_t partners = 0;
  for (const Vector4* p : std::as_const(positions)) growBox(low, high, *p);
  for (const MeshVertex* v : std::as_const(vertices)) partners |= v->partner != MeshNone;
  grownMin = low;
  grownMax = high;
  anyPartner = partners;
  // The grown box and anyPartner now match the arrays, so a later append of this mesh can trust
  // them without a scan.
  vertices.written = 0;
  positions.written = 0;
  if (!vertices.empty()) setBox(low, high);
}

void Mesh::centreAtOrigin() {
  // The centre is copied because the last line changes it. It is used as stored, so after direct
  // changes to positions updateBounds has to run first. A box from 2 to 6 on one axis has centre 4
  // and ends up from -2 to 2.
  Vector4 c = boundsCentre;
  for (Vector4* p : positions) *p = {p->x - c.x, p->y - c.y, p->z - c.z, p->w};
  boundsMin = {boundsMin.x - c.x, boundsMin.y - c.y, boundsMin.z - c.z, boundsMin.w};
  boundsMax = {boundsMax.x - c.x, boundsMax.y - c.y, boundsMax.z - c.z, boundsMax.w};
  boundsCentre = {boundsCentre.x - c.x, boundsCentre.y - c.y, boundsCentre.z - c.z, boundsCentre.w};
}

// Counts by walking the loop, so calling it repeatedly for large polygons adds up.
uint32_t Mesh::cornerCount(const MeshFace* face) const {
  uint32_t n = 0;
  const MeshHalfEdge* he = halfEdges.items.data;
  uint32_t h = face->halfEdge;
  do {
    ++n;
    h = he[h].next;
  } while (h != face->halfEdge);
  return n;
}

// Returns a half-edge, not a vertex; 0 is the face's starting one. Counting past the last corner
// runs around the loop again.
uint32_t Mesh::corner(const MeshFace* face, uint32_t i) const {
  uint32_t h = face->halfEdge;
  while (i-- > 0) h = next(h);
  return h;
}

// Sums a fan of triangles around the first corner: a unit square gives 0.5 + 0.5. This is exact
// for flat convex faces; in a concave one the triangles add up without sign.
float Mesh::faceArea(const MeshFace* face) const {
  const uint32_t first = face->halfEdge;
  const Vector4* p = positions.items.data;
  Vector3 c0 = xyz(p[origin(first)]);
  float area = 0.0f;
  for (uint32_t h = next(first); next(h) != first; h = next(h)) {
    Vector3 a = xyz(p[origin(h)]) - c0;
    Vector3 b = xyz(p[origin(next(h))]) - c0;
    area += length(cross(a, b)) * 0.5f;
  }
  return area;
}

// Picks a triangle of the fan around the first corner, then a point inside it, and blends the
// vertex normals with the same weights.
void Mesh::randomPointOnFace(const MeshFace* face, Vector4& position, Vector4& normal) const {
  uint32_t n = cornerCount(face);
  const uint32_t i0 = origin(face->halfEdge);
  // This also keeps the remainder below from dividing by zero when n is 2.
  if (n < 3) {
    position = this->position(i0);
    normal = vertexNormal(i0);
    return;
  }
  // For a quad k is 0 or 1, choosing corners 0, 1, 2 or 0, 2, 3. Each triangle is as likely as the
  // others whatever its size, so points are not spread evenly by area if the sizes differ.
  uint32_t k = random() % (n - 2);
  const uint32_t i1 = origin(corner(face, k + 1));
  const uint32_t i2 = origin(corner(face, k + 2));
  float r = randomFloat();
  float s = randomFloat();
  // Pairs beyond the diagonal are folded back into the triangle: 0.8 and 0.6 become 0.2 and 0.4,
  // leaving 0.4 for d. The weights therefore stay within 0 to 1 and add up to 1.
  if (r + s > 1.0f) {
    r = 1.0f - r;
    s = 1.0f - s;
  }
  float d = 1.0f - r - s;
  Vector3 p = xyz(this->position(i0)) * r + xyz(this->position(i1)) * s + xyz(this->position(i2)) * d;
  Vector3 nn = xyz(vertexNormal(i0)) * r + xyz(vertexNormal(i1)) * s + xyz(vertexNormal(i2)) * d;
  position = point4(p);
  // The blended normal is not scaled back to unit length.
  normal = point4(nn);
}

}  // namespace valcor
