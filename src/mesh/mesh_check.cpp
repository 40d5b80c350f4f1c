#include "mesh/mesh_check.h"

#include <unordered_map>
#include <unordered_set>

#include "mesh/material.h"
#include "mesh/mesh.h"

namespace valcor {

namespace {

bool fail(std::string* problem, const std::string& text) {
  if (problem != nullptr) *problem = text;
  return false;
}

}  // namespace

bool checkMesh(const Mesh& mesh, std::string* problem) {
  std::unordered_set<const MeshVertex*> vertexSet;
  std::unordered_set<const MeshFace*> faceSet;
  std::unordered_set<const MeshHalfEdge*> halfEdges;
  std::unordered_map<const MeshVertex*, size_t> outgoing;
  for (uint32_t i = 0; i < mesh.vertices.size(); ++i) {
    const MeshVertex* v = mesh.vertices[i];
    if (!vertexSet.insert(v).second) return fail(problem, "vertex listed twice at " + std::to_string(i));
    if (v->index != i) return fail(problem, "vertex " + std::to_string(i) + " has a stale index");
  }
  for (uint32_t i = 0; i < mesh.edges.size(); ++i) {
    const MeshEdge* e = mesh.edges[i];
    std::string at = "edge " + std::to_string(i);
    if (e->first == nullptr || e->second == nullptr) return fail(problem, at + " lacks a half-edge");
    if (e->first->twin != e->second || e->second->twin != e->first) return fail(problem, at + ": halves not twins");
    if (e->first->edge != e || e->second->edge != e) return fail(problem, at + ": half-edge names another edge");
    if (!halfEdges.insert(e->first).second || !halfEdges.insert(e->second).second)
      return fail(problem, at + " listed twice");
  }
  for (const MeshFace* f : mesh.faces)
    if (!faceSet.insert(f).second) return fail(problem, "face listed twice");
  std::unordered_map<const MeshFace*, size_t> faceHalfEdges;
  for (const MeshHalfEdge* h : halfEdges) {
    if (vertexSet.count(h->origin) == 0) return fail(problem, "half-edge leaves a vertex not in the mesh");
    if (halfEdges.count(h->next) == 0 || halfEdges.count(h->prev) == 0)
      return fail(problem, "half-edge links outside the mesh");
    if (h->twin->twin != h) return fail(problem, "twin of twin is not the half-edge");
    if (h->next->prev != h || h->prev->next != h) return fail(problem, "next/prev do not match");
    if (h->twin->origin != h->next->origin) return fail(problem, "twin does not start at the destination");
    if (h->twin->origin == h->origin) return fail(problem, "edge from a vertex to itself");
    if (h->face != nullptr) {
      if (faceSet.count(h->face) == 0) return fail(problem, "half-edge names a face not in the mesh");
      ++faceHalfEdges[h->face];
    } else if (h->next->face != nullptr) {
      return fail(problem, "boundary loop runs into a face");
    }
    ++outgoing[h->origin];
  }
  for (uint32_t i = 0; i < mesh.faces.size(); ++i) {
    const MeshFace* f = mesh.faces[i];
    std::string at = "face " + std::to_string(i);
    if (halfEdges.count(f->halfEdge) == 0) return fail(problem, at + " starts outside the mesh");
    size_t n = 0;
    const MeshHalfEdge* h = f->halfEdge;
    do {
      if (h->face != f) return fail(problem, at + ": loop half-edge names another face");
      h = h->next;
      if (++n > halfEdges.size()) return fail(problem, at + ": loop does not close");
    } while (h != f->halfEdge);
    if (n < 3) return fail(problem, at + " has fewer than three corners");
    if (faceHalfEdges[f] != n) return fail(problem, at + ": half-edges outside its loop name it");
    bool keepsPolygon = f->material != nullptr && f->material->geometryMode != 0;
    if (mesh.allTriangles && n != 3 && !keepsPolygon) return fail(problem, at + " is not a triangle");
  }
  for (uint32_t i = 0; i < mesh.vertices.size(); ++i) {
    const MeshVertex* v = mesh.vertices[i];
    std::string at = "vertex " + std::to_string(i);
    if (v->halfEdge == nullptr) {
      if (outgoing.count(v) != 0) return fail(problem, at + " has edges but no half-edge");
      continue;
    }
    if (halfEdges.count(v->halfEdge) == 0 || v->halfEdge->origin != v)
      return fail(problem, at + ": its half-edge does not leave it");
    // One fan around the vertex must reach every half-edge leaving it.
    size_t n = 0;
    const MeshHalfEdge* h = v->halfEdge;
    do {
      if (h->origin != v) return fail(problem, at + ": fan leaves the vertex");
      h = h->twin->next;
      if (++n > outgoing[v]) return fail(problem, at + ": fan does not close");
    } while (h != v->halfEdge);
    if (n != outgoing[v]) return fail(problem, at + ": not manifold (several fans)");
  }
  return true;
}

}  // namespace valcor
