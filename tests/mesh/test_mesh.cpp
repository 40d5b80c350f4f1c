/*
 * Exercises the half-edge Mesh directly, without operators or a graph. A typical test builds a
 * small mesh from points and index lists, applies one kind of change (adding or removing faces,
 * appending, setting attributes, clearing) and compares counts, indices and attributes, with
 * isSound checking the structure where its links may have changed. Refused requests matter as much
 * as accepted ones, since they must leave the counts untouched. The later tests cover storage:
 * attribute columns made once a value differs from the default, arrays that copies share until one
 * is written, and capacity that survives clear.
 */
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "base/scalar.h"
#include "digest.h"
#include "support.h"

namespace valcor {
namespace {

using test::build;
using test::cornersOf;
using test::isSound;

const std::vector<Vector3> Square = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
const std::vector<Vector3> Triangle = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}};

// The empty box is inside out, with min at 1e37 and max at -1e37, so the first vertex replaces
// both. Points (1, 2, 3) and (-1, 0, 5) then give min (-1, 0, 3), max (1, 2, 5) and centre (0, 1,
// 4).
TEST(Mesh, EmptyMeshHasEmptyBoundsAndIsAllTriangles) {
  Mesh m;
  EXPECT_EQ(m.boundsMin, (Vector4{1e37f, 1e37f, 1e37f, 0}));
  EXPECT_EQ(m.boundsMax, (Vector4{-1e37f, -1e37f, -1e37f, 0}));
  EXPECT_EQ(m.boundsCentre, (Vector4{0, 0, 0, 0}));
  EXPECT_EQ(m.allTriangles, 1);
  MeshVertex* v = m.addVertex(Vector4{1, 2, 3, 0});
  EXPECT_EQ(m.vertexColour(0), Color::White);
  EXPECT_EQ(v->halfEdge, MeshNone);
  EXPECT_EQ(v->partner, MeshNone);
  m.addVertex(Vector4{-1, 0, 5, 0});
  EXPECT_EQ(m.boundsMin, (Vector4{-1, 0, 3, 0}));
  EXPECT_EQ(m.boundsMax, (Vector4{1, 2, 5, 0}));
  EXPECT_EQ(m.boundsCentre, (Vector4{0, 1, 4, 0}));
  m.centreAtOrigin();
  EXPECT_EQ(m.position(0), (Vector4{1, 1, -1, 0}));
  EXPECT_EQ(m.boundsCentre, (Vector4{0, 0, 0, 0}));
  m.clear();
  EXPECT_TRUE(m.vertices.empty());
  EXPECT_EQ(m.boundsMin.x, 1e37f);
}

TEST(Mesh, TrianglesInOppositeOrderShareOneEdge) {
  Mesh m;
  build(m, Square, {{0, 1, 2}, {0, 2, 3}});
  EXPECT_EQ(m.edges.size(), 5u);
  // The first loop 0, 1, 2 closes with 2 to 0 and the second starts with 0 to 2. These are the
  // twin halves of one edge, which is why six sides need five edges.
  uint32_t a = m.findHalfEdge(2, 0);
  uint32_t b = m.findHalfEdge(0, 2);
  ASSERT_NE(a, MeshNone);
  ASSERT_NE(b, MeshNone);
  EXPECT_EQ(Mesh::twin(a), b);
  EXPECT_EQ(Mesh::edgeOf(a), Mesh::edgeOf(b));
  EXPECT_EQ(m.faceOf(a), 0u);
  EXPECT_EQ(m.faceOf(b), 1u);
  EXPECT_EQ(m.allTriangles, 1);
  EXPECT_EQ(cornersOf(m, m.faces[1]), (std::vector<uint32_t>{0, 2, 3}));
}

