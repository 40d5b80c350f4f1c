#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "author/compiler.h"
#include "shell/startup.h"
#include "tool_run.h"
#include "tools/project_file.h"

namespace valcor::test {
namespace {

const char* const Source =
    "// a texture and a mesh the root keeps\n"
    "wood = NoiseBitmap { widthExponent: 5 heightExponent: 5 seed: 3 }\n"
    "project = SequencerOperator(\n"
    "  unchecked(soft = BlurBitmap(@wood) { radius: (0.02, 0.02) }),\n"
    "  unchecked(ball = SphereMesh { radius: keys { 0s: 1, 2s: 3 } })\n"
    ") { name: \"Tools\" }\n";

void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

TEST(SourceTools, CompileDecompileCompileGivesTheSameBlock) {
  std::string source = tempPath("tools.valcor"), block = tempPath("tools.bin"), again = tempPath("again.valcor"),
              block2 = tempPath("tools2.bin");
  writeText(source, Source);
  ToolRun compiled = runValcor("compile " + source + " -o " + block);
  ASSERT_EQ(compiled.exitCode, 0) << compiled.err;
  ToolRun decompiled = runValcor("decompile " + block + " -o " + again);
  ASSERT_EQ(decompiled.exitCode, 0) << decompiled.err;
  ASSERT_EQ(runValcor("compile " + again + " -o " + block2).exitCode, 0);
  EXPECT_EQ(readText(block), readText(block2));
  // Without -o the source goes to standard output.
  EXPECT_EQ(runValcor("decompile " + block).out, readText(again));
  for (const std::string& f : {source, block, again, block2}) std::remove(f.c_str());
}

TEST(SourceTools, CheckReportsEveryProblemAndFailsOnErrors) {
  std::string source = tempPath("check.valcor");
  writeText(source, "project = SequencerOperator(unchecked(SphereMesh { radus: 1 }))\nspare = GridMesh\n");
  ToolRun r = runValcor("check " + source);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find(source + ":1:52: error: unknown parameter 'radus' of SphereMesh; did you mean 'radius'?"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(source + ": 1 error, 1 warning"), std::string::npos) << r.out;

  writeText(source, Source + std::string("spare = GridMesh\n"));
  r = runValcor("check " + source);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("warning: operator 'spare' is not used by the project"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("0 errors, 1 warning; 7 operators"), std::string::npos) << r.out;
  std::remove(source.c_str());
}

TEST(SourceTools, ToolsTakeSourcesAndOperatorNames) {
  std::string source = tempPath("preview.valcor"), png = tempPath("soft.png"), obj = tempPath("ball.obj");
  writeText(source, Source);
  ToolRun dump = runValcor("dump " + source);
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  EXPECT_NE(dump.out.find("2 BlurBitmap(8) Bitmap inputs=[3]"), std::string::npos) << dump.out;
  ToolRun bitmap = runValcor("bitmap " + source + " --op soft -o " + png);
  EXPECT_EQ(bitmap.exitCode, 0) << bitmap.err;
  ToolRun mesh = runValcor("mesh " + source + " --op ball --time 1 -o " + obj);
  EXPECT_EQ(mesh.exitCode, 0) << mesh.err;
  ToolRun byId = runValcor("bitmap " + source + " --op 2 -o " + png);
  EXPECT_EQ(byId.exitCode, 0) << byId.err;
  ToolRun wrong = runValcor("bitmap " + source + " --op sfot -o " + png);
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_EQ(wrong.err, "valcor: " + source + " has no operator named 'sfot'; did you mean 'soft'?\n");
  // A source with errors: the compiler's messages, and failure.
  writeText(source, "project = SequencerOperator {");
  ToolRun broken = runValcor("dump " + source);
  EXPECT_EQ(broken.exitCode, 1);
  EXPECT_EQ(broken.err.rfind(source + ":1:30: error: expected a parameter name", 0), 0u) << broken.err;
  for (const std::string& f : {source, png, obj}) std::remove(f.c_str());
}

}  // namespace
}  // namespace valcor::test

namespace valcor::test {
namespace {

// What the player and the other tools read: a block as it is, a source compiled.
TEST(ReadProjectBlock, TakesBlocksAndSources) {
  startUp();
  std::string source = tempPath("read.valcor"), block = tempPath("read.bin");
  writeText(source, Source);
  CompileResult compiled = compileSourceFile(source);
  ASSERT_TRUE(compiled.ok);
  writeBytes(block, compiled.block);
  for (const std::string& path : {source, block}) {
    std::vector<uint8_t> bytes;
    std::ostringstream err;
    ASSERT_TRUE(readProjectBlock(path, bytes, err)) << err.str();
    EXPECT_EQ(bytes, compiled.block) << path;
  }
  std::ostringstream err;
  int32_t id = resolveOperatorArgument(block, "soft", err);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(err.str(),
            "valcor: " + block + " is a project block, which keeps no operator names; give the operator's id\n");
  std::remove(source.c_str());
  std::remove(block.c_str());
}

}  // namespace
}  // namespace valcor::test
