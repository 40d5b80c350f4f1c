#include "author/decompiler.h"
#include "author_test.h"
#include "ops/registry.h"

namespace valcor::test {
namespace {

std::string decompiled(const ProjectRecord& root) {
  startUp();
  std::vector<uint8_t> block;
  std::string text, error;
  EXPECT_TRUE(ProjectWriter().write(root, block, &error)) << error;
  EXPECT_TRUE(decompileBlock(block, text, error)) << error;
  return text;
}

// Inputs used once are nested, shared operators named after their type and
// written where the block first stores them, only stored values are printed
// (parameters left at their defaults are not), and paths are named by use.
TEST(Decompiler, NestsNamesAndPrintsOnlyStoredValues) {
  ProjectRecord root(103);
  // 2: a blur of 3, a noise shared with 4.
  root.input(ProjectRecord(8).input(ProjectRecord(2).set(8, ProjectValue::ofInt(5))));
  root.input(ProjectRecord(9).input(3).input(ProjectRecord(1)).set(0, ProjectValue::ofInt(4)));
  // 6: a sphere whose radius follows path 7; 8 follows the same path.
  root.input(ProjectRecord(35).animate(1, ProjectRecord(146).set(2, ProjectValue::ofFloat(2))));
  root.input(ProjectRecord(35).animate(1, 7, 0));
  root.set(1, ProjectValue::ofText("Shapes"));
  EXPECT_EQ(decompiled(root),
            "noiseBitmap = NoiseBitmap { seed: 5 }\n"
            "\n"
            "radiusPath = ScalarKey { value: 2 }\n"
            "\n"
            "project = SequencerOperator(\n"
            "  unchecked(BlurBitmap(@noiseBitmap)),\n"
            "  unchecked(CombineBitmap(@noiseBitmap, FlatBitmap) { mode: average }),\n"
            "  unchecked(SphereMesh { radius: path(@radiusPath) }),\n"
            "  unchecked(SphereMesh { radius: path(@radiusPath, rotation) })\n"
            ") { name: \"Shapes\" }\n");
}

// A key list that the shorthand compiles to is written back as the shorthand.
TEST(Decompiler, KeyListsAsTheShorthand) {
  CompileResult r = compileText(around("TransformMesh(none) { scale: keys spline { 0s: (1, 1, 1), 1.5s: (2, 2, 2) } }"));
  ASSERT_TRUE(r.ok);
  std::string text, error;
  ASSERT_TRUE(decompileBlock(r.block, text, error));
  EXPECT_NE(text.find("scale: keys spline { 0s: (1, 1, 1), 1.5s: (2, 2, 2) }"), std::string::npos) << text;
}

TEST(Decompiler, RefusesWhatTheLoaderRefuses) {
  startUp();
  std::string text, error;
  std::vector<uint8_t> block = ProjectWriter::container(StreamBytes{{{}, {2, 200, 0}}});
  EXPECT_FALSE(decompileBlock(block, text, error));
  // The root nests a FlatBitmap (record 2), which nests type 199.
  EXPECT_EQ(error, "record 3: unknown operator type 199");
}

// check warns about an entry that starts after the song has ended.
TEST(CheckWarnings, EntryOutsideTheTimeline) {
  startUp();
  CompileResult r = compileText(
      "song s { tempo: 120 pattern p {\n C-4 00 ..\n --- .. ..\n} track 0 { p } }\n"
      "project = SequencerOperator(BitmapEntry(FlatBitmap) { start: 30 duration: 10 }) { song: @s }\n");
  ASSERT_TRUE(r.ok) << r.diagnostics.format();
  EXPECT_EQ(firstOf(r, Severity::Warning),
            "test.valcor:5:29: warning: entry starts at 30 s, after the song ends at 0.25 s");
}

}  // namespace
}  // namespace valcor::test
