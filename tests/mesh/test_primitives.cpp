/*
 * Runs the grid, cylinder, sphere and point operators and checks the meshes they generate. Each
 * test adds an operator to a Graph, stores parameters by index where the defaults will not do,
 * runs it and reads its mesh member. Many expected counts are written as products of segments so
 * that rings, poles and axis points can be told apart. Odd counts, such as zero, negative or huge
 * ones, must still run successfully and leave a mesh that may be degenerate or empty.
 */
#include <gtest/gtest.h>

#include "support.h"

namespace valcor {
namespace {

using test::cornersOf;
using test::Graph;
using test::setByte;
using test::setFloats;
using test::setInts;

TEST(GridMesh, OneSegmentGridHasFourCornersWithTheirUvs) {
  Graph g;
  GridMesh& grid = g.add<GridMesh>();
  ASSERT_TRUE(Graph::run(grid));
  const Mesh& m = grid.mesh;
  ASSERT_EQ(m.vertices.size(), 4u);
  ASSERT_EQ(m.faces.size(), 1u);
  const Vector3 positions[4] = {{-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}, {-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}};
  // Rows run from +z to -z and x rises within a row. u follows x and v grows as z falls, so vertex
  // 2 at (-0.5, 0, -0.5) has uv (0, 1).
  const Vector2 uvs[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(test::positionOf(m, i), positions[i]);
    EXPECT_EQ(m.vertexUv(i), uvs[i]);
    EXPECT_EQ(m.vertexNormal(i), (Vector4{0, 1, 0, 0}));
  }
  EXPECT_EQ(cornersOf(m, m.faces[0]), (std::vector<uint32_t>{2, 0, 1, 3}));
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t h = m.corner(m.faces[0], i);
    EXPECT_EQ(m.cornerUv(h), m.vertexUv(m.origin(h)));
  }
  EXPECT_EQ(m.faceNormal(0), (Vector4{0, 1, 0, 0}));
  // The vertices all lie at y = 0, yet the stored box reaches 0.005 to either side, so it is not
  // the plain box of the positions.
  EXPECT_EQ(m.boundsMin, (Vector4{-0.5f, -0.005f, -0.5f, 0}));
  EXPECT_EQ(m.boundsMax, (Vector4{0.5f, 0.005f, 0.5f, 0}));
  EXPECT_EQ(m.allTriangles, 0);
}

TEST(GridMesh, SegmentCountsAreUsedAsStored) {
  struct Case {
    int32_t nx, nz;
    uint32_t vertices, faces;
  };
  // Below the range: 0 (or a negative count) is a single row of vertices;
  // above it the counts are used until the mesh would pass 2^22 elements.
  for (Case c : {Case{3, 2, 12, 6}, Case{0, -5, 1, 0}, Case{0, 2, 3, 0}, Case{100, 64, 101 * 65, 100 * 64},
                 Case{2048, 2047, 0, 0}, Case{1000000, 64, 0, 0}}) {
    Graph g;
    GridMesh& grid = g.add<GridMesh>();
    setInts(grid, 0, {c.nx, c.nz});
    setFloats(grid, 1, {4, 2});
    // 2048 by 2047 segments make 4192256 faces, just under 2^22 = 4194304, but 2049 * 2048 =
    // 4196352 vertices, just over it. The run still succeeds and the mesh is empty.
    ASSERT_TRUE(Graph::run(grid));
    EXPECT_EQ(grid.mesh.vertices.size(), c.vertices) << c.nx;
    EXPECT_EQ(grid.mesh.faces.size(), c.faces) << c.nx;
  }
}

// sweep is the part of a full turn; caps is 1 for the top and 3 for both; close asks for the cut
// faces of a partial sweep.
struct CylinderCase {
  const char* what;
  float sweep;
  uint8_t caps;
  bool close;
  uint32_t vertices, faces;
};

TEST(CylinderMesh, VertexAndFaceCountsForFullAndPartialSweeps) {
  // a = 4 rings, b = 8 sides; faces counted after the projection's triangulation.
  const CylinderCase cases[] = {
      {"full, open", 1.0f, 0, true, 5 * 8, 2 * 4 * 8},
      {"full, both caps", 1.0f, 3, true, 5 * 8 + 2, 2 * 4 * 8 + 2 * 8},
      {"full, top cap", 1.0f, 1, false, 5 * 8 + 1, 2 * 4 * 8 + 8},
      {"half, closed, no caps", 0.5f, 0, true, 5 * 8 + 2 + 3, 2 * 4 * 7 + 2 * 2 * 4},
      {"half, closed, caps", 0.5f, 3, true, 5 * 8 + 2 + 3, 2 * 4 * 7 + 2 * 2 * 4 + 2 * 7},
      {"half, open", 0.5f, 0, false, 5 * 8, 2 * 4 * 7},
  };
  // A half sweep has 8 columns but only 7 gaps, so its wall is 2 * 4 * 7 triangles. Closing it
  // adds the 2 centres and 3 axis points between them, and two cuts of 4 quads each; the caps then
  // reuse those centres and add 7 triangles each.
  for (const CylinderCase& c : cases) {
    Graph g;
    CylinderMesh& cyl = g.add<CylinderMesh>();
    setFloats(cyl, 4, {c.sweep});
    setByte(cyl, 6, c.caps);
    setByte(cyl, 7, c.close);
    ASSERT_TRUE(Graph::run(cyl)) << c.what;
    EXPECT_EQ(cyl.mesh.vertices.size(), c.vertices) << c.what;
    EXPECT_EQ(cyl.mesh.faces.size(), c.faces) << c.what;
    EXPECT_EQ(cyl.mesh.allTriangles, 1) << c.what;
  }
}

TEST(CylinderMesh, FullSweepHasNoAxisVerticesAndRingsOnTheRadius) {
  Graph g;
  CylinderMesh& cyl = g.add<CylinderMesh>();
  ASSERT_TRUE(Graph::run(cyl));
  for (const Vector4* v : std::as_const(cyl.mesh).positions) EXPECT_NEAR(std::hypot(v->x, v->z), 0.5f, 1e-6f);
  EXPECT_FLOAT_EQ(cyl.mesh.position(0).y, -0.5f);
  EXPECT_FLOAT_EQ(cyl.mesh.position(4 * 8).y, 0.5f);
}

TEST(CylinderMesh, PartialSweepPutsTheAxisColumnBetweenTheCentres) {
  Graph g;
  CylinderMesh& cyl = g.add<CylinderMesh>();
  setFloats(cyl, 4, {0.5f});
  setByte(cyl, 6, 3);
  ASSERT_TRUE(Graph::run(cyl));
  const Mesh& m = cyl.mesh;
  const uint32_t bottom = 5 * 8 + 4;  // B; the axis point at level k is B - k
  // 40 ring vertices come first, so the axis runs from the top centre at 40 down to the bottom
  // centre at 44.
  for (uint32_t k = 0; k <= 4; ++k) {
    EXPECT_TRUE(test::near(test::positionOf(m, bottom - k), Vector3{0, -0.5f + 0.25f * float(k), 0})) << k;
  }
  // With both caps the cut faces close the shape: every edge has a face on both sides.
  for (const MeshHalfEdge* h : m.halfEdges) EXPECT_NE(h->face, MeshNone);
}

TEST(CylinderMesh, ZeroTopScaleIsAConeAndCountsAreUsedAsStored) {
  Graph g;
  CylinderMesh& cone = g.add<CylinderMesh>();
  setFloats(cone, 5, {0.0f});
  setInts(cone, 2, {1});
  setInts(cone, 3, {1000});
  ASSERT_TRUE(Graph::run(cone));
  const Mesh& m = cone.mesh;
  EXPECT_EQ(m.vertices.size(), 2u * 1000u);
  // The top ring keeps its 1000 separate vertices even though they all meet at the apex.
  for (uint32_t j = 0; j < 1000; ++j) EXPECT_TRUE(test::near(test::positionOf(m, 1000 + j), Vector3{0, 0.5f, 0}));
  // No rings or too few sides: degenerate, but built without faces that
  // the mesh cannot hold; a partial closed sweep still adds its axis.
  struct Case {
    int32_t rings, sides;
    float sweep;
    uint32_t vertices;
  };
  // Vertices are (rings + 1) * sides, and the half sweeps add 2 centres and any axis points
  // between them. So 4 rings with 0 sides leave 2 + 3 = 5 vertices, and 0 rings with 0 sides leave
  // the 2 centres.
  for (Case c : {Case{0, 8, 1, 8}, Case{4, 0, 0.5f, 5}, Case{4, 2, 1, 10}, Case{0, 0, 0.5f, 2}, Case{-1, -1, 1, 0}}) {
    CylinderMesh& odd = g.add<CylinderMesh>();
    setInts(odd, 2, {c.rings});
    setInts(odd, 3, {c.sides});
    setFloats(odd, 4, {c.sweep});
    ASSERT_TRUE(Graph::run(odd));
    EXPECT_EQ(odd.mesh.vertices.size(), c.vertices) << c.rings << " " << c.sides;
    EXPECT_TRUE(test::isSound(odd.mesh)) << c.rings << " " << c.sides;
  }
  CylinderMesh& huge = g.add<CylinderMesh>();
  setInts(huge, 2, {100000});
  setInts(huge, 3, {100000});
  ASSERT_TRUE(Graph::run(huge));
  EXPECT_TRUE(huge.mesh.vertices.empty());
}

TEST(CylinderMesh, CylindricalUvsRunAroundAndAlongTheAxis) {
  Graph g;
  CylinderMesh& cyl = g.add<CylinderMesh>();
  ASSERT_TRUE(Graph::run(cyl));
  for (const MeshFace* f : cyl.mesh.faces) {
    for (auto h = cyl.mesh.corners(f).begin(); h != cyl.mesh.corners(f).end(); ++h) {
      const Vector2 uv = cyl.mesh.cornerUv(h.index());
      // v = 6/H x (-y) / 2 pi with H = 1; u within one turn after the seam repair.
      EXPECT_NEAR(uv.y, 6.0f * -cyl.mesh.position((*h)->origin).y / 6.2831853f, 1e-5f);
      // A corner moved across the seam gains a whole turn, so u may pass 1.
      EXPECT_GE(uv.x, 0.0f);
      EXPECT_LE(uv.x, 1.5f);
    }
  }
}

TEST(SphereMesh, ThreeByThreeHasTwoPolesAndTwoRingsOfThree) {
  Graph g;
  SphereMesh& s = g.add<SphereMesh>();
  setInts(s, 0, {3, 3});
  ASSERT_TRUE(Graph::run(s));
  const Mesh& m = s.mesh;
  // 3 segments from pole to pole leave 2 rings between, so there are 2 + 2 * 3 = 8 vertices: the
  // poles at 0 and 1, the rings starting at 2 and 5.
  ASSERT_EQ(m.vertices.size(), 8u);
  EXPECT_EQ(test::positionOf(m, 0), (Vector3{0, 0.5f, 0}));
  EXPECT_EQ(test::positionOf(m, 1), (Vector3{0, -0.5f, 0}));
  // Ring 1 at phi = -30 degrees: y = -r sin(phi) = 0.25.
  EXPECT_TRUE(test::near(test::positionOf(m, 2), Vector3{0.5f * std::cos(0.5235988f), 0.25f, 0}));
  EXPECT_TRUE(test::near(test::positionOf(m, 5), Vector3{0.5f * std::cos(0.5235988f), -0.25f, 0}));
  EXPECT_EQ(m.faces.size(), 3u * 2u + 3u * 2u);  // caps, and the quads split
  for (uint32_t i = 0; i < m.vertices.size(); ++i) {
    Vector3 n = xyz(m.vertexNormal(i));
    Vector3 p = xyz(m.position(i));
    EXPECT_GT(dot(n, p), 0.0f);  // normals point outwards
  }
}

TEST(SphereMesh, DefaultSphereIsClosedAndSegmentsAreUsedAsStored) {
  Graph g;
  SphereMesh& s = g.add<SphereMesh>();
  ASSERT_TRUE(Graph::run(s));
  EXPECT_EQ(s.mesh.vertices.size(), 8u * 3u + 2u);
  for (const MeshHalfEdge* h : s.mesh.halfEdges) EXPECT_NE(h->face, MeshNone);
  // Below the range the counts are used: without rings only the poles.
  SphereMesh& small = g.add<SphereMesh>();
  setInts(small, 0, {1, -7});
  ASSERT_TRUE(Graph::run(small));
  EXPECT_EQ(small.mesh.vertices.size(), 2u);
  EXPECT_TRUE(small.mesh.faces.empty());
  SphereMesh& fine = g.add<SphereMesh>();
  setInts(fine, 0, {100, 3});
  ASSERT_TRUE(Graph::run(fine));
  EXPECT_EQ(fine.mesh.vertices.size(), 100u * 2u + 2u);
  for (const MeshHalfEdge* h : fine.mesh.halfEdges) EXPECT_NE(h->face, MeshNone);
}

TEST(SphereMesh, FansAroundThePolesAreHeldAtFourThousandNinetySix) {
  // Found by fuzzing: 61190 segments around put 61190 triangles on each
  // pole, and each one added there scans the pole's edges.
  Graph g;
  SphereMesh& s = g.add<SphereMesh>();
  setInts(s, 0, {61190, 4});
  ASSERT_TRUE(Graph::run(s));
  // 4 segments from pole to pole give 3 rings of the held 4096, and the two bands between them
  // have 4096 quads each.
  EXPECT_EQ(s.mesh.vertices.size(), 4096u * 3u + 2u);
  EXPECT_EQ(s.mesh.faces.size(), 4096u * 2u + 4096u * 4u);  // caps, and the quads split
  CylinderMesh& c = g.add<CylinderMesh>();
  setInts(c, 2, {1});
  setInts(c, 3, {100000});
  c.parameter(6)->data()[0] = 3;  // both caps: two fans
  ASSERT_TRUE(Graph::run(c));
  EXPECT_EQ(c.mesh.vertices.size(), 2u * 4096u + 2u);
  EXPECT_TRUE(test::isSound(c.mesh));
}

TEST(PointMesh, DefaultsAppendOneVertexAfterTheInput) {
  Graph g;
  GridMesh& grid = g.add<GridMesh>();
  PointMesh& point = g.add<PointMesh>({&grid});
  ASSERT_TRUE(Graph::run(grid));
  ASSERT_TRUE(Graph::run(point));
  const Mesh& m = point.mesh;
  ASSERT_EQ(m.vertices.size(), 5u);
  EXPECT_EQ(m.faces.size(), 1u);
  EXPECT_EQ(cornersOf(m, m.faces[0]), (std::vector<uint32_t>{2, 0, 1, 3}));
  EXPECT_EQ(m.position(4), (Vector4{0, 1, 0, 1}));
  EXPECT_EQ(m.vertexNormal(4), (Vector4{1, 0, 0, 0}));
  setFloats(point, 2, {2.0f});
  // A second run rebuilds the mesh instead of adding to it, so the point is vertex 4 again.
  ASSERT_TRUE(Graph::run(point));
  EXPECT_EQ(point.mesh.vertexNormal(4).y, 8.0f);
}

TEST(PointMesh, InputOfAnotherCategoryCountsAsAbsent) {
  Graph g;
  test::TestBitmapOperator& bitmap = g.add<test::TestBitmapOperator>();
  PointMesh& point = g.add<PointMesh>({&bitmap});
  ASSERT_TRUE(Graph::run(point));
  // The run still succeeds, and the point itself is all that is left.
  EXPECT_EQ(point.mesh.vertices.size(), 1u);
}

}  // namespace
}  // namespace valcor
