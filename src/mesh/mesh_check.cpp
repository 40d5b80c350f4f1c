/*
 * Walks a mesh's half-edges, then its faces, then its vertices, and stops at the first broken
 * rule, which it describes in problem. The order matters: the first pass proves that links and
 * origins are in range and tallies half-edges per face and per vertex. The later passes follow
 * those links and compare their own counts with the tallies. The mesh is read through a const
 * reference, so arrays shared with a copy stay shared.
 */
#include "mesh/mesh_check.h"

#include <vector>

#include "mesh/material.h"
#include "mesh/mesh.h"

namespace valcor {

namespace {

bool fail(std::string* problem, const std::string& text) {
  // The text is written only on failure, so a caller's string keeps its old content when the mesh
  // passes.
  if (problem != nullptr) *problem = text;
  return false;
}

}  // namespace

bool checkMesh(const Mesh& mesh, std::string* problem) {
  const uint32_t nv = mesh.vertices.size(), nh = mesh.halfEdges.size(), nf = mesh.faces.size();
  // An even count keeps h ^ 1 inside the array for every h below nh, which the twin lookups below
  // rely on.
  if (nh != 2 * mesh.edges.size()) return fail(problem, "half-edge count is not twice the edge count");
  if (!mesh.columnsInStep())
    return fail(problem, "a position, normal, colour or texture coordinate column does not match its elements");
  std::vector<size_t> outgoing(nv, 0);
  std::vector<size_t> faceHalfEdges(nf, 0);
  for (uint32_t h = 0; h < nh; ++h) {
    const MeshHalfEdge* e = mesh.halfEdges[h];
    std::string at = "half-edge " + std::to_string(h);
    if (e->origin >= nv) return fail(problem, at + " leaves a vertex not in the mesh");
    if (e->next >= nh || e->prev >= nh) return fail(problem, at + " links outside the mesh");
    // Needs the range test above. With next and prev undoing each other, following next from any
    // half-edge leads back to it.
    if (mesh.prev(e->next) != h || mesh.next(e->prev) != h) return fail(problem, at + ": next/prev do not match");
    if (mesh.destination(h) != mesh.origin(e->next)) return fail(problem, at + ": twin does not start at the destination");
    if (mesh.destination(h) == e->origin) return fail(problem, at + ": edge from a vertex to itself");
    if (e->face != MeshNone) {
      if (e->face >= nf) return fail(problem, at + " names a face not in the mesh");
      ++faceHalfEdges[e->face];
    } else if (mesh.faceOf(e->next) != MeshNone) {
      return fail(problem, at + ": boundary loop runs into a face");
    } else if (mesh.copiesByArrays() && (mesh.cornerUv(h).x != 0.0f || mesh.cornerUv(h).y != 0.0f)) {
      return fail(problem, at + " is on a boundary but has a uv, in a mesh copied by its arrays");
    }
    ++outgoing[e->origin];
  }
  for (uint32_t i = 0; i < nf; ++i) {
    const MeshFace* f = mesh.faces[i];
    std::string at = "face " + std::to_string(i);
    if (f->halfEdge >= nh) return fail(problem, at + " starts outside the mesh");
    size_t n = 0;
    uint32_t h = f->halfEdge;
    do {
      if (mesh.faceOf(h) != i) return fail(problem, at + ": loop half-edge names another face");
      h = mesh.next(h);
      if (++n > nh) return fail(problem, at + ": loop does not close");
    } while (h != f->halfEdge);
    if (n < 3) return fail(problem, at + " has fewer than three corners");
    // A second loop naming the same face shows up here: two separate triangles both naming face 0
    // tally 6, while the walk counts 3.
    if (faceHalfEdges[i] != n) return fail(problem, at + ": half-edges outside its loop name it");
    // A face whose material has a non-zero geometryMode may keep more than three corners even
    // while allTriangles is set.
    bool keepsPolygon = f->material != nullptr && f->material->geometryMode != 0;
    if (mesh.allTriangles && n != 3 && !keepsPolygon) return fail(problem, at + " is not a triangle");
  }
  for (uint32_t i = 0; i < nv; ++i) {
    const MeshVertex* v = mesh.vertices[i];
    std::string at = "vertex " + std::to_string(i);
    if (v->partner != MeshNone && v->partner >= nv) return fail(problem, at + " has a partner not in the mesh");
    if (v->halfEdge == MeshNone) {
      if (outgoing[i] != 0) return fail(problem, at + " has edges but no half-edge");
      continue;
    }
    if (v->halfEdge >= nh || mesh.origin(v->halfEdge) != i) return fail(problem, at + ": its half-edge does not leave it");
    // One fan around the vertex must reach every half-edge leaving it.
    size_t n = 0;
    uint32_t h = v->halfEdge;
    do {
      if (mesh.origin(h) != i) return fail(problem, at + ": fan leaves the vertex");
      // The twin ends at this vertex, so the half-edge after it leaves the vertex again: one step
      // around the fan.
      h = mesh.next(Mesh::twin(h));
      if (++n > outgoing[i]) return fail(problem, at + ": fan does not close");
    } while (h != v->halfEdge);
    // Two triangles touching only at this vertex give it 4 outgoing half-edges. If each has its
    // own boundary loop, the walk returns after 2 and the mesh is refused; if one boundary joins
    // them, it reaches all 4.
    if (n != outgoing[i]) return fail(problem, at + ": not manifold (several fans)");
  }
  return true;
}

}  // namespace valcor
