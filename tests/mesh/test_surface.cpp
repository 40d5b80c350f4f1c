/*
 * Runs the operators that select, delete, assign materials and change uvs on small meshes whose
 * results can be worked out by hand. The helpers grid, select and projected add operators to the
 * Graph, set their parameters, run them and return the operator or its uvs. Tests chain them,
 * running an input before the operator that reads it. An operator changes its own mesh and not its
 * input's, so one input can serve several cases within a test.
 */
#include <gtest/gtest.h>

#include "support.h"

namespace valcor {
namespace {

using test::Graph;
using test::setFloats;
using test::setInts;

constexpr float TwoPi = 6.2831853f;

uint32_t selectedVertices(const Mesh& m) {
  uint32_t n = 0;
  for (const MeshVertex* v : m.vertices) n += v->selected;
  return n;
}

// A 3 x 3 vertex grid of the given size, executed.
GridMesh& grid(Graph& g, float size) {
  GridMesh& grid = g.add<GridMesh>();
  setInts(grid, 0, {2, 2});
  setFloats(grid, 1, {size, size});
  EXPECT_TRUE(Graph::run(grid));
  return grid;
}

// kind is 0 for vertices, 1 for edges and 2 for faces; operation is 0 to set, 1 to add, 2 to
// remove and 3 to toggle. translation moves the selection box, and group is the number given to
// what gets selected.
SelectMesh& select(Graph& g, Operator& input, int32_t kind, int32_t operation, Vector3 translation = {},
                   int32_t group = 0) {
  SelectMesh& s = g.add<SelectMesh>({&input});
  setInts(s, 0, {kind});
  setInts(s, 1, {operation});
  setInts(s, 2, {group});
  setFloats(s, 4, {translation.x, translation.y, translation.z});
  EXPECT_TRUE(Graph::run(s));
  return s;
}

TEST(SelectMesh, DefaultBoxHoldsWhatIsWithinHalfAUnitBoundaryIncluded) {
  struct Case {
    float size;
    uint32_t vertices, edges, faces;
  };
  for (Case c : {Case{2.0f, 1, 0, 0}, Case{1.0f, 9, 12, 4}, Case{1.002f, 1, 0, 0}}) {
    Graph g;
    GridMesh& input = grid(g, c.size);
    // The 3 x 3 vertices sit at 0 and +-size / 2. At size 2 only the centre is inside, and its
    // four edges do not count because their other ends are at 1. Size 1 puts the outer vertices
    // exactly on the limit of 0.5 and all are held; 1.002 puts them at 0.501 and they are not.
    EXPECT_EQ(selectedVertices(select(g, input, 0, 0).mesh), c.vertices) << c.size;
    uint32_t edges = 0;
    for (const MeshEdge* e : select(g, input, 1, 0).mesh.edges) edges += e->selected;
    EXPECT_EQ(edges, c.edges) << c.size;
    uint32_t faces = 0;
    for (const MeshFace* f : select(g, input, 2, 0).mesh.faces) faces += f->selected;
    EXPECT_EQ(faces, c.faces) << c.size;
  }
}

TEST(SelectMesh, AddKeepsEarlierSelectionsAndSetClearsThem) {
  Graph g;
  GridMesh& input = grid(g, 2.0f);
  // Vertex index r * 3 + c sits at x = c - 1, z = 1 - r: 4 is the centre, 5 is (1, 0, 0).
  SelectMesh& right = select(g, input, 0, 0, {1, 0, 0}, 5);
  EXPECT_EQ(selectedVertices(right.mesh), 1u);
  EXPECT_EQ(right.mesh.vertices[5]->selected, 1);
  SelectMesh& added = select(g, right, 0, 1);
  EXPECT_EQ(selectedVertices(added.mesh), 2u);
  EXPECT_EQ(added.mesh.vertices[5]->group, 5u);  // outside the second box, untouched by add
  EXPECT_EQ(added.mesh.vertices[4]->group, 0u);
  SelectMesh& set = select(g, added, 0, 0);
  EXPECT_EQ(selectedVertices(set.mesh), 1u);
  EXPECT_EQ(set.mesh.vertices[5]->selected, 0);
  EXPECT_EQ(set.mesh.vertices[5]->group, 0u);
  SelectMesh& removed = select(g, added, 0, 2);
  EXPECT_EQ(selectedVertices(removed.mesh), 1u);
  EXPECT_EQ(removed.mesh.vertices[4]->selected, 0);
  // The box over x = 0 ... 1 toggles the centre on and (1, 0, 0) off.
  SelectMesh& toggled = select(g, right, 0, 3, {0.5f, 0, 0});
  EXPECT_EQ(selectedVertices(toggled.mesh), 1u);
  EXPECT_EQ(toggled.mesh.vertices[4]->selected, 1);
  SelectMesh& unknown = select(g, right, 0, 7);
  EXPECT_EQ(selectedVertices(unknown.mesh), 1u);
  EXPECT_EQ(unknown.mesh.vertices[5]->selected, 1);
}

TEST(SelectMesh, RotatedAndFlattenedBoxes) {
  Graph g;
  GridMesh& input = grid(g, 1.2f);  // corners at +-0.6: outside the unit box
  SelectMesh& turned = g.add<SelectMesh>({&input});
  setFloats(turned, 5, {0, 0.125f, 0});  // an eighth of a turn about y
  ASSERT_TRUE(Graph::run(turned));
  // Rotated 45 degrees, the box reaches 0.707 along the axes but not the corners.
  EXPECT_EQ(selectedVertices(turned.mesh), 5u);
  SelectMesh& flat = g.add<SelectMesh>({&input});
  // With no height the box holds nothing, even though the vertices lie exactly in its plane.
  setFloats(flat, 6, {1, 0, 1});
  ASSERT_TRUE(Graph::run(flat));
  EXPECT_EQ(selectedVertices(flat.mesh), 0u);
}

TEST(DeleteMesh, SelectedVerticesWithEdgesStay) {
  Graph g;
  GridMesh& input = grid(g, 1.0f);
  SelectMesh& all = select(g, input, 0, 0);
  DeleteMesh& del = g.add<DeleteMesh>({&all});
  ASSERT_TRUE(Graph::run(del));
  // Each vertex of the grid is an end of some edge, so deleting vertices by selection removes
  // none.
  EXPECT_EQ(del.mesh.vertices.size(), 9u);
}

TEST(DeleteMesh, AllFacesOfAClosedMeshLeaveNothing) {
  Graph g;
  SphereMesh& sphere = g.add<SphereMesh>();
  ASSERT_TRUE(Graph::run(sphere));
  SelectMesh& all = g.add<SelectMesh>({&sphere});
  setInts(all, 0, {2});
  ASSERT_TRUE(Graph::run(all));
  DeleteMesh& del = g.add<DeleteMesh>({&all});
  setInts(del, 0, {2});
  ASSERT_TRUE(Graph::run(del));
  EXPECT_TRUE(del.mesh.faces.empty());
  EXPECT_TRUE(del.mesh.edges.empty());
  EXPECT_TRUE(del.mesh.vertices.empty());
}

TEST(DeleteMesh, GroupsAndElementKinds) {
  Graph g;
  test::TestMeshSource& source = g.add<test::TestMeshSource>();
  source.builder = [](Mesh& m) {
    test::build(m, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {5, 0, 5}, {6, 0, 5}},
                {{0, 1, 2}, {0, 2, 3}});
    m.addVertex(Vector4{7, 0, 7, 0});
    m.findOrAddEdge(4, 5);
    for (MeshVertex* v : m.vertices) v->selected = 1;
    for (MeshEdge* e : m.edges) e->selected = 1;
    m.faces[0]->selected = 1;
    m.faces[0]->group = 2;
    m.faces[1]->selected = 1;
    m.faces[1]->group = 3;
  };
  ASSERT_TRUE(Graph::run(source));
  struct Case {
    int32_t kind, group;
    uint32_t vertices, edges, faces;
  };
  const Case cases[] = {
      // The copy holds every vertex but only the edges of faces: the faceless
      // edge is not copied, so its vertices are loose and no edge can go.
      {0, 0, 4, 5, 2},
      {1, 0, 7, 5, 2},
      {2, 2, 6, 3, 1},  // group 2 chosen: the first face goes, the shared diagonal stays
      {2, 7, 7, 5, 2},  // neither face is in group 0 or 7
      {3, 0, 7, 5, 2},
  };
  for (const Case& c : cases) {
    DeleteMesh& del = g.add<DeleteMesh>({&source});
    setInts(del, 0, {c.kind});
    setInts(del, 1, {c.group});
    // Deleting face 0 (0, 1, 2) frees edges 0-1 and 1-2 and vertex 1, which takes 7 vertices to 6
    // and 5 edges to 3. Kind 3 matches no element and changes nothing.
    ASSERT_TRUE(Graph::run(del));
    EXPECT_EQ(del.mesh.vertices.size(), c.vertices) << c.kind << "/" << c.group;
    EXPECT_EQ(del.mesh.edges.size(), c.edges) << c.kind << "/" << c.group;
    EXPECT_EQ(del.mesh.faces.size(), c.faces) << c.kind << "/" << c.group;
  }
}

TEST(MaterialMesh, FiltersChooseTheFacesAndOnlyMaterialsCount) {
  Graph g;
  test::TestMeshSource& source = g.add<test::TestMeshSource>();
  source.builder = [](Mesh& m) {
    test::build(m, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 1, 2}, {0, 2, 3}});
    m.faces[1]->selected = 1;
    m.faces[1]->group = 4;
  };
  ASSERT_TRUE(Graph::run(source));
  test::TestMaterialOperator& material = g.add<test::TestMaterialOperator>();
  test::TestBitmapOperator& bitmap = g.add<test::TestBitmapOperator>();
  Material* m = &material.material;
  struct Case {
    int32_t mode, group;
    Operator* second;
    Material* first, *secondFace;
  };
  // Mode 0 takes both faces, 1 the selected one and 2 the unselected one; a nonzero group narrows
  // this to faces in that group. Mode 5 takes none, and a bitmap as second input assigns nothing.
  const Case cases[] = {
      {0, 0, &material, m, m}, {1, 0, &material, nullptr, m}, {2, 0, &material, m, nullptr},
      {0, 4, &material, nullptr, m}, {5, 0, &material, nullptr, nullptr}, {0, 0, &bitmap, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    MaterialMesh& op = g.add<MaterialMesh>({&source, c.second});
    setInts(op, 0, {c.mode});
    setInts(op, 1, {c.group});
    ASSERT_TRUE(Graph::run(op));
    EXPECT_EQ(op.mesh.faces[0]->material, c.first) << c.mode << "/" << c.group;
    EXPECT_EQ(op.mesh.faces[1]->material, c.secondFace) << c.mode << "/" << c.group;
  }
}

