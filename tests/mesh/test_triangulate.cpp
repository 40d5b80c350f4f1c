/*
 * Checks how polygon faces are split into triangles, first through Mesh::triangulate() and then
 * through the PolygonTessellator on its own. The mesh tests build faces from points and corner
 * loops, triangulate in place, and check that the mesh is still sound before looking at faces,
 * attributes and areas. The tessellator tests add contours, call run() and read the indices, where
 * crossing points are appended behind the input points. Expected counts follow from geometry: a
 * simple polygon with n corners gives n - 2 triangles.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "mesh/triangulate.h"
#include "digest.h"
#include "support.h"

namespace valcor {
namespace {

using test::build;
using test::cornersOf;
using test::isSound;

// Comparing this sum with the polygon's own area reveals gaps and overlaps that a triangle count
// would miss.
float totalArea(const Mesh& m) {
  float a = 0.0f;
  for (const MeshFace* f : m.faces) a += m.faceArea(f);
  return a;
}

TEST(Triangulate, QuadSplitsAlongTheFirstDiagonal) {
  Mesh m;
  build(m, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {5, 0, 5}, {6, 0, 5}, {6, 0, 6}},
        {{0, 1, 2, 3}, {4, 5, 6}});
  Material material;
  MeshFace* quad = m.faces[0];
  quad->material = &material;
  quad->selected = 1;
  quad->group = 4;
  // This normal is opposite to the one the winding gives, so finding it on both halves later shows
  // that it was copied and not computed anew.
  m.setFaceNormal(m.faceIndex(quad), Vector4{0, 1, 0, 0});
  // Each corner gets a value that encodes its number, so a UV found after the split tells which
  // corner it came from.
  for (uint32_t i = 0; i < 4; ++i) m.setCornerUv(m.corner(quad, i), Vector2{float(i), float(10 + i)});
  ASSERT_TRUE(m.triangulate());
  ASSERT_TRUE(isSound(m));
  ASSERT_EQ(m.faces.size(), 3u);
  // The first half stays in the quad's slot and the second goes to the end, so the untouched
  // triangle keeps index 1.
  EXPECT_EQ(cornersOf(m, m.faces[0]), (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(cornersOf(m, m.faces[1]), (std::vector<uint32_t>{4, 5, 6}));
  EXPECT_EQ(cornersOf(m, m.faces[2]), (std::vector<uint32_t>{0, 2, 3}));
  const float a[3] = {0, 1, 2};
  const float b[3] = {0, 2, 3};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(m.cornerUv(m.corner(m.faces[0], i)), (Vector2{a[i], 10 + a[i]}));
    EXPECT_EQ(m.cornerUv(m.corner(m.faces[2], i)), (Vector2{b[i], 10 + b[i]}));
  }
  for (uint32_t i : {0u, 2u}) {
    EXPECT_EQ(m.faces[i]->material, &material);
    EXPECT_EQ(m.faces[i]->selected, 1);
    EXPECT_EQ(m.faces[i]->group, 4u);
    EXPECT_EQ(m.faceNormal(i), (Vector4{0, 1, 0, 0}));
  }
  EXPECT_EQ(m.allTriangles, 1);
  // Four sides and one diagonal for the quad, plus three sides for the triangle.
  EXPECT_EQ(m.edges.size(), 8u);
}

TEST(Triangulate, ClosedBoxStaysClosed) {
  Mesh m;
  build(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
        {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}});
  ASSERT_TRUE(m.triangulate());
  ASSERT_TRUE(isSound(m));
  EXPECT_EQ(m.faces.size(), 12u);
  // The box's 12 edges plus one diagonal for each of its 6 sides. In a closed mesh each edge has
  // two faces, which agrees: 12 * 3 / 2 = 18.
  EXPECT_EQ(m.edges.size(), 18u);
  for (const MeshHalfEdge* h : m.halfEdges) EXPECT_NE(h->face, MeshNone);
}

TEST(Triangulate, ConvexPentagonGivesThreeTrianglesOfItsCornersAndOrientation) {
  Mesh m;
  build(m, {{0, 0, 0}, {2, 0, 0}, {3, 0, 2}, {1, 0, 3}, {-1, 0, 2}}, {{0, 4, 3, 2, 1}});
  m.computeNormals();
  const Vector4 before = m.faceNormal(0);
  const float area = totalArea(m);
  ASSERT_TRUE(m.triangulate());
  ASSERT_TRUE(isSound(m));
  ASSERT_EQ(m.faces.size(), 3u);
  EXPECT_EQ(m.vertices.size(), 5u);
  EXPECT_NEAR(totalArea(m), area, 1e-5f);
  for (MeshFace* f : m.faces) {
    // The normal is computed again from the triangle's own corners; a copied one would hide a
    // triangle that was turned over.
    m.computeFaceNormal(f);
    const Vector4 normal = m.faceNormal(m.faceIndex(f));
    EXPECT_NEAR(normal.y, before.y, 1e-6f);
    EXPECT_EQ(normal.y, 1.0f);
  }
}

TEST(Triangulate, LargeConcavePolygon) {
  // A 40-pointed star: alternating radii 1 and 0.5.
  Mesh m;
  std::vector<Vector3> points;
  std::vector<uint32_t> loop;
  for (uint32_t i = 0; i < 40; ++i) {
    float angle = float(i) * 6.2831853f / 40.0f;
    float r = i % 2 ? 0.5f : 1.0f;
    points.push_back({r * std::cos(angle), 0, -r * std::sin(angle)});
    loop.push_back(i);
  }
  build(m, points, {loop});
  ASSERT_TRUE(m.triangulate());
  ASSERT_TRUE(isSound(m));
  EXPECT_EQ(m.faces.size(), 38u);
  EXPECT_EQ(m.vertices.size(), 40u);
  // The area is 40 triangles around the centre, each with sides 1 and 0.5 and an angle of 9
  // degrees: 40 * 0.25 * sin(9 degrees), about 1.564.
  EXPECT_NEAR(totalArea(m), 40 * 0.5f * 0.5f * std::sin(6.2831853f / 40.0f), 1e-4f);
}

TEST(Triangulate, SelfCrossingOutlineGetsItsCrossingPointAsANewVertex) {
  Mesh m;
  // The sides from point 2 to 3 and from point 4 back to 0 cross at (1, 0, 1). The new vertex
  // follows the five given ones and so gets index 5.
  build(m, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 2}, {2, 0, 2}}, {{0, 1, 2, 3, 4}});
  ASSERT_TRUE(m.triangulate());
  ASSERT_TRUE(isSound(m));
  ASSERT_EQ(m.vertices.size(), 6u);
  EXPECT_TRUE(test::near(test::positionOf(m, 5), Vector3{1, 0, 1}));
  EXPECT_EQ(m.vertexUv(5), (Vector2{0, 0}));
  // The new vertex must also be a corner of some face, not merely be appended.
  bool used = false;
  for (const MeshFace* f : m.faces) {
    auto c = cornersOf(m, f);
    used = used || std::find(c.begin(), c.end(), 5u) != c.end();
  }
  EXPECT_TRUE(used);
}

TEST(Triangulate, SecondRunDoesNothingAndLineFacesKeepTheirPolygon) {
  Mesh m;
  build(m, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {3, 0, 0}, {4, 0, 0}, {4, 0, 1}, {3, 0, 1}},
        {{0, 1, 2, 3}, {4, 5, 6, 7}});
  Material lines;
  // A face whose material has this mode is left whole, so only the first quad splits: two
  // triangles plus the polygon, which stays at index 1.
  lines.geometryMode = 1;
  m.faces[1]->material = &lines;
  ASSERT_TRUE(m.triangulate());
  ASSERT_TRUE(isSound(m));
  ASSERT_EQ(m.faces.size(), 3u);
  EXPECT_EQ(m.cornerCount(m.faces[1]), 4u);
  // The digest is taken after the first run, since the second has only triangles and the line face
  // before it and must leave both alone.
  const uint64_t first = test::meshDigest(m);
  ASSERT_TRUE(m.triangulate());
  EXPECT_EQ(test::meshDigest(m), first);
}

TEST(Triangulate, PolygonWithCoordinatesThatAreNotFiniteBecomesAFan) {
  Mesh m;
  const float inf = std::numeric_limits<float>::infinity();
  // The fan starts at corner 0 and uses the corner order alone, never the coordinates: 0 1 2, then
  // 0 2 3, then 0 3 4.
  build(m, {{0, 0, 0}, {2, 0, 0}, {inf, 0, 2}, {1, 0, 3}, {-1, 0, std::nanf("")}}, {{0, 1, 2, 3, 4}});
  ASSERT_TRUE(m.triangulate());
  ASSERT_TRUE(isSound(m));
  ASSERT_EQ(m.faces.size(), 3u);
  EXPECT_EQ(cornersOf(m, m.faces[0]), (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(cornersOf(m, m.faces[2]), (std::vector<uint32_t>{0, 3, 4}));
  PolygonTessellator t;
  const Vector3 bad[3] = {{0, 0, 0}, {inf, 0, 0}, {0, 1, 0}};
  t.addContour(bad, 3);
  // The tessellator itself refuses such points and leaves no indices behind.
  EXPECT_FALSE(t.run());
  EXPECT_TRUE(t.indices.empty());
}

TEST(PolygonTessellator, SkipsEmptyContoursAndReportsCrossings) {
  PolygonTessellator t;
  t.addContour(nullptr, 0);
  const Vector3 bowTie[4] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}};
  t.addContour(bowTie, 4);
  ASSERT_TRUE(t.run());
  // pointCount stays at the number of points given, while points also holds the crossing at (1, 1,
  // 0). The empty contour still counts as a contour, which keeps contour numbers in step with the
  // calls.
  EXPECT_EQ(t.pointCount, 4u);
  EXPECT_EQ(t.contours.size(), 2u);
  ASSERT_EQ(t.points.size(), 5u);
  EXPECT_TRUE(test::near(t.points[4], Vector3{1, 1, 0}));
  ASSERT_EQ(t.indices.size(), 6u);
  // The cast turns a negative index into a huge one, so one comparison checks both ends of the
  // range.
  for (int32_t i : t.indices) EXPECT_LT(uint32_t(i), 5u);
}

TEST(PolygonTessellator, HoleContourIsLeftOpen) {
  PolygonTessellator t;
  const Vector3 outer[4] = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
  // The hole runs the opposite way round from the outer square.
  const Vector3 hole[4] = {{1, 1, 0}, {1, 3, 0}, {3, 3, 0}, {3, 1, 0}};
  t.addContour(outer, 4);
  t.addContour(hole, 4);
  ASSERT_TRUE(t.run());
  EXPECT_EQ(t.points.size(), 8u);
  ASSERT_EQ(t.indices.size(), 24u);  // a square ring is eight triangles
  float area = 0.0f;
  for (uint32_t i = 0; i < t.indices.size(); i += 3) {
    Vector3 a = t.points[uint32_t(t.indices[i])];
    Vector3 b = t.points[uint32_t(t.indices[i + 1])];
    Vector3 c = t.points[uint32_t(t.indices[i + 2])];
    area += length(cross(b - a, c - a)) * 0.5f;
  }
  // The outer square less the hole: 16 - 4 = 12. The areas are summed without sign, so overlapping
  // triangles could not cancel out.
  EXPECT_FLOAT_EQ(area, 12.0f);
}

}  // namespace
}  // namespace valcor
