#include "mesh/text_mesh.h"

#include "base/text.h"
#include "mesh/triangulate.h"
#include "mesh/uv_projection.h"
#include "ops/catalogue_mesh.h"

namespace valcor {

namespace {
// z of (b - a) x (c - a): the sign tells which way a triangle in the x-y
// plane faces.
float facingZ(const Vector3& a, const Vector3& b, const Vector3& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}
}  // namespace

TextMesh::TextMesh() { addEntryParameters(*this, catalogue::TextMesh); }

void buildTextSolid(Mesh& mesh, const TextPath& path, float s, float depth) {
  if (path.points.empty()) return;
  const float z0 = -depth / 2.0f;
  PolygonTessellator tessellator;
  Array<Vector3> contour;
  for (uint32_t i = 0; i < path.points.size(); ++i) {
    if (path.types[i] == PathMoveTo) {
      tessellator.addContour(contour.data, contour.size());
      contour.clear();
    }
    contour.append(Vector3{path.points[i].x * s, -path.points[i].y * s, z0});
  }
  tessellator.addContour(contour.data, contour.size());
  if (!tessellator.run()) return;

  const uint32_t pointCount = tessellator.points.size();
  mesh.reserve(2 * pointCount, 2 * (tessellator.indices.size() / 3) + pointCount);
  for (const Vector3& p : tessellator.points) {
    mesh.addVertex(point4(p));
    mesh.addVertex(Vector4{p.x, p.y, -p.z, 0.0f});
    mesh.vertices[mesh.vertices.size() - 2]->partner = mesh.vertices.size() - 1;
  }
  // Front triangles face -z (towards a viewer in front of the text), back
  // triangles the other way, whatever orientation the tessellator chose.
  const Array<int32_t>& t = tessellator.indices;
  for (uint32_t k = 0; k + 2 < t.size(); k += 3) {
    uint32_t i0 = uint32_t(t[k]), i1 = uint32_t(t[k + 1]), i2 = uint32_t(t[k + 2]);
    if (i0 >= pointCount || i1 >= pointCount || i2 >= pointCount) continue;
    if (facingZ(tessellator.points[i0], tessellator.points[i1], tessellator.points[i2]) > 0.0f) {
      const uint32_t swap = i1;
      i1 = i2;
      i2 = swap;
    }
    mesh.addTriangle(2 * i0, 2 * i1, 2 * i2);
    mesh.addTriangle(2 * i2 + 1, 2 * i1 + 1, 2 * i0 + 1);
  }
  // Walls close every open edge of a front face; the count is re-read, and
  // edges whose ends have no partner (a back cap or a wall) never get one.
  for (uint32_t f = 0; f < mesh.faces.size(); ++f) {
    const uint32_t start = mesh.faces[f]->halfEdge;
    uint32_t h = start;
    do {
      if (mesh.faceOf(Mesh::twin(h)) == MeshNone) {
        const uint32_t a = mesh.origin(h), b = mesh.destination(h);
        const uint32_t pa = mesh.vertices[a]->partner, pb = mesh.vertices[b]->partner;
        if (pa != MeshNone && pb != MeshNone) mesh.addQuad(pa, pb, b, a);
      }
      h = mesh.next(h);
    } while (h != start);
  }
}

void TextMesh::execute(GraphicsDevice*) {
  // Stored sizes are not held to their ranges: a negative or NaN one would
  // turn the solid inside out, so it counts as 0.
  const float k = parameter(2)->asFloat(), d = parameter(3)->asFloat();
  const float s = (k > 0.0f ? k : 0.0f) * TextUnitScale;
  const float depth = d > 0.0f ? d : 0.0f;
  TextPath path;
  if (fonts.selectFace(parameter(0)->asText())) {
    const char* text = parameter(1)->asText();
    fonts.outlineText(text, uint32_t(textLengthN(text, ParameterValueBytes)), TextCellHeight, parameter(4)->asBool(),
                      path);
  }
  buildTextSolid(mesh, path, s, depth);
  mesh.centreAtOrigin();
  mesh.computeNormals();
  mesh.triangulate();
  projectUVs(mesh, UvBox, Vector3{0, 0, 1}, Vector3{0, 1, 0}, Vector3{0, 0, 0}, Vector2{5, 5});
}

}  // namespace valcor
