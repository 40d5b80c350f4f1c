/*
 * Builds meshes from text through the text operator and checks the caps, walls, bounds and islands
 * that result, then tests the stages beneath it directly: decoding bytes to code points and
 * turning glyphs into flattened outlines. The fixture's build() fills the operator's parameters,
 * runs it and hands back its mesh, which the free helpers examine. Those helpers tell front from
 * back by the partner index a vertex holds, not by its position, so they also work when the depth
 * is zero. Letter sizes are checked against font units scaled to mesh units.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "mesh/font_outline.h"
#include "mesh/text_mesh.h"
#include "support.h"

namespace valcor {
namespace {

// Liberation Serif (and the face it stands in for) has a 1825 + 443 unit
// line cell and a 512-unit space.
constexpr float CellUnits = 1825.0f + 443.0f;
// The line cell is 500 device units high and a device unit is 0.0025 mesh units, so a font unit is
// about 0.000551 and the 512-unit space about 0.2822 mesh units.
constexpr float UnitsToMesh = 500.0f / CellUnits * 0.0025f;

// Fields stand in the order of the operator's parameters 0 to 4. Tests name only the fields they
// change, and designated initializers must keep this declaration order.
struct TextCase {
  std::string font = "Times New Roman";
  std::string text;
  float scale = 1.0f;
  float depth = 0.25f;
  bool opaque = false;
};

class TextMeshTest : public ::testing::Test {
 protected:
  // Each call adds a fresh operator to the graph, so results of earlier calls are not overwritten.
  // The returned reference points into the operator's own mesh and is valid only while that
  // operator lives. The check is EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  const Mesh& build(const TextCase& c) {
    TextMesh& op = graph.add<TextMesh>();
    op.parameter(0)->setText(c.font.c_str());
    op.parameter(1)->setText(c.text.c_str());
    test::setFloats(op, 2, {c.scale});
    test::setFloats(op, 3, {c.depth});
    test::setByte(op, 4, c.opaque ? 1 : 0);
    EXPECT_TRUE(test::Graph::run(op)) << c.text;
    return op.mesh;
  }
  test::Graph graph;
};

// Only the front vertex of a pair names its partner; the back one holds MeshNone.
bool isFront(const Mesh& m, uint32_t v) { return m.vertices[v]->partner != MeshNone; }

// One back corner is enough to reject a face, which rules out the walls as well as the back cap,
// since wall triangles mix both kinds.
bool isFrontFace(const Mesh& m, const MeshFace* f) {
  for (const MeshHalfEdge* h : m.corners(f))
    if (!isFront(m, h->origin)) return false;
  return true;
}

// V - E + F of the front cap: 1 for a disc, 0 with one hole, -1 with two.
int frontEulerCharacteristic(const Mesh& m) {
  // Sets count a vertex or edge once however many faces share it. A square ring of 8 triangles has
  // 8 vertices and 16 edges: 8 - 16 + 8 = 0.
  std::set<uint32_t> vertices;
  std::set<uint32_t> edges;
  int faces = 0;
  for (const MeshFace* f : m.faces) {
    if (!isFrontFace(m, f)) continue;
    ++faces;
    // An explicit iterator is needed because the edge number comes from h.index(), which the
    // half-edge pointer alone does not give.
    for (auto h = m.corners(f).begin(); h != m.corners(f).end(); ++h) {
      vertices.insert((*h)->origin);
      edges.insert(Mesh::edgeOf(h.index()));
    }
  }
  return int(vertices.size()) - int(edges.size()) + faces;
}

// Groups of faces joined across shared edges.
std::vector<std::pair<float, float>> islandExtents(const Mesh& m) {
  // Holds the island number of each face, with -1 for a face not reached yet. Each unreached face
  // starts a new island, which is flooded completely before the search goes on.
  std::vector<int> island(m.faces.size(), -1);
  std::vector<std::pair<float, float>> extents;
  for (uint32_t start = 0; start < m.faces.size(); ++start) {
    if (island[start] >= 0) continue;
    const int id = int(extents.size());
    // The inverted range makes the first corner set both the left and the right end.
    extents.push_back({1e30f, -1e30f});
    std::vector<uint32_t> stack{start};
    island[start] = id;
    while (!stack.empty()) {
      const MeshFace* f = m.faces[stack.back()];
      stack.pop_back();
      for (auto h = m.corners(f).begin(); h != m.corners(f).end(); ++h) {
        const float x = m.position((*h)->origin).x;
        extents[id].first = std::min(extents[id].first, x);
        extents[id].second = std::max(extents[id].second, x);
        // The twin belongs to the face across the edge; MeshNone means there is none. A face is
        // numbered when it is pushed, not when it is popped, so it enters the stack only once.
        const uint32_t other = m.faceOf(Mesh::twin(h.index()));
        if (other != MeshNone && island[other] < 0) {
          island[other] = id;
          stack.push_back(other);
        }
      }
    }
  }
  return extents;
}

// Tests the point against each front triangle in x and y alone. All three side values must share a
// sign, and either sign will do, so the winding does not matter; zero counts too, which makes
// points on an edge covered.
bool frontCovers(const Mesh& m, float x, float y) {
  for (const MeshFace* f : m.faces) {
    if (!isFrontFace(m, f)) continue;
    const Vector4& a = m.position(m.origin(f->halfEdge));
    const Vector4& b = m.position(m.origin(m.next(f->halfEdge)));
    const Vector4& c = m.position(m.origin(m.prev(f->halfEdge)));
    // Twice the signed area of the triangle p, q, point: its sign tells on which side of the line
    // from p to q the point lies.
    auto side = [](const Vector4& p, const Vector4& q, float px, float py) {
      return (q.x - p.x) * (py - p.y) - (q.y - p.y) * (px - p.x);
    };
    const float s0 = side(a, b, x, y), s1 = side(b, c, x, y), s2 = side(c, a, x, y);
    if ((s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0)) return true;
  }
  return false;
}

TEST_F(TextMeshTest, FrontCapHasOneHolePerCounter) {
  // Each separate disc adds 1 and each hole takes 1 away, so "B" gives 1 - 2 = -1.
  const std::vector<std::pair<std::string, int>> cases = {{"I", 1}, {"o", 0}, {"B", -1}, {"oo", 0}};
  for (const auto& [text, euler] : cases) {
    const Mesh& m = build({.text = text});
    // An empty mesh also has characteristic 0 and would pass for "o", so it has to be ruled out
    // first.
    ASSERT_FALSE(m.faces.empty()) << text;
    // Two single-hole letters: two annuli, each with characteristic 0.
    EXPECT_EQ(frontEulerCharacteristic(m), euler) << text;
  }
  const Mesh& o = build({.text = "o"});
  // The counter of the "o" is open, its ring is filled.
  EXPECT_FALSE(frontCovers(o, 0.0f, 0.0f));
  // The mesh is centred, so y = 0 runs through the middle of the letter and a small step in from
  // the left edge lands in the stroke.
  EXPECT_TRUE(frontCovers(o, o.boundsMin.x + 0.02f, 0.0f));
}

TEST_F(TextMeshTest, EveryFrontVertexHasItsBackPartner) {
  for (float depth : {0.25f, 0.0f, 3.0f}) {
    const Mesh& m = build({.text = "Halvorsand", .depth = depth});
    ASSERT_FALSE(m.vertices.empty());
    ASSERT_EQ(m.vertices.size() % 2, 0u);
    // Vertices come in pairs, front at the even index and back right after it, hence the step of
    // two.
    for (uint32_t i = 0; i < m.vertices.size(); i += 2) {
      ASSERT_EQ(m.vertices[i]->partner, i + 1) << i;
      EXPECT_EQ(m.vertices[i + 1]->partner, MeshNone);
      const Vector4 front = m.position(i), back = m.position(i + 1);
      EXPECT_EQ(front.x, back.x);
      EXPECT_EQ(front.y, back.y);
      // The front lies on the negative side: depth 3 puts it at z = -1.5 and the back at 1.5. At
      // depth 0 the two coincide but remain separate vertices.
      EXPECT_FLOAT_EQ(front.z, -depth / 2);
      EXPECT_FLOAT_EQ(back.z, depth / 2);
    }
  }
}

TEST_F(TextMeshTest, TheMeshIsCentredTrianglesOnlyAndSound) {
  const Mesh& m = build({.text = "Halvorsand", .scale = 2.0f});
  EXPECT_EQ(m.allTriangles, 1);
  for (const MeshFace* f : m.faces) ASSERT_EQ(m.cornerCount(f), 3u);
  // The extent is gathered from the positions themselves, so the stored boundsCentre is checked
  // separately. lo + hi is twice the centre and must vanish on every axis.
  Vector3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
  for (const Vector4* v : m.positions) {
    lo = Vector3{std::min(lo.x, v->x), std::min(lo.y, v->y), std::min(lo.z, v->z)};
    hi = Vector3{std::max(hi.x, v->x), std::max(hi.y, v->y), std::max(hi.z, v->z)};
  }
  EXPECT_NEAR(lo.x + hi.x, 0.0f, 1e-5f);
  EXPECT_NEAR(lo.y + hi.y, 0.0f, 1e-5f);
  EXPECT_NEAR(lo.z + hi.z, 0.0f, 1e-6f);
  EXPECT_TRUE(test::near(xyz(m.boundsCentre), Vector3{}, 1e-5f));
  // Cap faces face away from each other along z (zero-area ones aside).
  for (const MeshFace* f : m.faces) {
    const Vector4 normal = m.faceNormal(m.faceIndex(f));
    if (isFrontFace(m, f) && length(xyz(normal)) > 0.5f) {
      // The front cap lies at negative z, so its outward normal points to -z.
      ASSERT_LT(normal.z, -0.99f);
    }
  }
}

TEST_F(TextMeshTest, DepthZeroGivesWallsOfZeroHeight) {
  const Mesh& m = build({.text = "o", .depth = 0.0f});
  uint32_t caps = 0, walls = 0;
  for (const MeshFace* f : m.faces) {
    bool front = false, back = false;
    for (const MeshHalfEdge* h : m.corners(f)) {
      (isFront(m, h->origin) ? front : back) = true;
      EXPECT_EQ(m.position(h->origin).z, 0.0f);
    }
    // A wall triangle joins both outlines and so has front and back corners. With all z equal to
    // 0, only the partner indices can still tell walls from caps.
    if (front && back) {
      ++walls;
      EXPECT_NEAR(m.faceArea(f), 0.0f, 1e-9f);
    } else {
      ++caps;
    }
  }
  EXPECT_GT(caps, 0u);
  // Two triangles per outline segment of both figures.
  EXPECT_GT(walls, 2u * 20u);
}

TEST_F(TextMeshTest, NegativeSizesCountAsZero) {
  // Looping over a member of the call's result is valid because build() returns a reference into
  // the operator, not into the temporary TextCase.
  for (const Vector4* v : build({.text = "o", .depth = -1.0f}).positions) ASSERT_EQ(v->z, 0.0f);
  // Scale 0 collapses every outline to a point: nothing with an area is left.
  EXPECT_TRUE(build({.text = "o", .scale = -2.0f}).faces.empty());
  EXPECT_TRUE(build({.text = "o", .scale = 0.0f}).faces.empty());
}

TEST_F(TextMeshTest, WordsBecomeSeparateIslandsAsFarApartAsTheSpace) {
  const auto joined = islandExtents(build({.text = "II"}));
  const auto spaced = islandExtents(build({.text = "I I"}));
  ASSERT_EQ(joined.size(), 2u);
  ASSERT_EQ(spaced.size(), 2u);
  // Larger left end minus smaller right end gives the gap whichever island was found first:
  // extents 0 to 1 and 3 to 4 give 3 - 1 = 2.
  const float gapJoined = std::max(joined[0].first, joined[1].first) - std::min(joined[0].second, joined[1].second);
  const float gapSpaced = std::max(spaced[0].first, spaced[1].first) - std::min(spaced[0].second, spaced[1].second);
  // The joined letters already have a gap of their own. Subtracting it leaves just the advance of
  // the space, about 0.2822.
  EXPECT_NEAR(gapSpaced - gapJoined, 512.0f * UnitsToMesh, 1e-4f);
}

TEST_F(TextMeshTest, OpaqueBackgroundAddsTheTextCellAsAFigure) {
  const Mesh& m = build({.text = "o", .opaque = true});
  // The cell spans 500 device units: 1.25 units at scale 1.
  EXPECT_NEAR(m.boundsMax.y - m.boundsMin.y, 1.25f, 1e-5f);
  // The cell is as wide as the advance of the "o", 1024 font units or about 0.5644 mesh units.
  EXPECT_NEAR(m.boundsMax.x - m.boundsMin.x, 1024.0f * UnitsToMesh, 1e-4f);
  // The plate with the ring cut out (a hole) plus the counter as a disc.
  EXPECT_EQ(frontEulerCharacteristic(m), 1);
  // Without the background the same point is open, as FrontCapHasOneHolePerCounter checks.
  EXPECT_TRUE(frontCovers(m, 0.0f, 0.0f));
}

TEST_F(TextMeshTest, NothingToDrawGivesAnEmptyMesh) {
  // An unknown face, no text at all, and a glyph without an outline must all run successfully and
  // leave the mesh empty; build() checks the success.
  for (const TextCase& c : {TextCase{.font = "No Such Face Anywhere", .text = "Halvorsand"}, TextCase{.text = ""},
                            TextCase{.text = " "}}) {
    const Mesh& m = build(c);
    EXPECT_TRUE(m.vertices.empty()) << c.font << "/" << c.text;
    EXPECT_TRUE(m.faces.empty());
  }
  // The default serif face of an empty name draws.
  EXPECT_FALSE(build({.font = "", .text = "o"}).faces.empty());
}

TEST(TextDecoding, Utf8WithLatin1Fallback) {
  struct Case {
    std::string bytes;
    std::vector<uint32_t> codePoints;
  };
  // Bytes that are not valid UTF-8 come out as one code point each. E2 82 AC gives 0x2000 + 0x80 +
  // 0x2C = 0x20AC, while C0 AF would give 0x2F in more bytes than needed and ED A0 80 would give
  // the surrogate 0xD800, so both are split into bytes.
  const std::vector<Case> cases = {
      {"Ab", {'A', 'b'}},
      {"\xC3\xA9t\xC3\xA9", {0xE9, 't', 0xE9}},
      {"\xE9t\xE9", {0xE9, 't', 0xE9}},                   // Latin-1
      {"\xE2\x82\xAC", {0x20AC}},                         // three bytes
      {"\xF0\x9F\x98\x80", {0x1F600}},                    // four bytes
      {"\xC0\xAF", {0xC0, 0xAF}},                         // overlong
      {"\xED\xA0\x80", {0xED, 0xA0, 0x80}},               // surrogate
      {"\xE2\x82", {0xE2, 0x82}},                         // cut off
      {"\xC3", {0xC3}},
  };
  for (const Case& c : cases) {
    Array<uint32_t> out;
    decodeText(c.bytes.data(), uint32_t(c.bytes.size()), out);
    EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.end()), c.codePoints) << c.bytes;
  }
}

TEST(FontOutline, MissingGlyphsAreSkippedAndBothEncodingsMatch) {
  FontOutliner fonts;
  ASSERT_TRUE(fonts.selectFace("Times New Roman"));
  // Flattens the points to plain floats so that two outlines can be compared exactly with ==.
  auto outline = [&](const std::string& text) {
    TextPath path;
    EXPECT_TRUE(fonts.outlineText(text.data(), uint32_t(text.size()), 500.0f, false, path));
    std::vector<float> flat;
    for (const Vector2& p : path.points) flat.insert(flat.end(), {p.x, p.y});
    return flat;
  };
  // The literal is split because a hex escape takes in every hex digit that follows, and "b" is
  // one. Equal outlines also show that the missing glyph adds no advance.
  EXPECT_EQ(outline("a\xE4\xB8\xAD" "b"), outline("ab"));  // U+4E2D is not in the face
  EXPECT_EQ(outline("\xC3\xA9"), outline("\xE9"));
  // Two empty outlines would also have compared equal above.
  EXPECT_FALSE(outline("\xE9").empty());
}

// Figures start with a move; curves are flattened finely enough that the
// outline of an "o" turns by only a few degrees per point.
TEST(FontOutline, FiguresAreClosedAndCurvesSmooth) {
  FontOutliner fonts;
  ASSERT_TRUE(fonts.selectFace("Times New Roman"));
  TextPath path;
  ASSERT_TRUE(fonts.outlineText("o", 1, 500.0f, false, path));
  std::vector<uint32_t> starts;
  for (uint32_t i = 0; i < path.points.size(); ++i)
    if (path.types[i] == PathMoveTo) starts.push_back(i);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0], 0u);
  // The total count serves as an end marker, so figure f covers starts[f] up to starts[f + 1].
  starts.push_back(path.points.size());
  for (uint32_t f = 0; f < 2; ++f) {
    const uint32_t first = starts[f], end = starts[f + 1], n = end - first;
    EXPECT_GT(n, 24u);
    EXPECT_TRUE(path.types[end - 1] & PathCloseFigure);
    for (uint32_t k = 0; k < n; ++k) {
      // The indices wrap around, so the turns across the closing segment are checked too: the last
      // k uses points n - 1, 0 and 1.
      const Vector2 a = path.points[first + k], b = path.points[first + (k + 1) % n],
                    c = path.points[first + (k + 2) % n];
      const float t0 = std::atan2(b.y - a.y, b.x - a.x), t1 = std::atan2(c.y - b.y, c.x - b.x);
      float turn = std::fabs(t1 - t0);
      // Directions jump at pi. Going from 3.1 to -3.1 differs by 6.2 but is really a turn of about
      // 0.083.
      if (turn > 3.14159265f) turn = 2 * 3.14159265f - turn;
      EXPECT_LT(turn, 0.2f) << f << ":" << k;
    }
  }
  // Device units: the top of the cell is y = 0, y grows downwards and the
  // glyph sits above the baseline at y = 1825 * 500 / 2268.
  float lowest = -1e30f;
  // With y growing downwards the lowest point has the largest y. The baseline is at about 402.3,
  // and the round "o" dips below it by less than 10 units.
  for (const Vector2& p : path.points) lowest = std::max(lowest, p.y);
  EXPECT_GT(lowest, 1825.0f * 500.0f / CellUnits);
  EXPECT_LT(lowest, 1825.0f * 500.0f / CellUnits + 10.0f);
}

}  // namespace
}  // namespace valcor
