// The editable polygon mesh: a half-edge structure of vertices, directed
// half-edges paired into edges, and faces with any number of corners.
//
// Each kind of element lives in one contiguous array, and elements refer to
// each other by 32-bit index (MeshNone for no element). The two half-edges
// of edge e are 2e (from its first vertex to its second) and 2e + 1, so a
// half-edge's twin and edge need no storage. Indexing an element array gives
// a pointer to the element; like any array element it stays valid until the
// array grows or shrinks, and, while the array is shared with a copy, until
// this mesh first writes it (it then gets storage of its own). A copy into
// an empty mesh shares the arrays; appending to elements already there is a
// few array copies with shifted indices.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/array.h"
#include "base/color.h"
#include "base/vector.h"

namespace valcor {

struct Material;

inline constexpr uint32_t MeshNone = 0xFFFFFFFFu;

// A vertex's position (Mesh::positions), normal, colour and texture
// coordinate, a corner's texture coordinate and a face's normal live in
// columns of the mesh (Mesh::vertexNormal and the others), not in these
// records: a copy that moves its vertices copies only the positions.
struct MeshVertex {
  uint32_t halfEdge;  // one half-edge leaving the vertex; MeshNone while it has no edge
  uint8_t selected;
  uint32_t group;
  uint32_t partner;  // a linked vertex (text: front vertex to its back copy), or MeshNone
};

struct MeshHalfEdge {
  uint32_t origin;  // the vertex it leaves
  uint32_t prev;    // around its face or boundary loop
  uint32_t next;
  uint32_t face;  // MeshNone on a boundary
};

struct MeshEdge {
  uint8_t selected;
  uint32_t group;
};

struct MeshFace {
  uint32_t halfEdge;  // the first corner
  Material* material;
  uint8_t selected;
  uint32_t group;
};

// Storage for element arrays. Released blocks are kept (a bounded amount)
// for the next array of about the same size, so that meshes built and
// dropped every frame (scratch copies) do not fault fresh pages in each time.
// takeMeshStorage returns a block of at least `bytes` and its size in `got`.
void* takeMeshStorage(size_t bytes, size_t& got);
void giveMeshStorage(void* block, size_t bytes);

// Room for n elements in all: exact for an empty array, otherwise growing by
// at least half so that repeated appends copy each element a bounded number
// of times.
template <typename T>
void reserveFor(Array<T>& a, uint64_t n) {
  if (n <= a.capacity) return;
  uint64_t wanted = n;
  if (!a.empty()) {
    uint64_t grown = uint64_t(a.capacity) + a.capacity / 2;
    if (grown > wanted) wanted = grown;
    if (wanted < 16) wanted = 16;
  }
  if (wanted > 0xFFFFFFFFu) wanted = 0xFFFFFFFFu;
  size_t got = 0;
  T* storage = static_cast<T*>(takeMeshStorage(size_t(wanted) * sizeof(T), got));
  if (a.count != 0) std::memcpy(static_cast<void*>(storage), a.data, size_t(a.count) * sizeof(T));
  if (a.data != nullptr) giveMeshStorage(a.data, size_t(a.capacity) * sizeof(T));
  a.data = storage;
  uint64_t capacity = got / sizeof(T);
  a.capacity = uint32_t(capacity < 0xFFFFFFFFu ? capacity : 0xFFFFFFFFu);
}

// The meshes holding one shared element array.
struct MeshShare {
  std::atomic<uint32_t> holders;
};

class Mesh;

// One kind of mesh element in a contiguous array. Indexing and iteration
// give pointers to the elements.
//
// An append into an empty mesh shares the source's arrays instead of copying
// them. Reading never copies; the first access that can write (indexing,
// iterating or data() on a non-const array) gives the mesh its own copy, so
// the other holders never see the change. Read through a const Mesh& to
// keep a shared array shared.
template <typename T>
class MeshElements {
 public:
  template <typename P>
  class Iterator {
   public:
    explicit Iterator(P* p) : at(p) {}
    P* operator*() const { return at; }
    Iterator& operator++() {
      ++at;
      return *this;
    }
    bool operator!=(const Iterator& o) const { return at != o.at; }
    bool operator==(const Iterator& o) const { return at == o.at; }

   private:
    P* at;
  };