TEST(UvTransformMesh, CornersOfFilteredFacesAndEachVertexOnce) {
  Graph g;
  GridMesh& input = grid(g, 1.0f);
  UvTransformMesh& op = g.add<UvTransformMesh>({&input});
  setFloats(op, 0, {2, 3});
  setFloats(op, 1, {0.5f, -1});
  ASSERT_TRUE(Graph::run(op));
  for (uint32_t i = 0; i < 9; ++i) {
    Vector2 before = input.mesh.vertexUv(i);
    // A uv of (0.5, 0.5) becomes (1.5, 0.5). The centre vertex is shared by four faces, and
    // transforming it again for a second face would give u = 3.5.
    EXPECT_EQ(op.mesh.vertexUv(i), (Vector2{before.x * 2 + 0.5f, before.y * 3 - 1})) << i;
  }
  for (const MeshFace* f : op.mesh.faces) {
    for (auto h = op.mesh.corners(f).begin(); h != op.mesh.corners(f).end(); ++h)
      EXPECT_EQ(op.mesh.cornerUv(h.index()), op.mesh.vertexUv((*h)->origin));
  }
  UvTransformMesh& none = g.add<UvTransformMesh>({&input});
  setFloats(none, 1, {0.5f, 0.5f});
  setInts(none, 2, {1});
  ASSERT_TRUE(Graph::run(none));
  EXPECT_EQ(none.mesh.vertexUv(4), input.mesh.vertexUv(4));
}

