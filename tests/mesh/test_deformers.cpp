/*
 * Checks the mesh operators that move, copy, join or flip geometry, by working small inputs
 * through them and comparing the result with coordinates found by hand. A test builds its own
 * graph, runs a source (a few points, a grid or a sphere), adds the operator under test with that
 * source as input, stores parameters by index and runs it. The order matters: an operator reads
 * the mesh its input has already produced, and a parameter has to be stored before the run that is
 * to use it. Rotations are stored in turns, so 0.25 is 90 degrees.
 */
#include <gtest/gtest.h>

#include "base/scalar.h"
#include "support.h"

namespace valcor {
namespace {

using test::Graph;
using test::near;
using test::positionOf;
using test::setByte;
using test::setFloats;
using test::setInts;

// Makes and runs a source whose mesh is bare vertices without faces, all with the normal (0, 1,
// 0), so that a single position can be followed through an operator by hand.
test::TestMeshSource& points(Graph& g, std::vector<Vector3> at) {
  test::TestMeshSource& source = g.add<test::TestMeshSource>();
  // The positions are captured by value because the source keeps the builder and calls it again on
  // a later run, when the argument no longer exists.
  source.builder = [at](Mesh& m) {
    for (const Vector3& p : at) m.addVertex(point4(p), Vector2{}, Vector4{0, 1, 0, 0});
  };
  // EXPECT and not ASSERT: a failing ASSERT returns without a value, which a function returning a
  // reference cannot do.
  EXPECT_TRUE(Graph::run(source));
  return source;
}

TEST(TransformMesh, IdentityLeavesPositionsAndNormals) {
  Graph g;
  SphereMesh& sphere = g.add<SphereMesh>();
  ASSERT_TRUE(Graph::run(sphere));
  TransformMesh& t = g.add<TransformMesh>({&sphere});
  ASSERT_TRUE(Graph::run(t));
  for (uint32_t i = 0; i < sphere.mesh.vertices.size(); ++i) {
    // Compared exactly, since unit scale with no rotation or translation must not even cause
    // rounding.
    EXPECT_EQ(t.mesh.position(i), sphere.mesh.position(i));
    EXPECT_EQ(t.mesh.vertexNormal(i), sphere.mesh.vertexNormal(i));
  }
}

TEST(TransformMesh, RotatesScalesAndTranslatesFilteredVertices) {
  Graph g;
  test::TestMeshSource& source = points(g, {{1, 0, 0}, {0, 0, 2}});
  struct Case {
    Vector3 translation, rotation, scale;
    bool translateFirst;
    int32_t mode;
    Vector3 first, second;
  };
  // A quarter turn about y takes (1, 0, 0) to (0, 0, -1) and (0, 0, 2) to (2, 0, 0). Translating
  // by x + 1 afterwards gives (1, 0, -1); translating first turns (2, 0, 0) into (0, 0, -2). Mode
  // 0 moves both vertices, mode 1 the selected one and mode 2 the unselected one.
  const Case cases[] = {
      {{0, 0, 0}, {0, 0.25f, 0}, {1, 1, 1}, false, 0, {0, 0, -1}, {2, 0, 0}},
      {{1, 0, 0}, {0, 0.25f, 0}, {1, 1, 1}, false, 0, {1, 0, -1}, {3, 0, 0}},
      {{1, 0, 0}, {0, 0.25f, 0}, {1, 1, 1}, true, 0, {0, 0, -2}, {2, 0, -1}},
      {{0, 0, 0}, {0, 0, 0}, {2, 3, 4}, false, 0, {2, 0, 0}, {0, 0, 8}},
      {{0, 5, 0}, {0, 0, 0}, {1, 1, 1}, false, 1, {1, 5, 0}, {0, 0, 2}},  // only the selected first vertex
      {{0, 5, 0}, {0, 0, 0}, {1, 1, 1}, false, 2, {1, 0, 0}, {0, 5, 2}},
  };
  // The init-capture copies the old builder before the assignment replaces it. Calling
  // source.builder from inside the new one would call itself without end.
  source.builder = [old = source.builder](Mesh& m) {
    old(m);
    m.vertices[0]->selected = 1;
  };
  ASSERT_TRUE(Graph::run(source));
  for (const Case& c : cases) {
    TransformMesh& t = g.add<TransformMesh>({&source});
    setFloats(t, 0, {c.translation.x, c.translation.y, c.translation.z});
    setFloats(t, 1, {c.rotation.x, c.rotation.y, c.rotation.z});
    setFloats(t, 2, {c.scale.x, c.scale.y, c.scale.z});
    setByte(t, 3, c.translateFirst);
    setInts(t, 4, {c.mode});
    ASSERT_TRUE(Graph::run(t));
    // The pointer difference is the index of the failing row in the table.
    EXPECT_TRUE(near(positionOf(t.mesh, 0), c.first)) << &c - cases;
    EXPECT_TRUE(near(positionOf(t.mesh, 1), c.second)) << &c - cases;
  }
}

TEST(TransformMesh, NormalsUseTheInverseTransposeAndBoundsFollow) {
  Graph g;
  test::TestMeshSource& source = points(g, {{1, 1, 0}});
  TransformMesh& t = g.add<TransformMesh>({&source});
  // The inverse transpose of scale (2, 4, 1) is (1/2, 1/4, 1), so the normal (0, 1, 0) becomes (0,
  // 0.25, 0), while the position (1, 1, 0) becomes (2, 4, 0).
  setFloats(t, 2, {2, 4, 1});
  ASSERT_TRUE(Graph::run(t));
  EXPECT_TRUE(near(xyz(t.mesh.vertexNormal(0)), Vector3{0, 0.25f, 0}));  // not renormalised
  EXPECT_EQ(t.mesh.boundsMax, (Vector4{2, 4, 0, 0}));
  TransformMesh& flat = g.add<TransformMesh>({&source});
  // A zero scale has no inverse for the normals to use. The run must still succeed and flatten the
  // position to y = 0.
  setFloats(flat, 2, {1, 0, 1});
  ASSERT_TRUE(Graph::run(flat));
  EXPECT_TRUE(near(positionOf(flat.mesh, 0), Vector3{1, 0, 0}));
}

TEST(CloneMesh, OneCopyOneUnitApart) {
  Graph g;
  GridMesh& grid = g.add<GridMesh>();
  ASSERT_TRUE(Graph::run(grid));
  CloneMesh& clone = g.add<CloneMesh>({&grid});
  setFloats(clone, 0, {1, 0, 0});
  setInts(clone, 3, {1});
  ASSERT_TRUE(Graph::run(clone));
  const Mesh& m = clone.mesh;
  ASSERT_EQ(m.vertices.size(), 8u);
  ASSERT_EQ(m.faces.size(), 2u);
  // The copy's vertices follow the input's four in the same order, so vertex i + 4 is the copy of
  // vertex i.
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(positionOf(m, i + 4), positionOf(m, i) + Vector3(1, 0, 0));
  EXPECT_EQ(m.boundsMax.x, 1.5f);
}

TEST(CloneMesh, StoredCountsBelowTheRangeMeanNoCopies) {
  Graph g;
  GridMesh& grid = g.add<GridMesh>();
  ASSERT_TRUE(Graph::run(grid));
  // INT32_MIN is included because subtracting one from it, or negating it, overflows a signed
  // integer.
  for (int32_t copies : {0, -3, INT32_MIN}) {
    CloneMesh& clone = g.add<CloneMesh>({&grid});
    setFloats(clone, 0, {1, 0, 0});
    setInts(clone, 3, {copies});
    ASSERT_TRUE(Graph::run(clone));
    EXPECT_EQ(clone.mesh.vertices.size(), 4u) << copies;
    EXPECT_EQ(clone.mesh.faces.size(), 1u) << copies;
    // 0 extra radial copies: the input alone, moved out by the radius.
    RadialCloneMesh& radial = g.add<RadialCloneMesh>({&grid});
    setFloats(radial, 0, {2});
    setInts(radial, 1, {copies});
    ASSERT_TRUE(Graph::run(radial));
    ASSERT_EQ(radial.mesh.vertices.size(), 4u) << copies;
    EXPECT_EQ(radial.mesh.faces.size(), 1u) << copies;
    EXPECT_EQ(positionOf(radial.mesh, 0), positionOf(grid.mesh, 0) + Vector3(0, 0, 2));
  }
}

TEST(CloneMesh, CopiesStopAtTheMeshLimit) {
  Graph g;
  GridMesh& grid = g.add<GridMesh>();
  ASSERT_TRUE(Graph::run(grid));
  CloneMesh& clone = g.add<CloneMesh>({&grid});
  setInts(clone, 3, {100000});
  // The limit sits on the operator's own output mesh and is set before the run. Only whole copies
  // are added: 4 + 4 = 8 vertices fit under 10, and another 4 would make 12. Below, 12 fit under
  // 13 and 16 would not.
  clone.mesh.elementLimit = 10;
  ASSERT_TRUE(Graph::run(clone));
  EXPECT_EQ(clone.mesh.vertices.size(), 8u);
  RadialCloneMesh& radial = g.add<RadialCloneMesh>({&grid});
  setInts(radial, 1, {100000});
  radial.mesh.elementLimit = 13;
  ASSERT_TRUE(Graph::run(radial));
  EXPECT_EQ(radial.mesh.vertices.size(), 12u);
  // The same operator runs again with a higher limit. Its mesh must be rebuilt and not added to:
  // the input plus 1000 copies, with nothing left of the 12 vertices from before.
  radial.mesh.elementLimit = MaximumMeshElements;
  setInts(radial, 1, {1000});
  ASSERT_TRUE(Graph::run(radial));
  EXPECT_EQ(radial.mesh.vertices.size(), 1001u * 4u);  // counts above the range are used as stored
}

// Copy k has the transform applied k times. With a quarter turn and scale 2, (1, 0, 0) goes to (0,
// 0, -2), then (-4, 0, 0), then (0, 0, 8). Rounding grows with each step, hence the wider
// tolerance for copies 2 and 3.
TEST(CloneMesh, CopyKIsTransformedKTimes) {
  Graph g;
  test::TestMeshSource& source = points(g, {{1, 0, 0}});
  CloneMesh& clone = g.add<CloneMesh>({&source});
  setFloats(clone, 1, {0, 0.25f, 0});
  setFloats(clone, 2, {2, 2, 2});
  setInts(clone, 3, {3});
  ASSERT_TRUE(Graph::run(clone));
  const Mesh& m = clone.mesh;
  ASSERT_EQ(m.vertices.size(), 4u);
  EXPECT_TRUE(near(positionOf(m, 1), Vector3{0, 0, -2}));
  EXPECT_TRUE(near(positionOf(m, 2), Vector3{-4, 0, 0}, 1e-5f));
  EXPECT_TRUE(near(positionOf(m, 3), Vector3{0, 0, 8}, 1e-5f));
}

TEST(RadialCloneMesh, FourCopiesAtRightAnglesOneUnitOut) {
  Graph g;
  test::TestMeshSource& source = points(g, {{0, 0, 0}});
  // A count of 3 means three copies besides the input, so the full turn is divided by four. The
  // point at the origin is first pushed out to z = 1 and then turned.
  RadialCloneMesh& radial = g.add<RadialCloneMesh>({&source});
  setFloats(radial, 0, {1});
  setInts(radial, 1, {3});
  ASSERT_TRUE(Graph::run(radial));
  const Mesh& m = radial.mesh;
  ASSERT_EQ(m.vertices.size(), 4u);
  // 0, 90, 180 and 270 degrees about y.
  const Vector3 expected[4] = {{0, 0, 1}, {1, 0, 0}, {0, 0, -1}, {-1, 0, 0}};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(near(positionOf(m, i), expected[i])) << i;
    EXPECT_NEAR(length(positionOf(m, i)), 1.0f, 1e-6f);
  }
  EXPECT_NEAR(m.boundsMin.x, -1.0f, 1e-6f);
  EXPECT_NEAR(m.boundsMax.z, 1.0f, 1e-6f);
}

TEST(RadialCloneMesh, ExtraRotationAccumulatesFromTheSecondStep) {
  Graph g;
  test::TestMeshSource& source = points(g, {{0, 0, 0}});
  RadialCloneMesh& radial = g.add<RadialCloneMesh>({&source});
  setFloats(radial, 0, {1});
  setInts(radial, 1, {1});
  // An eighth of a turn is 45 degrees. Adding it only once would give 45 + 180 = 225 degrees and
  // end near (-0.71, 0, -0.71), so the expected point shows that it counts twice.
  setFloats(radial, 2, {0, 0.125f, 0});
  ASSERT_TRUE(Graph::run(radial));
  // Copy 1 turns by 2 r' + step = 90 + 180 degrees.
  EXPECT_TRUE(near(positionOf(radial.mesh, 1), Vector3{-1, 0, 0}));
}

TEST(MergeMesh, InputsInOrderAndOthersSkipped) {
  Graph g;
  GridMesh& grid = g.add<GridMesh>();
  SphereMesh& sphere = g.add<SphereMesh>();
  test::TestBitmapOperator& bitmap = g.add<test::TestBitmapOperator>();
  ASSERT_TRUE(Graph::run(grid));
  ASSERT_TRUE(Graph::run(sphere));
  // The bitmap operator has no mesh to offer and must be passed over without disturbing the order
  // of the inputs around it.
  MergeMesh& merge = g.add<MergeMesh>({&grid, &bitmap, &sphere});
  ASSERT_TRUE(Graph::run(merge));
  const Mesh& m = merge.mesh;
  ASSERT_EQ(m.faces.size(), 1u + sphere.mesh.faces.size());
  EXPECT_EQ(m.cornerCount(m.faces[0]), 4u);
  EXPECT_EQ(test::cornersOf(m, m.faces[0]), (std::vector<uint32_t>{2, 0, 1, 3}));
  EXPECT_EQ(m.vertices.size(), 4u + sphere.mesh.vertices.size());
  // The grid's four-cornered face is enough to clear the flag for the merged mesh.
  EXPECT_EQ(m.allTriangles, 0);
}

TEST(InvertMesh, NormalsPointInwardsAndTwiceRestores) {
  Graph g;
  SphereMesh& sphere = g.add<SphereMesh>();
  ASSERT_TRUE(Graph::run(sphere));
  InvertMesh& once = g.add<InvertMesh>({&sphere});
  ASSERT_TRUE(Graph::run(once));
  // The sphere is centred on the origin, so a position is also its outward direction and a
  // negative dot product means that the normal points inwards.
  for (uint32_t i = 0; i < once.mesh.vertices.size(); ++i)
    EXPECT_LT(dot(xyz(once.mesh.vertexNormal(i)), xyz(once.mesh.position(i))), 0.0f);
  InvertMesh& twice = g.add<InvertMesh>({&once});
  ASSERT_TRUE(Graph::run(twice));
  for (uint32_t i = 0; i < sphere.mesh.vertices.size(); ++i) {
    EXPECT_EQ(twice.mesh.position(i), sphere.mesh.position(i));
    EXPECT_TRUE(near(xyz(twice.mesh.vertexNormal(i)), xyz(sphere.mesh.vertexNormal(i))));
  }
}

TEST(JitterMesh, SeedZeroMovesTheFirstVertexByTheKnownOffset) {
  Graph g;
  test::TestMeshSource& source = points(g, {{0, 0, 0}, {1, 1, 1}});
  JitterMesh& jitter = g.add<JitterMesh>({&source});
  ASSERT_TRUE(Graph::run(jitter));
  // The first vertex starts at the origin, so its new position is the random offset itself.
  Vector3 p = positionOf(jitter.mesh, 0);
  EXPECT_NEAR(p.x, -0.5000f, 5e-5f);
  EXPECT_NEAR(p.y, -0.3685f, 5e-5f);
  EXPECT_NEAR(p.z, 0.2556f, 5e-5f);
}

TEST(JitterMesh, ZeroAmountStillDrawsThreeNumbersPerVertex) {
  Graph g;
  test::TestMeshSource& source = points(g, {{0, 0, 0}, {1, 1, 1}, {2, 0, 2}});
  JitterMesh& jitter = g.add<JitterMesh>({&source});
  setFloats(jitter, 0, {0, 0, 0});
  setInts(jitter, 1, {42});
  ASSERT_TRUE(Graph::run(jitter));
  // The generator's state is shared, so it has to be read before seedRandom overwrites it. Three
  // vertices with three draws each make the nine calls that are replayed below.
  uint32_t after = randomState();
  seedRandom(42);
  for (int i = 0; i < 9; ++i) random();
  EXPECT_EQ(after, randomState());
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(positionOf(jitter.mesh, i), positionOf(source.mesh, i));
}

TEST(JitterMesh, NormalModeScalesByTheNormal) {
  Graph g;
  test::TestMeshSource& source = points(g, {{0, 0, 0}});  // normal (0, 1, 0)
  JitterMesh& jitter = g.add<JitterMesh>({&source});
  // Mode 1 multiplies the offset by the normal, component by component. With (0, 1, 0) just the y
  // part is left, the same -0.3685 that seed 0 gives in mode 0.
  setInts(jitter, 2, {1});
  ASSERT_TRUE(Graph::run(jitter));
  Vector3 p = positionOf(jitter.mesh, 0);
  EXPECT_EQ(p.x, 0.0f);
  EXPECT_NEAR(p.y, -0.3685f, 5e-5f);
  EXPECT_EQ(p.z, 0.0f);
}

TEST(BendMesh, DefaultsMoveVerticesOnlySlightly) {
  Graph g;
  test::TestMeshSource& source = points(g, {{0.3f, 0, 0.2f}, {0.3f, 0.5f, -0.2f}, {-0.1f, 1, 0.4f}, {0, 2, 0}});
  BendMesh& bend = g.add<BendMesh>({&source});
  ASSERT_TRUE(Graph::run(bend));
  for (uint32_t i = 0; i < 4; ++i) {
    Vector3 before = positionOf(source.mesh, i);
    Vector3 after = positionOf(bend.mesh, i);
    EXPECT_NEAR(after.x, before.x, 1e-6f) << i;
    EXPECT_NEAR(after.z, before.z, 1e-6f) << i;
    // The default inner control points, 0.333 and 0.666, are slightly below exact thirds, so y
    // lags a little between the ends: by 0.000375 half way.
    EXPECT_NEAR(after.y, before.y, 0.002f) << i;
  }
  EXPECT_NEAR(positionOf(bend.mesh, 1).y, 0.499625f, 1e-6f);  // (3 x 0.333 + 3 x 0.666 + 1) / 8
  EXPECT_NEAR(positionOf(bend.mesh, 3).y, 2.0f, 1e-6f);       // past the end: straight on
}

TEST(BendMesh, QuarterArcTurnsTheEnd) {
  Graph g;
  test::TestMeshSource& source = points(g, {{0, 1, 0}, {0, 2, 0}});
  for (bool straight : {false, true}) {
    BendMesh& bend = g.add<BendMesh>({&source});
    setByte(bend, 2, straight);
    // In the segment frame (x = -world x, y = world z, z = along): the curve
    // ends one unit out along -x world, heading there.
    setFloats(bend, 8, {0, 0, 0.5f});
    setFloats(bend, 9, {-0.5f, 0, 1});
    // With x negated by the frame, the last control point (-1, 0, 1) is world (1, 1, 0). The end
    // tangent, last point minus the one before, is (-0.5, 0, 0), which is +x in the world and
    // leads the second vertex to (2, 1, 0).
    setFloats(bend, 10, {-1, 0, 1});
    ASSERT_TRUE(Graph::run(bend));
    EXPECT_TRUE(near(positionOf(bend.mesh, 0), Vector3{1, 1, 0})) << straight;
    // One unit beyond the end continues along the tangent, or straight up.
    EXPECT_TRUE(near(positionOf(bend.mesh, 1), straight ? Vector3{1, 2, 0} : Vector3{2, 1, 0})) << straight;
  }
}

TEST(BendMesh, ZeroLengthSegmentCopiesTheInput) {
  Graph g;
  test::TestMeshSource& source = points(g, {{0.3f, 0.5f, 0.2f}});
  BendMesh& bend = g.add<BendMesh>({&source});
  // Both ends of the segment now coincide, which leaves no direction to build a frame from, so
  // positions must come through unchanged.
  setFloats(bend, 5, {0, 0, 0});
  ASSERT_TRUE(Graph::run(bend));
  EXPECT_EQ(positionOf(bend.mesh, 0), positionOf(source.mesh, 0));
}

}  // namespace
}  // namespace valcor
