#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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

// What is not a project block is refused, and an -o file is left as it was.
TEST(SourceTools, DecompileRefusesWhatIsNotABlock) {
  std::string input = tempPath("not_a_block"), output = tempPath("kept.valcor");
  struct Case {
    std::string bytes;
    std::string said;
  } cases[] = {
      {"", "an empty file is not a project block"},
      {Source, "this is a project source, not a block"},
      {std::string("\x07\x00\x00\x00" "abc\x91\x00\xff", 10), "not a project block"},
      {std::string(40, '\0'), "not a project block"},
  };
  for (const Case& c : cases) {
    std::ofstream(input, std::ios::binary) << c.bytes;
    writeText(output, "kept\n");
    for (const std::string& to : {std::string(), " -o " + output}) {
      ToolRun r = runValcor("decompile " + input + to);
      EXPECT_EQ(r.exitCode, 1) << c.said << to;
      EXPECT_EQ(r.out, "") << c.said << to;
      EXPECT_NE(r.err.find(input + ": " + c.said), std::string::npos) << r.err;
      EXPECT_EQ(readText(output), "kept\n") << c.said << to;
    }
  }
  std::remove(input.c_str());
  std::remove(output.c_str());
}

// A tool that loads a source shows its warnings as one line with the count;
// check shows each, and a written default only when pedantic.
TEST(SourceTools, ToolsSumUpWarningsAndCheckShowsThem) {
  std::string source = tempPath("warned.valcor");
  writeText(source,
            "project = SequencerOperator(unchecked(NoiseBitmap { octaves: 20 seed: 0 }))\n"
            "spare = GridMesh\n"
            "other = GridMesh\n");
  ToolRun dump = runValcor("dump " + source);
  EXPECT_EQ(dump.exitCode, 0) << dump.err;
  EXPECT_EQ(dump.err, "valcor: warning: " + source + ": 3 warnings; run valcor check " + source + " to see them\n");
  ToolRun check = runValcor("check " + source);
  EXPECT_NE(check.out.find("0 errors, 3 warnings"), std::string::npos) << check.out;
  ToolRun pedantic = runValcor("check --pedantic " + source);
  EXPECT_NE(pedantic.out.find("parameter 'seed' of NoiseBitmap is written with its default value"), std::string::npos)
      << pedantic.out;
  EXPECT_NE(pedantic.out.find("0 errors, 4 warnings"), std::string::npos) << pedantic.out;
  std::remove(source.c_str());
}

// Messages at run time name an operator by its name in the source.
TEST(SourceTools, RunTimeMessagesUseTheSourceName) {
  std::string source = tempPath("named.valcor"), png = tempPath("named.png");
  writeText(source,
            "cells = DotsBitmap(none)\n"
            "project = SequencerOperator(BitmapEntry(@cells))\n");
  ToolRun r = runValcor("bitmap " + source + " --op cells -o " + png);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("valcor: 'cells' (DotsBitmap) draws onto an input bitmap and has none"), std::string::npos)
      << r.err;
  std::remove(source.c_str());
  std::remove(png.c_str());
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

// A formula too long for the compiler is one error line with its place, and
// a failure, from every tool that compiles sources.
TEST(SourceTools, OverlongFormulaIsOneErrorLine) {
  std::string source = tempPath("chain.valcor"), picture = tempPath("chain.png");
  std::string formula = "t";
  for (int k = 1; k < 5000; ++k) formula += " + t";
  writeText(source, "project = SequencerOperator(unchecked(SphereMesh { radius: expr { value = " + formula + " } }))\n");
  for (const std::string& command : {"check " + source, "frame " + source + " --time 0 -o " + picture}) {
    ToolRun r = runValcor(command);
    EXPECT_EQ(r.exitCode, 1) << command;
    const std::string said = r.out + r.err;
    EXPECT_NE(said.find(source + ":1:"), std::string::npos) << said;
    EXPECT_NE(said.find("error: expected a shorter formula (at most 1100 nested or chained operations)"),
              std::string::npos)
        << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), command.rfind("check", 0) == 0 ? 2 : 1) << said;
  }
  EXPECT_FALSE(std::filesystem::exists(picture));
  std::remove(source.c_str());
}