// One triangle through the projection, corners in loop order.
std::vector<Vector2> projected(Graph& g, std::vector<Vector3> corners, int32_t mode, Vector2 scale = {1, 1}) {
  test::TestMeshSource& source = g.add<test::TestMeshSource>();
  // corners is captured by value because the builder stays in the operator after this function has
  // returned.
  source.builder = [corners](Mesh& m) { test::build(m, corners, {{0, 1, 2}}); };
  EXPECT_TRUE(Graph::run(source));
  UvMapMesh& map = g.add<UvMapMesh>({&source});
  setInts(map, 1, {mode});
  setFloats(map, 5, {scale.x, scale.y});
  EXPECT_TRUE(Graph::run(map));
  std::vector<Vector2> out;
  for (uint32_t i = 0; i < 3; ++i) out.push_back(map.mesh.cornerUv(map.mesh.corner(map.mesh.faces[0], i)));
  return out;
}

TEST(UvMapMesh, SeamStraddlingTriangleIsRepaired) {
  Graph g;
  auto uv = projected(g, {{-1, 0, 0.1f}, {-1, 0, -0.1f}, {-1, 0.2f, 0.05f}}, 0);
  // The z values 0.1 and -0.1 lie on either side of the seam and give u of about 0.984 and 0.016.
  // The second is raised by a whole turn to 1.016, so the triangle spans 0.032 instead of nearly
  // the full width.
  EXPECT_NEAR(uv[1].x, 1.0f + std::atan2(-0.1f, -1.0f) / TwoPi + 0.5f, 1e-6f);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_LT(std::fabs(uv[i].x - uv[j].x), 0.5f);
  auto scaled = projected(g, {{-1, 0, 0.1f}, {-1, 0, -0.1f}, {-1, 0.2f, 0.05f}}, 2, {4, 1});
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_LT(std::fabs(scaled[i].x - scaled[j].x), 2.0f);
}

