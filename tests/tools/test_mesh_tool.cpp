/*
 * Checks the OBJ export twice: once in-process, by writing a hand-built mesh to a string stream,
 * and once through `valcor mesh` run on a project file. Both paths end in the same small OBJ
 * parser, so the assertions compare positions, corners and material names rather than raw text.
 * The fixture writes the project, runs the tool on it and keeps its stderr for the failure
 * messages. Operators are addressed by the ids they get when the project is loaded, so changing
 * the shape of the sample project changes the --op values too.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mesh/material.h"
#include "mesh/mesh.h"
#include "ops/writer.h"
#include "shell/startup.h"
#include "tools/mesh_tool.h"
#include "tool_run.h"

namespace valcor {
namespace {

// What an OBJ file holds, read back line by line.
struct Obj {
  std::vector<Vector3> positions, normals;
  std::vector<Vector2> uvs;
  // Indices as they stand in the file, counted from 1; subtract 1 before using them on the vectors
  // above.
  struct Corner {
    int v, vt, vn;
  };
  std::vector<std::vector<Corner>> faces;
  std::vector<std::string> faceMaterials;
};

// A usemtl line holds for the faces after it until the next one, so the current name is carried
// from line to line and stored with each face. Blank lines and unknown tags are passed over.
Obj parseObj(std::istream& in) {
  Obj obj;
  std::string line, material;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string tag;
    s >> tag;
    if (tag == "v" || tag == "vn") {
      Vector3 p;
      s >> p.x >> p.y >> p.z;
      (tag == "v" ? obj.positions : obj.normals).push_back(p);
    } else if (tag == "vt") {
      Vector2 t;
      s >> t.x >> t.y;
      obj.uvs.push_back(t);
    } else if (tag == "usemtl") {
      s >> material;
    } else if (tag == "f") {
      std::vector<Obj::Corner> face;
      std::string corner;
      while (s >> corner) {
        // Zeroed first because sscanf stops at the first part that does not match: "3//1" would
        // give v = 3 and leave vt and vn at 0, which no valid index can be.
        Obj::Corner c{};
        std::sscanf(corner.c_str(), "%d/%d/%d", &c.v, &c.vt, &c.vn);
        face.push_back(c);
      }
      obj.faces.push_back(face);
      obj.faceMaterials.push_back(material);
    }
  }
  return obj;
}

// A quad and two triangles over five shared points. Materials are assigned so that the order of
// writing differs from the order of adding, and the normal's length of 0.25 shows that normals are
// written unscaled.
TEST(MeshObj, PolygonsCornersAndMaterialGroups) {
  Mesh m;
  const Vector3 points[5] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0.5f, 1, 0.5f}};
  for (const Vector3& p : points) m.addVertex(point4(p), Vector2{}, Vector4{0, 0.25f, 0, 0});
  const uint32_t quad[4] = {0, 1, 2, 3};
  const Vector2 quadUvs[4] = {{0, 0}, {1, 0}, {1, 1}, {0.1f, 1}};
  m.addFaceByIndex(quad, quadUvs, 4);
  m.addTriangle(1, 0, 4);
  m.addTriangle(2, 1, 4);
  Material a, b;
  m.faces[0]->material = &b;
  m.faces[1]->material = nullptr;
  m.faces[2]->material = &b;
  std::stringstream text;
  writeMeshObj(m, text);
  Obj obj = parseObj(text);
  ASSERT_EQ(obj.positions.size(), 5u);
  EXPECT_EQ(obj.positions[4], (Vector3{0.5f, 1, 0.5f}));
  EXPECT_EQ(obj.normals[2], (Vector3{0, 0.25f, 0}));
  ASSERT_EQ(obj.faces.size(), 3u);
  // One texture coordinate per corner, not per point: 4 + 3 + 3 = 10.
  ASSERT_EQ(obj.uvs.size(), 10u);
  // Grouped by material in order of first use: the quad and the second triangle, then none.
  EXPECT_EQ(obj.faceMaterials, (std::vector<std::string>{"material1", "material1", "none"}));
  ASSERT_EQ(obj.faces[0].size(), 4u);
  for (int i = 0; i < 4; ++i) {
    // The corners keep their order, and point and normal share an index: corner 0 reads 1 for
    // both.
    EXPECT_EQ(obj.faces[0][i].v, i + 1);
    EXPECT_EQ(obj.faces[0][i].vn, i + 1);
    EXPECT_EQ(obj.uvs[size_t(obj.faces[0][i].vt - 1)], quadUvs[i]);
  }
  EXPECT_EQ(obj.faces[1][0].v, 3);  // triangle (2, 1, 4)
  // Triangle (1, 0, 4) was added second but comes last, as it has no material; its third corner,
  // index 4, reads 5.
  EXPECT_EQ(obj.faces[2][2].v, 5);
}

class MeshTool : public ::testing::Test {
 protected:
  void SetUp() override {
    startUp();
    base = ::testing::TempDir() + "mesh_tool_" + std::to_string(::getpid());
  }
  void TearDown() override {
    for (const char* suffix : {".vcb", ".obj", ".err"}) std::remove((base + suffix).c_str());
  }
  void writeProject(const ProjectRecord& root) { test::writeProjectFile(base + ".vcb", root); }
  // Returns the exit code and keeps stderr in err. An assertion may stream err after calling this,
  // since gtest builds the message once the comparison has been made.
  int run(const std::string& arguments) {
    test::ToolRun r = test::runValcor("mesh " + base + ".vcb -o " + base + ".obj " + arguments);
    err = r.err;
    return r.exitCode;
  }
  Obj readObj() {
    // If the tool wrote nothing, the stream fails to open and the result is an empty Obj, which
    // the size assertions catch.
    std::ifstream in(base + ".obj");
    return parseObj(in);
  }
  std::string base;
  std::string err;
};

// Root 1; a transform (2) of a 2 x 1 grid (3) whose translation follows a
// four-key track (4): x = 0 at time 0, 1 at time 1.
ProjectRecord sampleProject() {
  ProjectRecord grid(30);
  grid.set(0, ProjectValue::ofInts({2, 1, 0, 0}));
  ProjectRecord transform(37);
  transform.input(std::move(grid)).animate(0, ProjectRecord(142));
  ProjectRecord root(103);
  root.input(std::move(transform));
  return root;
}

TEST_F(MeshTool, WritesThePolygonsOfTheOperator) {
  writeProject(sampleProject());
  // Operator 3 is the grid itself, below the transform, so no translation shows. Its 2 x 1 cells
  // have 3 x 2 = 6 points and two quads, hence 8 corner coordinates.
  ASSERT_EQ(run("--op 3"), 0) << err;
  Obj obj = readObj();
  EXPECT_EQ(obj.positions.size(), 6u);
  EXPECT_EQ(obj.normals.size(), 6u);
  ASSERT_EQ(obj.faces.size(), 2u);
  EXPECT_EQ(obj.faces[0].size(), 4u);
  EXPECT_EQ(obj.uvs.size(), 8u);
  EXPECT_EQ(obj.positions[0], (Vector3{-0.5f, 0, 0.5f}));
  EXPECT_EQ(obj.faceMaterials[0], "none");
}

TEST_F(MeshTool, EvaluatesUpToTheTime) {
  writeProject(sampleProject());
  const struct {
    const char* time;
    // The grid's first point starts at x = -0.5. Without --time the track adds 0; at time 1 it
    // adds 1, giving 0.5; time 3 lies past the last key, where the value holds.
    float x;
  } cases[] = {{"", -0.5f}, {"--time 1", 0.5f}, {"--time 3", 0.5f}};
  for (const auto& c : cases) {
    ASSERT_EQ(run(std::string("--op 2 ") + c.time), 0) << err;
    Obj obj = readObj();
    ASSERT_EQ(obj.positions.size(), 6u) << c.time;
    EXPECT_FLOAT_EQ(obj.positions[0].x, c.x) << c.time;
  }
}

TEST_F(MeshTool, ClearErrors) {
  writeProject(sampleProject());
  const struct {
    const char* arguments;
    const char* message;
  } cases[] = {{"--op 99", "operator 99 does not exist"},
               {"--op 1", "operator 1 is a Sequencer operator, not a Mesh operator"},
               {"--op 4", "operator 4 is a Path operator, not a Mesh operator"}};
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.arguments), 1) << c.arguments;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
  // Called directly because run() supplies its own -o path.
  test::ToolRun unwritable = test::runValcor("mesh " + base + ".vcb --op 2 -o /nonexistent-dir/x.obj");
  EXPECT_EQ(unwritable.exitCode, 1);
  EXPECT_NE(unwritable.err.find("cannot write"), std::string::npos) << unwritable.err;
}

}  // namespace
}  // namespace valcor
