// The editable polygon mesh: a half-edge structure of vertices, directed
// half-edges paired into edges, and faces with any number of corners.
// Elements are held by pointer in three arrays; their storage comes from
// per-mesh pools, so addresses stay stable and clear() frees them in bulk.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/color.h"
#include "base/vector.h"

namespace valcor {

struct Material;
struct MeshHalfEdge;
struct MeshEdge;
struct MeshFace;

struct MeshVertex {
  MeshHalfEdge* halfEdge;  // one half-edge leaving the vertex; null while it has no edge
  Vector4 position;
  Vector4 normal;
  Vector2 uv;
  uint8_t selected;
  Color colour;
  uint32_t group;
  MeshVertex* partner;
  // Position in the mesh's vertex array, kept up to date by the mesh's own
  // edits; lets append map vertices without hashing.
  uint32_t index;
};

struct MeshHalfEdge {
  MeshVertex* origin;
  MeshHalfEdge* prev;
  MeshHalfEdge* next;
  MeshHalfEdge* twin;
  MeshEdge* edge;
  MeshFace* face;  // null on a boundary
  Vector2 uv;      // texture coordinate of the face corner at origin
};

struct MeshEdge {
  MeshHalfEdge* first;   // from the first vertex to the second
  MeshHalfEdge* second;  // its twin
  uint8_t selected;
  uint32_t group;
  uint32_t index;  // position in the edge array, as for vertices
};

struct MeshFace {
  MeshHalfEdge* halfEdge;  // the first corner
  Material* material;
  Vector4 normal;
  uint8_t selected;
  uint32_t group;
  uint32_t index;  // position in the face array, as for vertices
};

// Fixed-address storage for elements of one kind: chunks are never moved,
// freed elements go to a free list, and reset() frees all elements at once.
// reset() keeps the largest chunk for the next build, so a mesh rebuilt every
// frame does not return its memory to the system and fault it in again.
class MeshPool {
 public:
  explicit MeshPool(uint32_t elementBytes);
  ~MeshPool();
  MeshPool(const MeshPool&) = delete;
  MeshPool& operator=(const MeshPool&) = delete;

  void* take() {
    if (freeList != nullptr) {
      FreeSlot* slot = freeList;
      freeList = slot->next;
      return slot;
    }
    if (cursor == limit) addChunk(nextChunkElements);
    void* element = cursor;
    cursor += elementBytes;
    return element;
  }
  void give(void* element) {
    FreeSlot* slot = static_cast<FreeSlot*>(element);
    slot->next = freeList;
    freeList = slot;
  }
  // Makes sure that n more elements can be taken without another heap call.
  void reserve(uint32_t n);
  void reset();

 private:
  struct FreeSlot {
    FreeSlot* next;
  };
  struct Chunk {
    Chunk* next;
    uint32_t elements;
  };
  void addChunk(uint32_t elements);

  uint32_t elementBytes;
  uint32_t nextChunkElements = 64;
  Chunk* chunks = nullptr;
  Chunk* spare = nullptr;
  uint8_t* cursor = nullptr;
  uint8_t* limit = nullptr;
  FreeSlot* freeList = nullptr;
};

// b follows a in its loop.
inline void linkHalfEdges(MeshHalfEdge* a, MeshHalfEdge* b) {
  a->next = b;
  b->prev = a;
}

inline Vector3 xyz(const Vector4& v) { return {v.x, v.y, v.z}; }
inline Vector4 point4(const Vector3& v, float w = 0.0f) { return {v.x, v.y, v.z, w}; }

inline constexpr float EmptyBoundsValue = 1e37f;
// Copies stop growing a mesh beyond this many vertices or faces, so chains of
// copy operators cannot ask for an absurd amount of memory.
inline constexpr uint32_t MaximumMeshElements = 1u << 22;

class Mesh {
 public:
  Mesh();
  ~Mesh();
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;

  // Room for vertexCount vertices, 4 x faceCount edges and faceCount faces
  // in all (not in addition to what the mesh holds).
  void reserve(uint32_t vertexCount, uint32_t faceCount);
  // Frees every element, empties the arrays, empties the bounds, allTriangles = 1.
  void clear();