// Every tool that takes a project takes a source, and --op an operator's
// name: each tool on a tutorial step, with what it must say or write.
TEST(SourceTools, EveryToolTakesASourceAndOperatorNames) {
  const std::string step = std::string(VALCOR_EXAMPLES) + "/tutorial/step3_scene.valcor";
  const std::string out = tempPath("tool_output"), pngs = tempPath("tool_frames");
  struct Case {
    std::string arguments;  // SRC is the source, OUT the output
    int exitCode;
    std::string said;  // a part of stdout + stderr
    bool writes;       // OUT (or the PNG folder) is written
  } cases[] = {
      {"dump SRC", 0, " SphereMesh(", false},
      {"bitmap SRC --op marble -o OUT", 0, "", true},
      {"mesh SRC --op ball --time 1 -o OUT", 0, "", true},
      {"audio SRC --seconds 0.5 -o OUT", 0, "", true},
      {"scene SRC --op scene --size 64x36 -o OUT", 0, "", true},
      {"scene SRC --op 4 --size 64x36 -o OUT", 0, "", true},
      {"scene SRC --op scen -o OUT", 1, "has no operator named 'scen'; did you mean 'scene'?", false},
      {"scene SRC --op ball -o OUT", 1, "operator 6 is a Mesh operator, not a Model operator", false},
      {"frame SRC --time 1 --size 64x36 -o OUT", 0, "", true},
      {"frame SRC --op view --time 1 --size 64x36 -o OUT", 0, "", true},
      {"render SRC --to 0.2 --fps 10 --size 64x36 --png " + pngs + " --quiet", 0, "rendered 2 frames", false},
      // Without a display the player stops at the display, after the source
      // compiled (an error in it would be reported first).
      {"play SRC --watch", 1, "no display: use valcor render to make a video", false},
  };
  for (const Case& c : cases) {
    std::string arguments = c.arguments;
    arguments.replace(arguments.find("SRC"), 3, step);
    if (size_t at = arguments.find("OUT"); at != std::string::npos) arguments.replace(at, 3, out);
    // Scene, frame and render open the GL driver, whose own blocks are not ours
    // to leak-check in a subprocess.
    ToolRun r = runValcor(arguments, "env -u DISPLAY -u WAYLAND_DISPLAY ASAN_OPTIONS=detect_leaks=0");
    EXPECT_EQ(r.exitCode, c.exitCode) << c.arguments << "\n" << r.err;
    EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << c.arguments << "\n" << r.out << r.err;
    if (c.writes) {
      EXPECT_GT(std::filesystem::exists(out) ? std::filesystem::file_size(out) : 0u, 100u) << c.arguments;
    }
    std::remove(out.c_str());
  }
  EXPECT_TRUE(std::filesystem::exists(pngs + "/frame000001.png"));
  std::filesystem::remove_all(pngs);
}

// The names come from the source: a misspelt one gets the nearest, a block
// keeps none, and a source with errors fails with the compiler's messages.
TEST(SourceTools, OperatorNamesAndBrokenSources) {
  std::string source = tempPath("preview.valcor"), block = tempPath("preview.vpb"), png = tempPath("soft.png");
  writeText(source, Source);
  ToolRun byName = runValcor("bitmap " + source + " --op soft -o " + png);
  EXPECT_EQ(byName.exitCode, 0) << byName.err;
  ToolRun wrong = runValcor("bitmap " + source + " --op sfot -o " + png);
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_EQ(wrong.err, "valcor: " + source + " has no operator named 'sfot'; did you mean 'soft'?\n");
  ASSERT_EQ(runValcor("compile " + source + " -o " + block).exitCode, 0);
  ToolRun fromBlock = runValcor("mesh " + block + " --op ball -o " + png);
  EXPECT_EQ(fromBlock.exitCode, 1);
  EXPECT_NE(fromBlock.err.find("is a project block, which keeps no operator names"), std::string::npos)
      << fromBlock.err;
  writeText(source, "project = SequencerOperator {");
  const std::string frames = tempPath("broken_frames");
  for (const std::string& tool : {std::string("dump "), "render --png " + frames + " ", std::string("play "),
                                  std::string("play --watch ")}) {
    ToolRun broken = runValcor(tool + source, "env -u DISPLAY -u WAYLAND_DISPLAY");
    EXPECT_EQ(broken.exitCode, 1) << tool;
    EXPECT_NE(broken.err.find(source + ":1:30: error: expected a parameter name"), std::string::npos)
        << tool << "\n" << broken.err;
  }
  for (const std::string& f : {source, block, png, frames}) std::filesystem::remove_all(f);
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
