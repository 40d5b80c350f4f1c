/*
 * Compiles small source snippets and checks which values the compiler stores in the graph for
 * their parameters. The first three tests are tables of a snippet and its expected value, plus a
 * parameter index where it varies. For each row stored() wraps the snippet with around(), compiles
 * it and reads one parameter of operator 2. The link check compiles directly because it must
 * follow an id through the graph, and the last test needs only the success flag.
 */
#include <cmath>

#include "author_test.h"
#include "ops/streams.h"

namespace valcor::test {
namespace {

// The stored value of parameter `index` of the operator the root keeps.
ProjectValue stored(const std::string& op, uint32_t index) {
  // EXPECT_TRUE records a failed compile but lets the function go on, so the lookup below needs
  // its own guard.
  CompileResult r = compileText(around(op));
  EXPECT_TRUE(r.ok) << op << "\n" << r.diagnostics.format();
  // The tests are made in order: at(2) is reached only after a successful compile with two or more
  // operators, and values.at(index) only when that key exists. Otherwise a default value is
  // returned and the caller goes on to its next row.
  if (!r.ok || r.graph.operators.size() < 2 || r.graph.at(2).values.count(index) == 0) return ProjectValue{};
  return r.graph.at(2).values.at(index);
}

// Each row lists all four components, with zeros after the ones the parameter uses. One turn is
// 360 degrees or 2 pi radians, so 45deg is stored as 0.125 turns, 1rad as 0.5 / pi turns, and a
// field of view of 0.125turn as 45 degrees.
TEST(SourceValues, NumbersVectorsAndUnits) {
  const struct {
    const char* op;
    uint32_t index;
    std::array<float, 4> floats;
  } cases[] = {
      {"SphereMesh { radius: 2 }", 1, {2, 0, 0, 0}},
      {"SphereMesh { radius: -0.25 }", 1, {-0.25f, 0, 0, 0}},
      {"SphereMesh { radius: 1e-2 }", 1, {0.01f, 0, 0, 0}},
      {"TransformMesh(none) { translation: (1, -2, 3.5) }", 0, {1, -2, 3.5f, 0}},
      // Angles become what the parameter stores: radians for key rotations,
      // turns for the rotations of meshes, models and bitmaps.
      {"TransformKey { rotation: (90deg, 0.25turn, 1rad) }", 3, {float(M_PI / 2), float(M_PI / 2), 1, 0}},
      {"TransformMesh(none) { rotation: (90deg, 0.25turn, 1rad) }", 1, {0.25f, 0.25f, float(0.5 / M_PI), 0}},
      {"CloneMesh(none) { rotation: (0, 180deg, 0) }", 1, {0, 0.5f, 0, 0}},
      {"RadialCloneMesh(none) { rotation: (0, 0, 45deg) }", 2, {0, 0, 0.125f, 0}},
      {"SelectMesh(none) { rotation: (0, 90deg, 0) }", 5, {0, 0.25f, 0, 0}},
      {"TransformBitmap(none) { rotation: 90deg }", 0, {0.25f, 0, 0, 0}},
      {"TransformModel(none) { rotation: (0, 90deg, 0) }", 1, {0, 0.25f, 0, 0}},
      {"SceneEffect { fieldOfView: 0.125turn }", 0, {45, 0, 0, 0}},
      // Times become seconds.
      {"ScalarKey { time: 1500ms }", 0, {1.5f, 0, 0, 0}},
      {"ScalarKey { time: 2s }", 0, {2, 0, 0, 0}},
      {"AdjustBitmap(none) { brightness: 50% }", 0, {0.5f, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    ProjectValue v = stored(c.op, c.index);
    // EXPECT_FLOAT_EQ allows a few units in the last place, which unit conversions such as 1rad to
    // turns can need; comparing whole arrays would demand exact bits.
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(v.floats[size_t(k)], c.floats[size_t(k)]) << c.op << " component " << k;
  }
}

// The same number must result from each spelling: top is bit 1 and bottom bit 2, so "top | bottom"
// and "1 | 2" both store 3, and "average" stores the same 4 as the number. A float literal without
// a fraction, 4.0, is accepted for an integer.
TEST(SourceValues, IntegersBooleansFlagsAndNames) {
  const struct {
    const char* op;
    uint32_t index;
    std::array<int32_t, 4> ints;
  } cases[] = {
      {"NoiseBitmap { octaves: 5 }", 2, {5, 0, 0, 0}},
      {"NoiseBitmap { seed: 0x2a }", 8, {42, 0, 0, 0}},
      {"NoiseBitmap { octaves: 4.0 }", 2, {4, 0, 0, 0}},
      {"SphereMesh { segments: (16, 8) }", 0, {16, 8, 0, 0}},
      {"FluidMesh { gridSize: (4, 5, 6) }", 2, {4, 5, 6, 0}},
      {"CylinderMesh { closeSweep: false }", 7, {0, 0, 0, 0}},
      {"TextMesh { opaqueBackground: true }", 4, {1, 0, 0, 0}},
      // Flag bits by name or number, combined with '|'.
      {"CylinderMesh { caps: top | bottom }", 6, {3, 0, 0, 0}},
      {"CylinderMesh { caps: bottom }", 6, {2, 0, 0, 0}},
      {"CylinderMesh { caps: 1 | 2 }", 6, {3, 0, 0, 0}},
      {"CylinderMesh { caps: none }", 6, {0, 0, 0, 0}},
      // Enumerations by name or number.
      {"CombineBitmap(none) { mode: average }", 0, {4, 0, 0, 0}},
      {"CombineBitmap(none) { mode: 4 }", 0, {4, 0, 0, 0}},
      {"SelectMesh(none) { element: faces operation: toggle }", 1, {3, 0, 0, 0}},
      {"ScalarKey { interpolation: spline }", 1, {1, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    ProjectValue v = stored(c.op, c.index);
    EXPECT_EQ(v.ints, c.ints) << c.op;
  }
}

TEST(SourceValues, ColoursInEveryForm) {
  const struct {
    const char* op;
    std::array<uint8_t, 4> channels;
  } cases[] = {
      {"FlatBitmap { fillColor: #ff8000 }", {255, 128, 0, 255}},
      {"FlatBitmap { fillColor: #ff800040 }", {255, 128, 0, 64}},
      {"FlatBitmap { fillColor: (1, 0.5, 0, 0.25) }", {255, 128, 0, 64}},
      {"FlatBitmap { fillColor: (0, 0, 1) }", {0, 0, 255, 255}},
  };
  for (const auto& c : cases) {
    ProjectValue v = stored(c.op, 2);
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(encodeColorChannel(v.floats[size_t(k)]), c.channels[size_t(k)]) << c.op << " " << k;
  }
}

TEST(SourceValues, StringsBytesAndLinks) {
  // C++ removes one level of escapes first, so the compiler under test sees \"hi\", \n and \x41
  // and has to turn them into quotes, a line break and the letter A.
  EXPECT_EQ(stored("TextMesh { text: \"Say \\\"hi\\\"\\n\\x41\" }", 1).text, "Say \"hi\"\nA");
  EXPECT_EQ(stored("ExpressionKey { program: bytes \"14 c0 00\" }", 1).bytes, (std::vector<uint8_t>{0x14, 0xC0, 0x00}));

  // An operator written in place of a link becomes an operator of its own in the graph, and
  // parameter 2 holds its id, marked as nested.
  CompileResult r = compileText(around("FluidBitmap { fluid: FluidMesh }"));
  // ASSERT stops the test here and at the count below, since the at() calls that follow need a
  // finished graph and an existing link.
  ASSERT_TRUE(r.ok) << r.diagnostics.format();
  ASSERT_EQ(r.graph.at(2).links.count(2), 1u);
  EXPECT_TRUE(r.graph.at(2).links.at(2).nested);
  EXPECT_EQ(r.graph.at(r.graph.at(2).links.at(2).id).typeId, 58);
}

// Each snippet breaks one rule of a value's kind, and only the refusal is checked, not the wording
// of the diagnostics.
TEST(SourceValues, KindErrors) {
  const char* bad[] = {
      "SphereMesh { radius: \"big\" }",          // a string in a float
      "SphereMesh { radius: (1, 2) }",           // a vector in a float
      "FlatBitmap { fillColor: (2, 0, 0, 1) }",  // a channel past 1
      "LineBitmap { lineColor: #12345 }",        // five digits
      "CylinderMesh { caps: side }",             // no such flag
      "CombineBitmap(none) { mode: top | bottom }",    // not flags
      "TextMesh { text: 3 }",                    // a number in a text
      "ExpressionKey { program: bytes \"1\" }",  // half a byte
  };
  for (const char* op : bad) EXPECT_FALSE(compileText(around(op)).ok) << op;
}

}  // namespace
}  // namespace valcor::test