  MeshVertex* addVertex(const Vector4& position, const Vector2& uv = Vector2{}, const Vector4& normal = Vector4{});
  // Only a vertex without edges is removed; false otherwise (or for a bad index).
  bool removeVertex(uint32_t index);

  MeshHalfEdge* findHalfEdge(const MeshVertex* a, const MeshVertex* b) const;
  MeshHalfEdge* findFreeIncoming(const MeshVertex* v) const;
  // The edge between a and b, made when missing; null when a or b is closed
  // on every side.
  MeshEdge* findOrAddEdge(MeshVertex* a, MeshVertex* b);
  // Relinks faceless loops so that out follows in; false when impossible.
  bool makeAdjacent(MeshHalfEdge* in, MeshHalfEdge* out);

  // A face over the corners in loop order; uvs is null (corners take the
  // vertex uvs) or one per corner. A request the structure cannot hold (fewer
  // than three corners, a repeated corner, a directed edge that already has a
  // face, a vertex closed on every side) is refused: null, mesh unchanged.
  MeshFace* addFace(MeshVertex* const* corners, const Vector2* uvs, uint32_t count);
  // The same with vertex indices; an index outside the vertex array refuses.
  MeshFace* addFaceByIndex(const uint32_t* indices, const Vector2* uvs, uint32_t count);
  MeshFace* addTriangle(uint32_t a, uint32_t b, uint32_t c);
  MeshFace* addQuad(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
  MeshFace* addQuad(MeshVertex* a, MeshVertex* b, MeshVertex* c, MeshVertex* d);

  // Only an edge with no face on either side goes; vertices left without an
  // edge go with it.
  bool removeEdge(uint32_t index);
  void removeFace(uint32_t index, bool alsoEdges);

  // Copies other (which must not be this mesh) into this one: its vertices,
  // then its faces with addFace (faceless edges are not copied). False, and
  // nothing copied, when the result would exceed elementLimit.
  bool append(const Mesh& other);

  void computeFaceNormal(MeshFace* face);
  void computeNormals();
  void extendBounds(const Vector4& p);
  void updateBounds();
  void centreAtOrigin();
  // Every polygon into triangles, except faces whose material draws lines.
  bool triangulate();

  static uint32_t cornerCount(const MeshFace* face);
  static MeshHalfEdge* corner(const MeshFace* face, uint32_t i);
  static float faceArea(const MeshFace* face);
  // A random point of the face and its interpolated vertex normal.
  static void randomPointOnFace(const MeshFace* face, Vector4& position, Vector4& normal);

  uint32_t edgeIndex(const MeshEdge* edge) const;
  uint32_t faceIndex(const MeshFace* face) const;

  Array<MeshVertex*> vertices;
  Array<MeshEdge*> edges;
  Array<MeshFace*> faces;
  Vector4 boundsMin{EmptyBoundsValue, EmptyBoundsValue, EmptyBoundsValue, 0.0f};
  Vector4 boundsMax{-EmptyBoundsValue, -EmptyBoundsValue, -EmptyBoundsValue, 0.0f};
  Vector4 boundsCentre{0.0f, 0.0f, 0.0f, 0.0f};
  uint8_t allTriangles = 1;
  // Most vertices, and most faces, that append lets this mesh reach.
  uint32_t elementLimit = MaximumMeshElements;

  // Internal building blocks shared with triangulation.
  MeshFace* newFace();
  void freeFace(MeshFace* face);
  MeshEdge* newEdge(MeshVertex* a, MeshVertex* b);
  // Takes a faceless edge out of its loops and frees it; vertices stay.
  void unlinkEdge(MeshEdge* edge);
  void resetBounds();
  // Renumbers the index fields of faces from `from` on.
  void reindexFaces(uint32_t from = 0);

 private:
  MeshPool vertexPool;
  MeshPool edgePool;  // an edge and its two half-edges in one block
  MeshPool facePool;
};

}  // namespace valcor
