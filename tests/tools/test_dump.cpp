#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ops/registry.h"
#include "ops/writer.h"
#include "shell/startup.h"
#include "tool_run.h"

namespace valcor {
namespace {

using test::runValcor;
using test::ToolRun;

std::string writeBlock(const std::vector<uint8_t>& block, const std::string& name) {
  std::string path = test::tempPath(name);
  test::writeBytes(path, block);
  return path;
}

std::vector<uint8_t> sampleProject() {
  startUp();
  // Root: name, 16:9; one merge path input (id 2) over a scalar key (id 3)
  // whose value is animated by a vector key (id 4); links are read after the
  // inputs, so the nested loading sequence becomes id 5.
  ProjectRecord root;
  root.set(0, ProjectValue::ofInt(1)).set(1, ProjectValue::ofText("Demo \"one\"")).link(2, ProjectRecord(103));
  ProjectRecord key(146);
  key.set(0, ProjectValue::ofFloat(2.5f)).animate(2, ProjectRecord(141), 0);
  root.input(ProjectRecord(144).input(std::move(key)));
  std::vector<uint8_t> block;
  std::string error;
  EXPECT_TRUE(ProjectWriter().write(root, block, &error)) << error;
  return block;
}

TEST(DumpTool, PrintsOneLinePerOperatorInIdOrder) {
  std::string path = writeBlock(sampleProject(), "dump_ok.vcb");
  ToolRun run = runValcor("dump " + path);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = run.out.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(run.out.substr(start, nl - start));
  ASSERT_EQ(lines.size(), 5u) << run.out;
  const char* const prefixes[] = {"1 SequencerOperator(103) Sequencer inputs=[2] | 0 aspectRatio SmallInteger 1 | ",
                                  "2 MergePath(144) Path inputs=[3]",
                                  "3 ScalarKey(146) Path inputs=[] | 0 time Float 2.5 | 1 interpolation SmallInteger 0 | ",
                                  "4 VectorKey(141) Path inputs=[] | 0 time Float 0",
                                  "5 SequencerOperator(103) Sequencer inputs=[] | 0 aspectRatio SmallInteger 0 | "};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(lines[i].rfind(prefixes[i], 0), 0u) << lines[i];
  EXPECT_NE(lines[0].find("String \"Demo \\\"one\\\"\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("2 loadingSequence Link @5"), std::string::npos) << lines[0];
  EXPECT_NE(lines[2].find("2 value Float animated(path=@4, channel=0)"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("2 value Float3 (0, 0, 0)"), std::string::npos) << lines[3];
  std::remove(path.c_str());
}

TEST(DumpTool, RejectsCorruptedAndMissingFiles) {
  std::vector<uint8_t> block = sampleProject();
  // The input marker of the root's first input is the first byte of stream 1
  // (after the 4-byte length of stream 0, its one byte, and the 4-byte length
  // of stream 1): make it nest an unregistered type.
  block[9] = 100;
  std::string path = writeBlock(block, "dump_bad.vcb");
  ToolRun run = runValcor("dump " + path);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.out.empty());
  EXPECT_NE(run.err.find("record 2: unknown operator type 99"), std::string::npos) << run.err;
  std::remove(path.c_str());

  ToolRun missing = runValcor("dump /nonexistent/project.vcb");
  EXPECT_NE(missing.exitCode, 0);
  EXPECT_NE(missing.err.find("cannot open"), std::string::npos) << missing.err;
}

TEST(DumpTool, HelpListsTheCommands) {
  ToolRun run = runValcor("--help");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.out.find("dump"), std::string::npos) << run.out;
  ToolRun none = runValcor("");
  EXPECT_NE(none.exitCode, 0);
}

}  // namespace
}  // namespace valcor