TEST(Mesh, FaceTakesCornerUvsOrVertexUvs) {
  Mesh m;
  // Vertex i carries u = i, so a corner that took its vertex's uv can be told from one that took
  // 5, 6 or 7.
  for (int i = 0; i < 3; ++i) m.addVertex(point4(Square[i]), Vector2{float(i), 0});
  const Vector2 uvs[3] = {{5, 5}, {6, 6}, {7, 7}};
  MeshVertex* const corners[3] = {m.vertices[0], m.vertices[1], m.vertices[2]};
  MeshFace* f = m.addFace(corners, uvs, 3);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(m.cornerUv(m.next(f->halfEdge)), (Vector2{6, 6}));
  Mesh n;
  for (int i = 0; i < 3; ++i) n.addVertex(point4(Square[i]), Vector2{float(i), 0});
  MeshFace* g = n.addTriangle(0, 1, 2);
  EXPECT_EQ(n.cornerUv(n.next(n.next(g->halfEdge))), (Vector2{2, 0}));
}

// Requests the structure cannot hold are refused and leave the mesh as it was.
TEST(Mesh, AddFaceRefusesImpossibleRequests) {
  struct Case {
    const char* what;
    std::vector<uint32_t> corners;
  };
  // A closed tetrahedron (every vertex closed on every side) plus a loose vertex 4.
  const std::vector<Vector3> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 2, 2}};
  const std::vector<std::vector<uint32_t>> tetra = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}};
  // 0, 2, 1 and its rotation 2, 1, 0 ask for sides that the first face already holds, and 0, 1, 4
  // asks for 0 to 1, which the second face holds. The twenty-corner request repeats its vertices
  // with period five, so duplicates have to be found in long loops too.
  const Case cases[] = {
      {"two corners", {0, 4}},
      {"repeated corner", {4, 0, 4}},
      {"same corners, same order as a face", {0, 2, 1}},
      {"same order, rotated", {2, 1, 0}},
      {"vertex closed on every side", {0, 1, 4}},
      {"index outside the vertices", {0, 1, 9}},
      {"repeated corner in a large polygon", {4, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    Mesh m;
    build(m, points, tetra);
    // A request such as 0, 1, 4 names pairs that have no edge yet, 1-4 and 4-0. Equal edge counts
    // show that a refusal leaves none of them behind.
    uint32_t edges = m.edges.size();
    EXPECT_EQ(m.addFaceByIndex(c.corners.data(), nullptr, uint32_t(c.corners.size())), nullptr) << c.what;
    EXPECT_EQ(m.faces.size(), 4u) << c.what;
    EXPECT_EQ(m.edges.size(), edges) << c.what;
    EXPECT_TRUE(isSound(m)) << c.what;
  }
}

// Arbitrary requests over a few vertices: each is either built or refused,
// and the structure stays sound either way.
TEST(Mesh, ArbitraryFaceRequestsKeepTheMeshSound) {
  for (int32_t seed = 1; seed <= 20; ++seed) {
    Mesh m;
    for (int i = 0; i < 7; ++i) m.addVertex(Vector4{float(i), float(i * i % 5), float(i % 3), 0});
    seedRandom(seed);
    uint32_t built = 0;
    for (int request = 0; request < 60; ++request) {
      uint32_t n = 3 + random() % 2;
      uint32_t corners[4];
      for (uint32_t i = 0; i < n; ++i) corners[i] = random() % 7;
      uint32_t faces = m.faces.size();
      uint32_t edges = m.edges.size();
      MeshFace* f = m.addFaceByIndex(corners, nullptr, n);
      ASSERT_TRUE(isSound(m)) << "seed " << seed << " request " << request;
      if (f == nullptr) {
        EXPECT_EQ(m.faces.size(), faces);
        EXPECT_EQ(m.edges.size(), edges);
      } else {
        ++built;
        EXPECT_EQ(m.cornerCount(f), n);
      }
    }
    // Without this, a mesh that refused everything would pass the loop above.
    EXPECT_GT(built, 0u);
  }
}

TEST(Mesh, RemoveFaceWithAndWithoutEdges) {
  struct Case {
    bool alsoEdges;
    uint32_t vertices, edges;
  };
  // With alsoEdges the three edges lose their only face and go, and the vertices lose their last
  // edge and follow. Without it both stay behind.
  for (Case c : {Case{true, 0, 0}, Case{false, 3, 3}}) {
    Mesh m;
    build(m, Triangle, {{0, 1, 2}});
    m.removeFace(0, c.alsoEdges);
    EXPECT_TRUE(m.faces.empty());
    EXPECT_EQ(m.vertices.size(), c.vertices);
    EXPECT_EQ(m.edges.size(), c.edges);
    EXPECT_TRUE(isSound(m));
  }
}

TEST(Mesh, RemoveFaceKeepsWhatNeighboursHold) {
  Mesh m;
  build(m, Square, {{0, 1, 2}, {0, 2, 3}});
  // Face 1 is 0, 2, 3. Its sides 2-3 and 3-0 and vertex 3 have no other user and go, while the
  // diagonal 0-2 is still a side of face 0, so 5 - 2 = 3 edges stay.
  m.removeFace(1, true);
  EXPECT_EQ(m.faces.size(), 1u);
  EXPECT_EQ(m.edges.size(), 3u);
  EXPECT_EQ(m.vertices.size(), 3u);
  EXPECT_TRUE(isSound(m));
  // The remaining face can be removed too, and faces added again afterwards.
  m.removeFace(0, true);
  EXPECT_TRUE(m.vertices.empty());
  build(m, Square, {{0, 1, 2, 3}});
  EXPECT_EQ(m.allTriangles, 0);
}

TEST(Mesh, RemoveVertexAndEdgeRefuseWhatIsInUse) {
  Mesh m;
  build(m, Triangle, {{0, 1, 2}});
  m.addVertex(Vector4{9, 9, 9, 0});
  EXPECT_FALSE(m.removeVertex(0));
  EXPECT_FALSE(m.removeEdge(0));
  EXPECT_FALSE(m.removeVertex(17));
  EXPECT_FALSE(m.removeEdge(17));
  EXPECT_TRUE(m.removeVertex(3));
  EXPECT_EQ(m.vertices.size(), 3u);
  EXPECT_TRUE(isSound(m));
  m.removeFace(0, false);
  EXPECT_TRUE(m.removeEdge(0));
  EXPECT_EQ(m.edges.size(), 2u);
  EXPECT_EQ(m.vertices.size(), 3u);  // each end still has an edge
  EXPECT_TRUE(isSound(m));
}

TEST(Mesh, AppendCopiesAttributesAndEmptyAppendChangesNothing) {
  Mesh source;
  build(source, Square, {{0, 1, 2, 3}});
  Material material;
  source.vertices[1]->selected = 1;
  source.vertices[1]->group = 7;
  source.setVertexColour(1, Color::Red);
  source.vertices[1]->partner = 0;
  source.faces[0]->material = &material;
  source.faces[0]->group = 3;
  source.faces[0]->selected = 1;
  source.edges[Mesh::edgeOf(source.faces[0]->halfEdge)]->selected = 1;
  source.edges[Mesh::edgeOf(source.faces[0]->halfEdge)]->group = 9;
  source.setCornerUv(source.next(source.faces[0]->halfEdge), Vector2{0.25f, 0.75f});

  Mesh m;
  Mesh empty;
  m.append(empty);
  EXPECT_TRUE(m.vertices.empty());
  EXPECT_EQ(m.allTriangles, 1);
  // The first append meets an empty mesh and the second a filled one, so the second has to shift
  // its indices by 4 vertices and 1 face. Source vertex 1 becomes vertex 5, and the quad 0, 1, 2,
  // 3 becomes 4, 5, 6, 7.
  m.append(source);
  m.append(source);
  ASSERT_TRUE(isSound(m));
  EXPECT_EQ(m.vertices.size(), 8u);
  EXPECT_EQ(m.faces.size(), 2u);
  EXPECT_EQ(m.edges.size(), 8u);
  EXPECT_EQ(m.allTriangles, 0);
  const MeshVertex* v = m.vertices[5];
  EXPECT_EQ(v->selected, 1);
  EXPECT_EQ(v->group, 7u);
  EXPECT_EQ(m.vertexColour(5), Color::Red);
  EXPECT_EQ(v->partner, MeshNone);
  const MeshFace* f = m.faces[1];
  EXPECT_EQ(f->material, &material);
  EXPECT_EQ(f->group, 3u);
  EXPECT_EQ(f->selected, 1);
  EXPECT_EQ(m.edges[Mesh::edgeOf(f->halfEdge)]->selected, 1);
  EXPECT_EQ(m.edges[Mesh::edgeOf(f->halfEdge)]->group, 9u);
  EXPECT_EQ(m.cornerUv(m.next(f->halfEdge)), (Vector2{0.25f, 0.75f}));
  EXPECT_EQ(cornersOf(m, f), (std::vector<uint32_t>{4, 5, 6, 7}));
}

TEST(Mesh, NormalsOfOneTriangleAreItsFaceNormal) {
  Mesh m;
  build(m, {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}, {{0, 1, 2}});
  m.addVertex(Vector4{5, 5, 5, 0});
  m.computeNormals();
  EXPECT_EQ(m.faceNormal(0), (Vector4{0, 1, 0, 0}));
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(m.vertexNormal(i), (Vector4{0, 1, 0, 0}));
  // Vertex 3 belongs to no face, so there is nothing to normalise; its normal has to be zero, not
  // NaN.
  EXPECT_EQ(m.vertexNormal(3), (Vector4{0, 0, 0, 0}));
}

TEST(Mesh, ColumnsAreMadeByTheFirstValueOtherThanTheDefault) {
  Mesh m;
  build(m, Square, {{0, 1, 2, 3}});
  const size_t bare = m.storageBytes();
  m.setVertexNormal(2, Vector4{});
  m.setFaceNormal(0, Vector4{});
  m.setVertexColour(1, Color::White);
  EXPECT_EQ(m.storageBytes(), bare);
  // A negative zero differs from the default in its bits, and is kept.
  m.setVertexNormal(2, Vector4{-0.0f, 0, 0, 0});
  EXPECT_GE(m.storageBytes(), bare + 4 * sizeof(Vector4));
  // -0.0f == 0.0f holds, so EXPECT_EQ could not show that the value was kept; the sign bit can.
  EXPECT_TRUE(std::signbit(m.vertexNormal(2).x));
  EXPECT_FALSE(std::signbit(m.vertexNormal(1).x));
  m.setVertexColour(3, Color::Red);
  EXPECT_EQ(m.vertexColour(3), Color::Red);
  EXPECT_EQ(m.vertexColour(0), Color::White);

  // Later elements, copies and removals keep every column beside its elements.
  m.addVertex(Vector4{2, 0, 0, 0}, Vector2{}, Vector4{0, 0, 1, 0});
  // The square walks 1 to 2, so the triangle 1, 4, 2 takes the free direction 2 to 1 and shares
  // that edge. Both vertices therefore survive when the square is removed below.
  m.addTriangle(1, 4, 2);
  m.computeFaceNormal(m.faces[1]);
  Mesh plain;
  build(plain, Triangle, {{0, 1, 2}});
  plain.append(m);
  ASSERT_EQ(plain.vertices.size(), 8u);
  EXPECT_EQ(plain.vertexNormal(0), (Vector4{}));
  EXPECT_EQ(plain.vertexColour(6), Color::Red);
  EXPECT_EQ(plain.vertexNormal(7), (Vector4{0, 0, 1, 0}));
  EXPECT_EQ(plain.faceNormal(2), m.faceNormal(1));
  plain.removeFace(1, true);  // the square: its vertices 3 and 6 go with it
  ASSERT_EQ(plain.vertices.size(), 6u);
  // Of 0 to 7, vertices 3 and 6 are gone and the rest move down in order, so old 5 is now 4 and
  // old 7 is 5. The red entry left with old vertex 6.
  EXPECT_EQ(plain.vertexColour(4), Color::White);
  EXPECT_EQ(plain.vertexNormal(5), (Vector4{0, 0, 1, 0}));
  EXPECT_EQ(plain.faceNormal(1), m.faceNormal(1));
  EXPECT_TRUE(isSound(plain));
}

TEST(Mesh, TextureCoordinatesLiveInColumnsMadeOnFirstUse) {
  Mesh m;
  build(m, Square, {{0, 1, 2, 3}});
  const size_t bare = m.storageBytes();
  m.setVertexUv(1, Vector2{});
  m.setCornerUv(m.corner(m.faces[0], 1), Vector2{});
  m.addVertex(Vector4{2, 0, 0, 0});
  EXPECT_EQ(m.storageBytes(), bare);
  m.clear();
  build(m, Square, {{0, 1, 2, 3}});
  // A negative zero differs from the default in its bits, and is kept.
  m.setVertexUv(1, Vector2{-0.0f, 0});
  EXPECT_GE(m.storageBytes(), bare + 4 * sizeof(Vector2));
  EXPECT_TRUE(std::signbit(m.vertexUv(1).x));
  EXPECT_FALSE(std::signbit(m.vertexUv(0).x));
  m.setCornerUv(m.corner(m.faces[0], 2), Vector2{0.5f, 0.25f});
  // A face without uvs of its own takes its vertices' uvs at its corners.
  m.addVertex(Vector4{2, 0, 0, 0}, Vector2{3, 4});
  ASSERT_NE(m.addTriangle(1, 4, 2), nullptr);
  // Corner 0 is vertex 1, so it inherits even the negative zero; corner 1 is vertex 4 with (3, 4),
  // and corner 2 is vertex 2, which was not given a uv.
  EXPECT_TRUE(std::signbit(m.cornerUv(m.corner(m.faces[1], 0)).x));
  EXPECT_EQ(m.cornerUv(m.corner(m.faces[1], 1)), (Vector2{3, 4}));
  EXPECT_EQ(m.cornerUv(m.corner(m.faces[1], 2)), (Vector2{}));
  EXPECT_EQ(m.cornerUv(m.corner(m.faces[0], 2)), (Vector2{0.5f, 0.25f}));
  ASSERT_TRUE(isSound(m));

  // Copies by arrays and face by face put every uv beside its element, and
  // removals keep them there.
  for (bool byFaces : {false, true}) {
    // Both ways of copying meet a target that has 3 vertices, 1 face and no uvs set, so vertex i
    // of m is expected at 3 + i and face f at 1 + f.
    Mesh plain;
    build(plain, Triangle, {{0, 1, 2}});
    ASSERT_TRUE(byFaces ? plain.appendByFaces(m) : plain.append(m));
    ASSERT_EQ(plain.vertices.size(), 8u);
    ASSERT_TRUE(isSound(plain));
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(plain.vertexUv(i), (Vector2{})) << byFaces;
    for (uint32_t i = 0; i < 5; ++i) {
      EXPECT_EQ(plain.vertexUv(3 + i), m.vertexUv(i)) << byFaces;
      EXPECT_EQ(std::signbit(plain.vertexUv(3 + i).x), std::signbit(m.vertexUv(i).x)) << byFaces;
    }
    for (uint32_t f = 0; f < 2; ++f)
      for (uint32_t i = 0; i < m.cornerCount(m.faces[f]); ++i)
        EXPECT_EQ(plain.cornerUv(plain.corner(plain.faces[1 + f], i)), m.cornerUv(m.corner(m.faces[f], i)))
            << byFaces << " face " << f << " corner " << i;
    plain.removeFace(1, true);  // the square: its vertices 3 and 6 go with it
    ASSERT_EQ(plain.vertices.size(), 6u);
    ASSERT_TRUE(isSound(plain));
    EXPECT_TRUE(std::signbit(plain.vertexUv(3).x));
    EXPECT_EQ(plain.vertexUv(5), (Vector2{3, 4}));
    EXPECT_EQ(plain.cornerUv(plain.corner(plain.faces[1], 1)), (Vector2{3, 4}));
    EXPECT_EQ(plain.cornerUv(plain.corner(plain.faces[0], 0)), (Vector2{}));
  }

  // A shared copy's uv writes stay its own.
  Mesh copy;
  copy.append(m);
  copy.setVertexUv(0, Vector2{7, 7});
  copy.setCornerUv(copy.corner(copy.faces[0], 2), Vector2{9, 9});
  EXPECT_EQ(m.vertexUv(0), (Vector2{}));
  EXPECT_EQ(m.cornerUv(m.corner(m.faces[0], 2)), (Vector2{0.5f, 0.25f}));
  EXPECT_EQ(copy.vertexUv(0), (Vector2{7, 7}));
  EXPECT_EQ(copy.cornerUv(copy.corner(copy.faces[0], 2)), (Vector2{9, 9}));
  EXPECT_TRUE(isSound(copy));
}

TEST(Mesh, FaceAreaSumsTheFan) {
  Mesh m;
  // A 2 by 3 rectangle of area 6 with a spike at x = -1 on its left side. The fan from corner 0
  // adds 3 + 3 for the rectangle and 3 * 1 / 2 = 1.5 for the last triangle, corners 0, 3, 4.
  build(m, {{0, 0, 0}, {2, 0, 0}, {2, 0, 3}, {0, 0, 3}, {-1, 0, 1.5f}}, {{0, 1, 2, 3, 4}});
  EXPECT_FLOAT_EQ(m.faceArea(m.faces[0]), 6.0f + 1.5f);
  EXPECT_EQ(m.cornerCount(m.faces[0]), 5u);
  EXPECT_EQ(m.origin(m.corner(m.faces[0], 4)), 4u);
}

TEST(Mesh, RandomPointsLieInsideTheTriangle) {
  Mesh m;
  build(m, {{0, 0, 0}, {4, 0, 0}, {0, 0, 2}}, {{0, 2, 1}});
  m.computeNormals();
  seedRandom(11);
  for (int i = 0; i < 500; ++i) {
    Vector4 p, n;
    m.randomPointOnFace(m.faces[0], p, n);
    EXPECT_GE(p.x, 0.0f);
    EXPECT_GE(p.z, 0.0f);
    // The slanted side runs from x = 4 to z = 2, so x / 4 + z / 2 is 1 on it and less inside; the
    // small margin allows for rounding.
    EXPECT_LE(p.x / 4.0f + p.z / 2.0f, 1.0f + 1e-6f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_NEAR(n.y, 1.0f, 1e-6f);
  }
}

TEST(Mesh, CopiesShareArraysUntilOneOfThemWrites) {
  auto square = [](Mesh& m) { build(m, Square, {{0, 1, 2, 3}}); };
  // Each holder's write stays its own, and the holders outlive each other in
  // either order.
  for (bool sourceWrites : {false, true}) {
    auto source = std::make_unique<Mesh>();
    square(*source);
    Mesh copy;
    copy.append(*source);
    // The checks read through const references because access through a non-const mesh counts as a
    // write and would split the arrays.
    const Mesh& reader = copy;
    EXPECT_TRUE(reader.vertices.isShared());
    EXPECT_EQ(reader.vertices[0], std::as_const(*source).vertices[0]);
    Mesh& writer = sourceWrites ? *source : copy;
    const Mesh& other = sourceWrites ? copy : *source;
    // The pointer handed out here is written after the array has returned it, so the array must
    // make its own copy on the non-const access itself.
    writer.positions[2]->y = 5.0f;
    writer.faces[0]->group = 4;
    EXPECT_FALSE(other.positions.isShared());
    EXPECT_TRUE(other.vertices.isShared());  // moving copies only the positions
    EXPECT_EQ(other.position(2).y, 0.0f);
    EXPECT_EQ(other.faces[0]->group, 0u);
    EXPECT_TRUE(other.halfEdges.isShared());  // untouched arrays stay shared
    EXPECT_EQ(std::as_const(writer).position(2).y, 5.0f);
    // Destroying the source must not free arrays the copy still uses; y at vertex 2 is 5 only if
    // the copy was the writer.
    source.reset();
    ASSERT_TRUE(isSound(copy));
    EXPECT_EQ(copy.faces.size(), 1u);
    EXPECT_EQ(copy.position(2).y, sourceWrites ? 0.0f : 5.0f);
  }
  // Growing or clearing a shared copy leaves the source as it was.
  Mesh source, copy;
  square(source);
  copy.append(source);
  copy.addVertex(Vector4{3, 3, 3, 0});
  copy.addTriangle(1, 2, 4);
  EXPECT_EQ(source.vertices.size(), 4u);
  EXPECT_EQ(source.faces.size(), 1u);
  ASSERT_TRUE(isSound(source));
  ASSERT_TRUE(isSound(copy));
  Mesh second;
  second.append(source);
  second.clear();
  EXPECT_EQ(source.vertices.size(), 4u);
  EXPECT_EQ(source.position(3), (Vector4{0, 0, 1, 0}));
}

TEST(Mesh, SharedCopyHasTheBoundsAndPartnersOfACopy) {
  // A copy's bounds are the box of the positions, whatever the source stored,
  // and a copy drops partners: sharing must give what copying gives.
  struct Case {
    const char* name;
    void (*change)(Mesh&);
  };
  const Case cases[] = {
      {"as built", [](Mesh&) {}},
      {"bounds set by hand", [](Mesh& m) { m.boundsMax = Vector4{9, 9, 9, 0}; }},
      {"moved without new bounds", [](Mesh& m) { m.positions[1]->x = -4.0f; }},
      {"moved with new bounds", [](Mesh& m) {
         m.positions[1]->x = -4.0f;
         m.updateBounds();
       }},
      {"centred", [](Mesh& m) { m.centreAtOrigin(); }},
      {"partner", [](Mesh& m) { m.vertices[1]->partner = 0; }},
      {"partner, new bounds", [](Mesh& m) {
         m.vertices[1]->partner = 0;
         m.updateBounds();
       }},
  };
  for (const Case& c : cases) {
    Mesh source;
    build(source, Square, {{0, 1, 2, 3}});
    c.change(source);
    Mesh shared, copied;
    // The reserve is what sets the two targets apart: copied has storage before the append and
    // shared does not, so the same source goes through both ways of appending.
    copied.reserve(1, 1);
    shared.append(source);
    copied.append(source);
    // For the vertex moved to x = -4 without new bounds, the source still stores x from 0 to 1,
    // but both results have to hold the box from -4 to 1.
    EXPECT_EQ(test::meshDigest(shared), test::meshDigest(copied)) << c.name;
    EXPECT_EQ(shared.boundsMin, copied.boundsMin) << c.name;
    EXPECT_EQ(shared.vertices[1]->partner, MeshNone) << c.name;
  }
}

TEST(Mesh, ClearKeepsTheStorageForTheNextBuild) {
  // A mesh rebuilt every frame neither frees its arrays nor grows them again.
  Mesh m;
  for (int round = 0; round < 3; ++round) {
    m.reserve(500, 300);
    for (int i = 0; i < 500; ++i) m.addVertex(Vector4{float(i), 0, 0, 0});
    for (uint32_t i = 0; i + 2 < 500; i += 2) m.addTriangle(i, i + 1, i + 2);
    const size_t bytes = m.storageBytes();
    // The address of the first vertex is kept to prove reuse: after clear and a smaller reserve,
    // the next vertex must be built in the same place.
    const MeshVertex* first = m.vertices[0];
    m.clear();
    EXPECT_TRUE(m.vertices.empty());
    EXPECT_TRUE(m.halfEdges.empty());
    EXPECT_EQ(m.storageBytes(), bytes);
    m.reserve(400, 200);
    EXPECT_EQ(m.addVertex(Vector4{}), first);
    m.clear();
  }
}

}  // namespace
}  // namespace valcor

