/*
 * Turns a mesh into per-group vertex and index lists and fills one geometry batch from each.
 * Building first expands faces into corner records and assigns each face to a group, then numbers
 * each group's distinct records and creates its batch. The groups point into the mesh's vertex
 * array rather than owning copies, so that array must stay unchanged until the next build. Static
 * batches are filled through the restore path; dynamic ones rely on the fill callback they were
 * created with.
 */
#include "render/render_mesh.h"

#include <cstring>
#include <unordered_map>

#include "gfx/geometry_batch.h"
#include "mesh/mesh.h"
#include "render/material.h"
#include "render/scene.h"

namespace valcor {

void fillMeshGroup(void* data, GeometryBatch* batch) {
  auto* group = static_cast<MeshGroup*>(data);
  void* vertices = nullptr;
  uint32_t* indices = nullptr;
  if (group == nullptr || batch == nullptr || !batch->lock(&vertices, &indices)) return;
  auto* out = static_cast<RenderVertex*>(vertices);
  for (uint32_t i = 0; i < group->groupVertices.size(); ++i) out[i] = *group->groupVertices[i];
  if (group->indices.size() != 0)
    std::memcpy(indices, group->indices.begin(), size_t(group->indices.size()) * sizeof(uint32_t));
  const uint32_t perFace = group->kind == LineGeometry ? 2 : 3;
  // The primitive count follows from the indices: 12 of them make 4 triangles or 6 lines.
  batch->unlock(true, group->groupVertices.size(), group->indices.size(), group->indices.size() / perFace);
}

RenderMesh::RenderMesh(GraphicsDevice* d, bool isDynamic, const Mesh& mesh) : dynamic(isDynamic), device(d) {
  build(mesh);
}

RenderMesh::~RenderMesh() { clearGroups(); }

void RenderMesh::clearGroups() {
  for (MeshGroup* g : groups) {
    // The batch was given this group's address as its callback data, so it goes before the group.
    delete g->batch;
    delete g;
  }
  groups.clear();
}

namespace {

// A vertex record compared by its bytes.
struct RecordKey {
  const RenderVertex* record;
  bool operator==(const RecordKey& other) const {
    return std::memcmp(record, other.record, sizeof(RenderVertex)) == 0;
  }
};

struct RecordHash {
  size_t operator()(const RecordKey& key) const {
    // Nine words cover the whole 36-byte record, so records that compare equal also hash equal.
    uint32_t words[9];
    std::memcpy(words, key.record, sizeof(words));
    uint64_t h = 1469598103934665603ull;
    for (uint32_t w : words) h = (h ^ w) * 1099511628211ull;
    return size_t(h ^ (h >> 29));
  }
};

void appendCorner(RenderMesh& rm, const Vector4& p, const Vector2& uv, const Vector4& normal,
                  const Color& colour) {
  // All nine words are set below; an unset one would make equal corners compare as different.
  RenderVertex r;
  r.position[0] = p.x;
  r.position[1] = p.y;
  r.position[2] = p.z;
  r.normal[0] = normal.x;
  r.normal[1] = normal.y;
  r.normal[2] = normal.z;
  r.uv[0] = uv.x;
  r.uv[1] = uv.y;
  r.color = colour.toPacked();
  rm.vertices.append(r);
  extendBox(rm.box, xyz(p));
}

}  // namespace

void RenderMesh::build(const Mesh& source) {
  vertices.clear();
  faces.clear();
  clearGroups();
  box = emptyBox();

  // Polygons are drawn from a triangulated copy (line faces keep theirs).
  Mesh* copy = nullptr;
  const Mesh* mesh = &source;
  if (source.allTriangles == 0) {
    copy = new Mesh();
    copy->append(source);
    copy->triangulate();
    mesh = copy;
  }

  // Faces of each (material, kind) pair, pairs in order of appearance.
  Array<uint32_t> faceGroup;
  for (uint32_t fi = 0; fi < mesh->faces.size(); ++fi) {
    const MeshFace* f = mesh->faces[fi];
    Material* m = f->material;
    const uint32_t n = mesh->cornerCount(f);
    // A face with fewer than two corners yields neither a line nor a triangle.
    if (n < 2) continue;
    const uint32_t first = vertices.size();
    for (auto c = mesh->corners(f).begin(); c != mesh->corners(f).end(); ++c) {
      const MeshHalfEdge* h = *c;
      // Flat shading gives a face's corners one normal, so they merge with a neighbour's only if
      // that normal matches too.
      appendCorner(*this, mesh->position(h->origin), mesh->cornerUv(c.index()),
                   m != nullptr && m->flatShading ? mesh->faceNormal(fi) : mesh->vertexNormal(h->origin),
                   mesh->vertexColour(h->origin));
    }
    const int32_t kind = m != nullptr ? validGeometryMode(m->geometryMode) : TriangleGeometry;
    // The group count stands for "not found", and is also the index a newly appended group
    // receives.
    uint32_t groupIndex = groups.size();
    for (uint32_t g = 0; g < groups.size(); ++g)
      if (groups[g]->material == m && groups[g]->kind == kind) {
        groupIndex = g;
        break;
      }
    if (groupIndex == groups.size()) {
      auto* g = new MeshGroup();
      g->material = m;
      g->kind = kind;
      groups.append(g);
    }
    auto addFace = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t count) {
      groups[groupIndex]->faceIndices.append(faces.size());
      faces.append(RenderFace{{first + a, first + b, first + c}, count});
    };
    if (kind == LineGeometry) {
      // The modulo closes the outline: three corners give 0-1, 1-2 and 2-0. The third corner is a
      // filler that the count of 2 leaves unread.
      for (uint32_t i = 0; i < n; ++i) addFace(i, (i + 1) % n, 0, 2);
    } else {
      // A polygon triangulation left behind is drawn as a fan.
      for (uint32_t k = 0; k + 2 < n; ++k) addFace(0, k + 1, k + 2, 3);
    }
  }
  delete copy;

  // Each group numbers its vertices in order of first use. Corners whose
  // records are equal byte for byte (neighbouring faces of a smooth
  // surface) share one number: the same triangles from a fraction of the
  // vertices, which every pass and shadow face transforms again.
  std::unordered_map<RecordKey, uint32_t, RecordHash> number;
  for (MeshGroup* group : groups) {
    MeshGroup& g = *group;
    g.groupVertices.clear();
    g.indices.clear();
    number.clear();
    number.reserve(g.faceIndices.size() * 3);
    for (uint32_t fi : g.faceIndices) {
      const RenderFace& f = faces[fi];
      for (uint32_t c = 0; c < f.count; ++c) {
        // Pointers into the vertex array are taken only now that it has stopped growing.
        const RenderVertex* v = vertices.at(f.corners[c]);
        // A new record takes the next free number, a known one keeps its own: corners 0, 1, 2, 0,
        // 2, 3 with four distinct records store four vertices and six indices.
        auto [it, added] = number.emplace(RecordKey{v}, g.groupVertices.size());
        if (added) g.groupVertices.append(v);
        g.indices.append(it->second);
      }
    }
    const bool lines = g.kind == LineGeometry;
    g.batch = new GeometryBatch(device, g.groupVertices.size(), g.indices.size(), g.faceIndices.size(),
                                PosNormalUvColor, dynamic ? DynamicIndexedBatch : StaticIndexedBatch,
                                lines ? LineList : TriangleList, fillMeshGroup, &g);
  }
  restore();
}

bool RenderMesh::restore() {
  if (dynamic) return true;
  for (MeshGroup* g : groups) fillMeshGroup(g, g->batch);
  return true;
}

}  // namespace valcor