TEST(UvMapMesh, CornerOnThePoleTakesItsNeighboursAngle) {
  Graph g;
  auto uv = projected(g, {{0, 1, 0}, {1, 0, 0.1f}, {1, 0, -0.1f}}, 0);
  // The pole has no angle of its own. Its neighbours are at about 0.516 and 0.484, and it is
  // expected halfway.
  EXPECT_NEAR(uv[0].x, 0.5f, 1e-6f);
  EXPECT_NEAR(uv[0].y, 1.0f, 1e-6f);  // 2 acos(-1) / 2 pi
  EXPECT_NEAR(uv[1].y, 0.5f, 1e-6f);  // on the equator
}

TEST(UvMapMesh, PlanarBoxAndUnknownModes) {
  Graph g;
  // Frame axes for the defaults: (x, z, -y).
  auto planar = projected(g, {{1, 2, 3}, {0, 0, 0}, {-1, 0, 0}}, 3, {2, 1});
  // Point (1, 2, 3) is (1, 3, -2) in the frame, so u is 1 / 2 pi times the scale of 2, and v is 3
  // / 2 pi.
  EXPECT_NEAR(planar[0].x, 2.0f * 1.0f / TwoPi, 1e-6f);
  EXPECT_NEAR(planar[0].y, 3.0f / TwoPi, 1e-6f);
  // A triangle facing y: its frame normal is dominant in z, so u, v = P.x, P.y.
  auto box = projected(g, {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}, 4);
  EXPECT_NEAR(box[1].y, 1.0f / TwoPi, 1e-6f);
  EXPECT_NEAR(box[2].x, 1.0f / TwoPi, 1e-6f);
  // A triangle facing x: dominant x, so u, v = P.y, P.z.
  auto side = projected(g, {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 4);
  EXPECT_NEAR(side[1].y, -1.0f / TwoPi, 1e-6f);
  EXPECT_NEAR(side[2].x, 1.0f / TwoPi, 1e-6f);
  auto unknown = projected(g, {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}, 9);
  EXPECT_EQ(unknown[1], (Vector2{0, 0}));
}

TEST(UvMapMesh, HyperbolicModeFollowsTheHeight) {
  Graph g;
  auto uv = projected(g, {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}, 1);
  EXPECT_NEAR(uv[0].y, 0.5f, 1e-6f);  // z = 0: atanh 0 + pi
  // atanh(1) is infinite, so the result is expected to fall back to pi, the value at height 0, and
  // stay finite.
  EXPECT_NEAR(uv[1].y, 0.5f, 1e-6f);  // z = 1 (frame z is -y): pi
}

TEST(UvMapMesh, QuadMeshBecomesTriangles) {
  Graph g;
  GridMesh& input = grid(g, 1.0f);
  UvMapMesh& map = g.add<UvMapMesh>({&input});
  setInts(map, 1, {3});
  ASSERT_TRUE(Graph::run(map));
  EXPECT_EQ(map.mesh.faces.size(), 8u);
  EXPECT_EQ(map.mesh.allTriangles, 1);
  // The projection writes corner uvs; the uvs stored on the vertices stay those of the input.
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(map.mesh.vertexUv(i), input.mesh.vertexUv(i));
}

}  // namespace
}  // namespace valcor