  MeshElements() = default;
  ~MeshElements() { release(); }
  MeshElements(const MeshElements&) = delete;
  MeshElements& operator=(const MeshElements&) = delete;

  const T* operator[](uint32_t i) const { return items.data + i; }
  uint32_t size() const { return items.size(); }
  bool empty() const { return items.empty(); }
  Iterator<const T> begin() const { return Iterator<const T>(items.begin()); }
  Iterator<const T> end() const { return Iterator<const T>(items.end()); }
  const T* data() const { return items.data; }
  // The index of an element of this array; size() for anything else.
  uint32_t indexOf(const T* element) const {
    if (element < items.data || element >= items.data + items.size()) return items.size();
    return uint32_t(element - items.data);
  }

  // Access for writing.
  T* operator[](uint32_t i) { return data() + i; }
  Iterator<T> begin() { return Iterator<T>(data()); }
  Iterator<T> end() { return Iterator<T>(data() + items.size()); }
  T* data() {
    written = 1;
    return edit();
  }

  // Bytes of storage this array holds (its capacity, shared or not).
  size_t storageBytes() const { return size_t(items.capacity) * sizeof(T); }
  // True while another mesh holds the same storage.
  bool isShared() const { return share != nullptr && share->holders.load(std::memory_order_acquire) > 1; }

 private:
  friend class Mesh;

  // The elements, made this array's own, without counting as a write from
  // outside the mesh (the mesh keeps its own records true).
  T* edit() {
    if (share != nullptr) unshare(0);
    return items.data;
  }
  // The storage itself, made this array's own with room for at least
  // `room` elements, for growing and shrinking.
  Array<T>& storage(uint64_t room = 0) {
    if (share != nullptr) unshare(room);
    return items;
  }
  void unshare(uint64_t room) {
    if (share->holders.load(std::memory_order_acquire) == 1) {
      // The others have let go: the storage is this array's alone.
      delete share;
      share = nullptr;
      return;
    }
    Array<T> own;
    if (items.count != 0 || room != 0) {
      reserveFor(own, room > items.count ? room : items.count);
      if (items.count != 0) std::memcpy(static_cast<void*>(own.data), items.data, size_t(items.count) * sizeof(T));
      own.count = items.count;
    }
    release();
    items.data = own.data;
    items.count = own.count;
    items.capacity = own.capacity;
    own.data = nullptr;
    own.count = own.capacity = 0;
  }
  // Empties the array; unshared storage is kept for the next build.
  void clear() {
    if (share != nullptr && share->holders.load(std::memory_order_acquire) > 1)
      release();
    else
      storage().clear();
    written = 0;
  }
  // Lets go of the storage: the last holder gives it back.
  void release() {
    if (share == nullptr || share->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      giveMeshStorage(items.data, storageBytes());
      delete share;
    }
    share = nullptr;
    items.data = nullptr;
    items.count = items.capacity = 0;
  }
  // Drops this array's elements and holds other's storage with it.
  void shareWith(const MeshElements& other) {
    release();
    if (other.items.count == 0) return;
    if (other.share == nullptr) other.share = new MeshShare{{1}};
    other.share->holders.fetch_add(1, std::memory_order_acq_rel);
    share = other.share;
    items.data = other.items.data;
    items.count = other.items.count;
    items.capacity = other.items.capacity;
  }

  Array<T> items;
  mutable MeshShare* share = nullptr;
  // 1 once code outside the mesh may have changed the elements (since the
  // last clear, or for vertices and positions the last updateBounds).
  uint8_t written = 0;
};

// The half-edges of one face loop in corner order, from the face's first
// corner; H is MeshHalfEdge or const MeshHalfEdge.
template <typename H>
class MeshLoop {
 public:
  class Iterator {
   public:
    Iterator(H* base, uint32_t h, bool done) : base(base), h(h), start(h), done(done) {}
    H* operator*() const { return base + h; }
    uint32_t index() const { return h; }
    Iterator& operator++() {
      h = base[h].next;
      done = h == start;
      return *this;
    }
    bool operator!=(const Iterator& o) const { return done != o.done || h != o.h; }

   private:
    H* base;
    uint32_t h, start;
    bool done;
  };
  MeshLoop(H* base, uint32_t first) : base(base), first(first) {}
  Iterator begin() const { return Iterator(base, first, first == MeshNone); }
  Iterator end() const { return Iterator(base, first, true); }

