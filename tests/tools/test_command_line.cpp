#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "ops/loader.h"
#include "ops/writer.h"
#include "shell/startup.h"
#include "tool_run.h"

namespace valcor {
namespace {

using test::runValcor;
using test::tempPath;

struct Fixture {
  std::string project = tempPath("cli.vcb");
  Fixture() {
    startUp();
    ProjectRecord root;
    root.input(ProjectRecord(1));
    test::writeProjectFile(project, root);
  }
  ~Fixture() { std::remove(project.c_str()); }
};

TEST(CommandLine, MistakesExitWithTwoAndAHint) {
  Fixture f;
  std::string out = tempPath("cli.out");
  struct Case {
    std::string arguments, message, hint;
  } cases[] = {
      // What the program is asked to do does not exist.
      {"nosuch", "no such subcommand: nosuch", "Run 'valcor --help'"},
      {"--frobnicate", "no such option: --frobnicate", "Run 'valcor --help'"},
      // A missing, repeated or unconvertible option.
      {"bitmap " + f.project + " -o " + out, "--op is required", "Run 'valcor bitmap --help'"},
      {"bitmap " + f.project + " --op 2 --op 2 -o " + out, "--op: given 2 times; give it once",
       "Run 'valcor bitmap --help'"},
      {"frame " + f.project + " --time 1 --fps 999 -o " + out, "--fps: must be from 1 to 240, not 999",
       "Run 'valcor frame --help'"},
      {"mesh " + f.project + " --op 1x -o " + out, "--op: must be an operator id from 1 to 2147483647 or an operator's name, not 1x", "Run 'valcor mesh --help'"},
      {"mesh " + f.project + " --op 99999999999 -o " + out, "--op", "Run 'valcor mesh --help'"},
      {"bitmap --op 1", "--output is required", "Run 'valcor bitmap --help'"},
      {"dump " + f.project + " extra", "extra", "Run 'valcor dump --help'"},
      {"gfx-check --width 5", "--width: must be from 16 to 4096, not 5", "Run 'valcor gfx-check --help'"},
      {"--memory-budget 3X dump " + f.project, "--memory-budget: must be a size such as 512M or 8G, not 3X",
       "--help"},
      {"dump " + f.project + " --memory-budget -1G", "--memory-budget: must be a size", "--help"},
      // Times that are not finite or not in range never reach the evaluation.
      {"bitmap " + f.project + " --op 2 -o " + out + " --time -1", "--time: must be a time in seconds from 0 to 3600",
       "Run 'valcor bitmap --help'"},
      {"bitmap " + f.project + " --op 2 -o " + out + " --time 1e9", "from 0 to 3600", "bitmap --help"},
      {"bitmap " + f.project + " --op 2 -o " + out + " --time 1e30", "from 0 to 3600", "bitmap --help"},
      {"mesh " + f.project + " --op 2 -o " + out + " --time inf", "from 0 to 3600", "mesh --help"},
      {"mesh " + f.project + " --op 2 -o " + out + " --time nan", "from 0 to 3600", "mesh --help"},
      {"mesh " + f.project + " --op 2 -o " + out + " --time 3600.5", "from 0 to 3600", "mesh --help"},
  };
  for (const Case& c : cases) {
    test::ToolRun run = runValcor(c.arguments);
    EXPECT_EQ(run.exitCode, 2) << c.arguments << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << ": " << run.err;
    EXPECT_NE(run.err.find(c.hint), std::string::npos) << c.arguments << ": " << run.err;
    EXPECT_TRUE(run.out.empty()) << c.arguments;
  }
}

TEST(CommandLine, HelpIsSuccess) {
  for (const char* arguments : {"--help", "-h", "dump --help", "audio --help", "bitmap -h"}) {
    test::ToolRun run = runValcor(arguments);
    EXPECT_EQ(run.exitCode, 0) << arguments;
    EXPECT_NE(run.out.find("Usage"), std::string::npos) << arguments << ": " << run.out;
  }
}

TEST(CommandLine, TimesInRangeAreAccepted) {
  Fixture f;
  // Operator 1 is the sequencer, which the mesh tool refuses when it runs:
  // a failure of the run (1), so the time itself was accepted.
  for (const char* time : {"0", "0.5", "3600"}) {
    test::ToolRun run = runValcor("mesh " + f.project + " --op 1 -o " + tempPath("cli.obj") + " --time " + time);
    EXPECT_EQ(run.exitCode, 1) << time << ": " << run.err;
    EXPECT_NE(run.err.find("operator 1 is a Sequencer operator"), std::string::npos) << run.err;
  }
}

TEST(CommandLine, TheMemoryBudgetGoesBeforeOrAfterTheSubcommand) {
  Fixture f;
  for (const std::string& arguments : {"--memory-budget 512M dump " + f.project, "dump " + f.project + " --memory-budget 2G",
                                       "--memory-budget 100 dump " + f.project}) {
    test::ToolRun run = runValcor(arguments);
    EXPECT_EQ(run.exitCode, 0) << arguments << ": " << run.err;
    EXPECT_NE(run.out.find("1 Sequencer"), std::string::npos) << arguments << ": " << run.out;
  }
}

TEST(CommandLine, AnAllocationThatFailsIsAWarningNotAnAbort) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
  startUp();
  // A grid of 2047 x 2047 quads (about 900 MB) fits the mesh limit and the
  // default budget, but not a process limited to about 600 MB of address space.
  ProjectRecord grid(30);
  grid.set(0, ProjectValue::ofInts({2047, 2047, 0, 0}));
  ProjectRecord root;
  root.input(std::move(grid));
  std::string project = tempPath("cli_grid.vcb"), obj = tempPath("cli_grid.obj");
  test::writeProjectFile(project, root);
  test::ToolRun run = runValcor("mesh " + project + " --op 2 -o " + obj, "ulimit -v 600000;");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("operator 2 (GridMesh, type 30): its result cannot be allocated; it stays empty"),
            std::string::npos)
      << run.err;
  std::remove(project.c_str());
  std::remove(obj.c_str());
}

TEST(CommandLine, InputsThatAreNotProjectBlocksFailWithTheirReason) {
  std::string empty = tempPath("cli_empty.vcb"), shorter = tempPath("cli_short.vcb"), huge = tempPath("cli_huge.vcb");
  test::writeBytes(empty, {});
  test::writeBytes(shorter, {1, 0, 0});
  // A sparse file just over the cap: refused from its size, without reading it.
  int fd = ::open(huge.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, off_t(MaximumBlockBytes) + 1), 0);
  ::close(fd);
  struct Case {
    std::string file, message;
  } cases[] = {
      {empty, "an empty file is not a project block"},
      {shorter, "not a project block: 3 bytes cannot hold the 4-byte length of the first stream"},
      {huge, "is 1073741825 bytes, more than the 1024 MiB an input file may hold"},
      {::testing::TempDir(), "is a directory, not a file"},
      {"/dev/zero", "/dev/zero is not a regular file"},
      {"/nonexistent/cli.vcb", "cannot open /nonexistent/cli.vcb"},
  };
  for (const Case& c : cases) {
    test::ToolRun run = runValcor("dump " + c.file);
    EXPECT_EQ(run.exitCode, 1) << c.file;
    EXPECT_TRUE(run.out.empty()) << c.file;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.file << ": " << run.err;
  }
  std::remove(empty.c_str());
  std::remove(shorter.c_str());
  std::remove(huge.c_str());
}

}  // namespace
}  // namespace valcor
