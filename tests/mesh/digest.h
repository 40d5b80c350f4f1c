// A 64-bit digest of everything a mesh holds: every vertex, edge, half-edge
// and face with all their values (floats by their bit patterns), the links
// between them as element indices, the bounds and the triangle flag. Two
// meshes with the same digest hold the same elements in the same order.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "mesh/material.h"
#include "mesh/mesh.h"

namespace valcor::test {

class DigestWriter {
 public:
  void bytes(const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) {
      value ^= p[i];
      value *= 1099511628211ull;
    }
  }
  void u32(uint32_t v) { bytes(&v, sizeof v); }
  void f32(float v) { bytes(&v, sizeof v); }
  void vec4(const Vector4& v) {
    f32(v.x);
    f32(v.y);
    f32(v.z);
    f32(v.w);
  }
  void vec2(const Vector2& v) {
    f32(v.x);
    f32(v.y);
  }
  uint64_t value = 14695981039346656037ull;
};

inline constexpr uint32_t DigestNone = 0xFFFFFFFFu;

// Materials are named by their position in `materials`; one not listed
// counts as DigestNone - 1.
inline uint64_t meshDigest(const Mesh& m, const std::vector<const Material*>& materials = {}) {
  DigestWriter d;
  // Half-edge 2e + k is edge e's first (k = 0) or second (k = 1) half.
  d.u32(m.vertices.size());
  d.u32(m.edges.size());
  d.u32(m.faces.size());
  d.u32(m.allTriangles);
  d.vec4(m.boundsMin);
  d.vec4(m.boundsMax);
  d.vec4(m.boundsCentre);
  for (uint32_t i = 0; i < m.vertices.size(); ++i) {
    const MeshVertex* v = m.vertices[i];
    const Color colour = m.vertexColour(i);
    d.vec4(m.position(i));
    d.vec4(m.vertexNormal(i));
    d.vec2(m.vertexUv(i));
    d.u32(v->selected);
    d.u32(colour.r);
    d.u32(colour.g);
    d.u32(colour.b);
    d.u32(colour.a);
    d.u32(v->group);
    d.u32(v->partner);
    d.u32(v->halfEdge);
  }
  for (uint32_t e = 0; e < m.edges.size(); ++e) {
    d.u32(m.edges[e]->selected);
    d.u32(m.edges[e]->group);
    for (uint32_t h = 2 * e; h < 2 * e + 2; ++h) {
      const MeshHalfEdge* half = m.halfEdges[h];
      d.u32(half->origin);
      d.u32(half->next);
      d.u32(half->prev);
      d.u32(half->face);
      d.vec2(m.cornerUv(h));
    }
  }
  for (uint32_t i = 0; i < m.faces.size(); ++i) {
    const MeshFace* f = m.faces[i];
    d.u32(f->halfEdge);
    uint32_t material = f->material == nullptr ? DigestNone : DigestNone - 1;
    for (uint32_t k = 0; k < materials.size(); ++k)
      if (materials[k] == f->material) material = k;
    d.u32(material);
    d.vec4(m.faceNormal(i));
    d.u32(f->selected);
    d.u32(f->group);
  }
  return d.value;
}

}  // namespace valcor::test