 private:
  H* base;
  uint32_t first;
};

inline Vector3 xyz(const Vector4& v) { return {v.x, v.y, v.z}; }
inline Vector4 point4(const Vector3& v, float w = 0.0f) { return {v.x, v.y, v.z, w}; }

inline constexpr float EmptyBoundsValue = 1e37f;
// Copies stop growing a mesh beyond this many vertices or faces, so chains of
// copy operators cannot ask for an absurd amount of memory.
inline constexpr uint32_t MaximumMeshElements = 1u << 22;

class Mesh {
 public:
  Mesh() = default;
  ~Mesh();
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;

  // Room for vertexCount vertices and faceCount faces in all (not in addition
  // to what the mesh holds), and for the edges such a surface usually has.
  void reserve(uint32_t vertexCount, uint32_t faceCount);
  // Empties the arrays (keeping their storage for the next build), empties
  // the bounds, allTriangles = 1.
  void clear();

  // The new vertex, for setting its other values. Its x, y and z count for
  // the bounds as given here: move it later through positions[i], so that
  // copies measure the positions again.
  MeshVertex* addVertex(const Vector4& position, const Vector2& uv = Vector2{}, const Vector4& normal = Vector4{});
  // A vertex's position, read without making a shared array this mesh's own.
  const Vector4& position(uint32_t v) const { return positions.items.data[v]; }
  // Only a vertex without edges is removed; false otherwise (or for a bad index).
  bool removeVertex(uint32_t index);

  // Half-edge navigation by index.
  uint32_t next(uint32_t h) const { return halfEdges.items[h].next; }
  uint32_t prev(uint32_t h) const { return halfEdges.items[h].prev; }
  static uint32_t twin(uint32_t h) { return h ^ 1u; }
  static uint32_t edgeOf(uint32_t h) { return h >> 1; }
  uint32_t origin(uint32_t h) const { return halfEdges.items[h].origin; }
  uint32_t destination(uint32_t h) const { return halfEdges.items[h ^ 1u].origin; }
  uint32_t faceOf(uint32_t h) const { return halfEdges.items[h].face; }

  // The half-edge from vertex a to vertex b, or MeshNone.
  uint32_t findHalfEdge(uint32_t a, uint32_t b) const;
  // A faceless half-edge ending at v, or MeshNone.
  uint32_t findFreeIncoming(uint32_t v) const;
  // The edge between vertices a and b, made when missing; MeshNone when a or
  // b is closed on every side.
  uint32_t findOrAddEdge(uint32_t a, uint32_t b);
  // Relinks faceless loops so that half-edge out follows half-edge in; false
  // when impossible.
  bool makeAdjacent(uint32_t in, uint32_t out);

  // A face over the corners (vertex indices) in loop order; uvs is null
  // (corners take the vertex uvs) or one per corner. A request the structure
  // cannot hold (fewer than three corners, an index outside the vertex array,
  // a repeated corner, a directed edge that already has a face, a vertex
  // closed on every side) is refused: null, mesh unchanged.
  MeshFace* addFaceByIndex(const uint32_t* indices, const Vector2* uvs, uint32_t count);
  // The same with vertices of this mesh.
  MeshFace* addFace(const MeshVertex* const* corners, const Vector2* uvs, uint32_t count);
  MeshFace* addTriangle(uint32_t a, uint32_t b, uint32_t c);
  MeshFace* addQuad(uint32_t a, uint32_t b, uint32_t c, uint32_t d);

  // Only an edge with no face on either side goes; vertices left without an
  // edge go with it.
  bool removeEdge(uint32_t index);
  void removeFace(uint32_t index, bool alsoEdges);
  // Removes every face whose entry in chosen is non-zero, exactly as
  // removeFace (i, alsoEdges) for each of them from the last to the first
  // would, with one renumbering pass at the end.
  void removeFaces(const uint8_t* chosen, bool alsoEdges);

  // Copies other (which must not be this mesh) into this one: its vertices,
  // then its faces with addFace (faceless edges are not copied). False, and
  // nothing copied, when the result would exceed elementLimit. Into an empty
  // mesh that has not been given room with reserve, the copy shares other's
  // arrays where they already are what the copy holds (see MeshElements).
  bool append(const Mesh& other);
  // append done face by face, whatever other's structure.
  bool appendByFaces(const Mesh& other);

  // Normals (vertices and faces), colours (vertices) and texture coordinates
  // (vertices, and face corners by half-edge: the corner at the half-edge's
  // origin). Each lives in a column of its own that is made on the first
  // write of a value other than the default (zero, white), so meshes that
  // never have one hold no bytes for it. Reading gives the default while the
  // column is missing.
  Vector4 vertexNormal(uint32_t v) const { return vertexNormals.empty() ? Vector4{} : *vertexNormals[v]; }
  Vector2 vertexUv(uint32_t v) const { return vertexUvs.empty() ? Vector2{} : *vertexUvs[v]; }
  Vector2 cornerUv(uint32_t h) const { return cornerUvs.empty() ? Vector2{} : *cornerUvs[h]; }
  Vector4 faceNormal(uint32_t f) const { return faceNormals.empty() ? Vector4{} : *faceNormals[f]; }
  Color vertexColour(uint32_t v) const { return vertexColours.empty() ? Color::White : *vertexColours[v]; }
  void setVertexNormal(uint32_t v, const Vector4& normal);
  void setFaceNormal(uint32_t f, const Vector4& normal);
  void setVertexColour(uint32_t v, const Color& colour);
  void setVertexUv(uint32_t v, const Vector2& uv);
  void setCornerUv(uint32_t h, const Vector2& uv);
  // The normal columns for writing every element's normal in one loop, made
  // (all zero) where missing.
  Vector4* vertexNormalColumn();
  Vector4* faceNormalColumn();
  // Every column is missing or holds one value per element.
  bool columnsInStep() const;

  // A face's normal from its first corner and the corners either side of it.
  void computeFaceNormal(const MeshFace* face);
  // computeFaceNormal for every face, in one loop.
  void computeFaceNormals();
  void computeNormals();
  void extendBounds(const Vector4& p);
  void updateBounds();
  void centreAtOrigin();
  // Every polygon into triangles, except faces whose material draws lines.
  bool triangulate();

  // The half-edges of a face loop, in corner order.
  MeshLoop<MeshHalfEdge> corners(const MeshFace* face) {
    return MeshLoop<MeshHalfEdge>(halfEdges.data(), face->halfEdge);
  }
  MeshLoop<const MeshHalfEdge> corners(const MeshFace* face) const {
    return MeshLoop<const MeshHalfEdge>(halfEdges.items.data, face->halfEdge);
  }
  uint32_t cornerCount(const MeshFace* face) const;
  // The half-edge i steps along next from the face's first corner.
  uint32_t corner(const MeshFace* face, uint32_t i) const;
  float faceArea(const MeshFace* face) const;
  // A random point of the face and its interpolated vertex normal.
  void randomPointOnFace(const MeshFace* face, Vector4& position, Vector4& normal) const;

  uint32_t vertexIndex(const MeshVertex* v) const { return vertices.indexOf(v); }
  uint32_t edgeIndex(const MeshEdge* edge) const { return edges.indexOf(edge); }
  uint32_t faceIndex(const MeshFace* face) const { return faces.indexOf(face); }

  MeshElements<MeshVertex> vertices;
  MeshElements<Vector4> positions;  // one per vertex
  MeshElements<MeshEdge> edges;
  MeshElements<MeshHalfEdge> halfEdges;  // 2 x edges
  MeshElements<MeshFace> faces;
  Vector4 boundsMin{EmptyBoundsValue, EmptyBoundsValue, EmptyBoundsValue, 0.0f};
  Vector4 boundsMax{-EmptyBoundsValue, -EmptyBoundsValue, -EmptyBoundsValue, 0.0f};
  Vector4 boundsCentre{0.0f, 0.0f, 0.0f, 0.0f};
  uint8_t allTriangles = 1;
  // Most vertices, and most faces, that append lets this mesh reach.
  uint32_t elementLimit = MaximumMeshElements;

  // Bytes held by the element arrays (their capacity), shared ones included.
  size_t storageBytes() const;

  // Building blocks shared with triangulation. Code that relinks half-edges
  // or edits the element arrays itself calls markEdited.
  MeshFace* newFace();
  // A new edge from a to b linked only to its own twin; returns its index.
  uint32_t newEdge(uint32_t a, uint32_t b);
  void link(uint32_t a, uint32_t b) {
    MeshHalfEdge* h = halfEdges.edit();
    h[a].next = b;
    h[b].prev = a;
  }
  void resetBounds();
  void markEdited() { builtByFaces = 0; }
  // True while append can copy (or share) the arrays: the structure is what
  // adding the faces in order makes, so no boundary half-edge has a uv.
  bool copiesByArrays() const { return builtByFaces != 0; }
  // Drops the faces whose entry in dead is non-zero; the others keep their order.
  void dropFaces(const Array<uint8_t>& dead);

 private:
  uint32_t addEdge(uint32_t a, uint32_t b);
  uint32_t freeGapFor(uint32_t in, uint32_t out) const;
  void spliceAt(uint32_t v, uint32_t free, uint32_t out);
  // Takes a faceless edge out of its loops; the record stays.
  void unlinkEdge(uint32_t e);
  // Detaches face f (marked dead) and, with alsoEdges, unlinks its loose
  // edges and marks them and the vertices they leave alone dead.
  void detachFace(uint32_t f, bool alsoEdges, Array<uint8_t>& deadVertices, Array<uint8_t>& deadEdges,
                  Array<uint8_t>& deadFaces);
  // Removes the marked elements and renumbers every index into the arrays.
  void compact(const Array<uint8_t>* deadVertices, const Array<uint8_t>* deadEdges, const Array<uint8_t>* deadFaces);
  void appendStructure(const Mesh& other);
  // The copy appendStructure would make into this empty mesh, made by
  // sharing other's arrays; false (nothing done) where the arrays differ
  // from that copy (linked vertices).
  bool shareStructure(const Mesh& other);
  // The bounds become low ... high with their centre.
  void setBox(const Vector4& low, const Vector4& high);
  template <typename T>
  static T* growBy(MeshElements<T>& elements, uint32_t n);
  // Grows a column to n elements, the new ones `value`; its elements. A
  // column made here gets room for `room` elements (its element array's).
  template <typename T>
  static T* fillTo(MeshElements<T>& column, uint32_t n, const T& value, uint32_t room = 0);
  // The column over owner's elements, made or grown to match them.
  template <typename T, typename E>
  static T* columnOver(MeshElements<T>& column, const MeshElements<E>& owner, const T& fallback) {
    return fillTo(column, owner.size(), fallback, owner.items.capacity);
  }
  // Sets entry i of the column over owner's elements; a default value into a
  // missing column leaves it missing.
  template <typename T, typename E>
  static void setInColumn(MeshElements<T>& column, const MeshElements<E>& owner, uint32_t i, const T& value,
                          const T& fallback);
  // A column after `before` elements took `count` more from `from` (whose
  // column may be missing: then `value` each), with room for `room` in all.
  template <typename T>
  static void appendColumn(MeshElements<T>& column, uint32_t before, const MeshElements<T>& from, uint32_t count,
                           uint32_t room, const T& value);

  MeshElements<Vector4> vertexNormals;  // empty, or one per vertex
  MeshElements<Vector4> faceNormals;    // empty, or one per face
  MeshElements<Color> vertexColours;    // empty, or one per vertex
  MeshElements<Vector2> vertexUvs;      // empty, or one per vertex
  MeshElements<Vector2> cornerUvs;      // empty, or one per half-edge

  // 1 while the structure is exactly what adding the faces in order with
  // addFace to the vertex list makes: then append can copy the arrays.
  uint8_t builtByFaces = 1;
  // Some face added since the last clear has more than three corners.
  uint8_t anyPolygon = 0;
  // reserve was called since the last clear: the room is for this mesh's own
  // arrays, so an append copies instead of sharing.
  uint8_t reserved = 0;
  // While vertices.written is 0: some vertex has a partner.
  uint8_t anyPartner = 0;
  // While positions.written is 0: the box of the vertex positions grown in
  // order from the empty box, which is what a copy into an empty mesh gets
  // as its bounds, whatever was stored in the public bounds.
  Vector4 grownMin{EmptyBoundsValue, EmptyBoundsValue, EmptyBoundsValue, 0.0f};
  Vector4 grownMax{-EmptyBoundsValue, -EmptyBoundsValue, -EmptyBoundsValue, 0.0f};
};

}  // namespace valcor
