/*
 * Runs the program through the shell and pins down how it answers its command line. Exit code 2
 * means the arguments were refused, with a message and a hint on stderr; 1 means they were
 * accepted but the run failed; 0 is success. Most tests build a command from a table of cases, run
 * it, and compare the exit code and text, and some also look for files that must not have been
 * written.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ops/loader.h"
#include "ops/writer.h"
#include "shell/startup.h"
#include "tool_run.h"

namespace valcor {
namespace {

using test::runValcor;
using test::tempPath;

// The project has two operators: the root sequencer with id 1 and a bitmap with id 2. Commands
// that name operator 2 for the bitmap tool are therefore sound except for the option under test.
// The file lives as long as the fixture object.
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
  // Each message is matched as a part of stderr, so a case may give as little as the option's
  // name. 99999999999 is such a case: it is all digits but exceeds the largest id, 2147483647.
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
      {"frame " + f.project + " --time 1 --fps 999 -o " + out, "--fps: must be a whole number from 1 to 240, not 999",
       "Run 'valcor frame --help'"},
      {"mesh " + f.project + " --op 1x -o " + out, "--op: must be an operator id from 1 to 2147483647 or an operator's name, not 1x", "Run 'valcor mesh --help'"},
      {"mesh " + f.project + " --op 99999999999 -o " + out, "--op", "Run 'valcor mesh --help'"},
      {"bitmap --op 1", "--output is required", "Run 'valcor bitmap --help'"},
      {"dump " + f.project + " extra", "extra", "Run 'valcor dump --help'"},
      {"gfx-check --width 5", "--width: must be a whole number from 16 to 4096, not 5", "Run 'valcor gfx-check --help'"},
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
    // Errors go to stderr alone, so a caller that pipes stdout never takes a message for output.
    EXPECT_TRUE(run.out.empty()) << c.arguments;
  }
}

TEST(CommandLine, HelpIsSuccess) {
  // Help that was asked for goes to stdout and counts as success, unlike the usage hint after a
  // mistake, which goes to stderr with code 2.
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
  // The last form has no unit: a plain number is accepted as a size too. The dump must still print
  // its first operator, which shows that the option was not taken for the subcommand or the file.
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
  // ulimit -v counts in KiB, so the limit is 600000 x 1024 = 614400000 bytes, less than the grid
  // needs. It is set in the shell that starts the program and does not touch the test process.
  test::ToolRun run = runValcor("mesh " + project + " --op 2 -o " + obj, "ulimit -v 600000;");
  // The failed allocation costs the operator its result and not the run: the tool goes on with an
  // empty mesh and succeeds, so the warning is the only sign.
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
  // The cap is 1024 MiB = 1073741824 bytes, and one more byte gives the 1073741825 in the expected
  // message. Extending a file this way writes no data. ASSERT is used because the case means
  // nothing if the file lacks this size.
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
  // These are failures of the run (1) and not of the command line, because the arguments are well
  // formed and the fault lies in the file. /dev/zero has no end, so it has to be refused by its
  // kind before it is read.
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

// A FIFO named as the input is refused before it is opened (opening it for
// reading would wait for a writer), by every command that reads a project,
// and nothing is written.
TEST(CommandLine, AFifoAsInputIsRefusedWithoutWaiting) {
  const std::string folder = tempPath("cli_fifo");
  // Clears what an interrupted earlier run may have left. mkfifo fails if the name already exists.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directory(folder);
  const std::string fifo = folder + "/p.vcb", out = folder + "/out";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string commands[] = {"dump F",           "frame F --time 0 -o O.png", "scene F --op 1 -o O.png",
                                  "audio F -o O.wav", "render F --png O",          "render F -o O.mp4",
                                  "bitmap F --op 1 -o O.png", "mesh F --op 1 -o O.obj", "decompile F",
                                  "check F",          "compile F -o O.vcb"};
  // A copy is taken because the placeholders are replaced in place.
  for (std::string command : commands) {
    // Subcommands and options are in lower case, so the first capital F is the placeholder for the
    // input.
    command.replace(command.find('F'), 1, fifo);
    // The search is for a capital O after a space, so the option -o does not match. Only the
    // letter is replaced and an extension stays: "O.png" becomes "<folder>/out.png". Commands that
    // write no file have no such letter and are left alone.
    if (size_t o = command.find(" O"); o != std::string::npos) command.replace(o + 1, 1, out);
    // A run that waits on the FIFO is ended, and fails the test, instead of hanging it.
    test::ToolRun run = runValcor(command, "timeout 30");
    // When its time runs out, `timeout` exits with 124, so a program that waits on the FIFO fails
    // this check.
    EXPECT_EQ(run.exitCode, 1) << command << "\n" << run.err;
    // Both output streams are joined, so the message is found whichever of them a command reports
    // on.
    EXPECT_NE((run.out + run.err).find(fifo + " is not a regular file"), std::string::npos)
        << command << "\n" << run.out << run.err;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      // The FIFO itself belongs here; anything else is output from a run that should have been
      // refused.
      if (entry.path() == fifo) continue;
      ADD_FAILURE() << command << " left " << entry.path();
      // Removed at once, so that the next command is not blamed for it.
      std::filesystem::remove_all(entry.path());
    }
  }
  std::filesystem::remove_all(folder);
}

// Every number option of every subcommand refuses what is not finite or not
// in its range with the one wording, as a command-line mistake (2), before
// anything is written: OUT names a file and DIR a folder that must not appear.
TEST(CommandLine, NumberOptionsRefuseBadValuesAlike) {
  Fixture f;
  const std::string folder = tempPath("cli_numbers");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directory(folder);
  // The values include text that a lenient number parser would accept: "0x10" is hexadecimal, "1s"
  // has a trailing unit, "1e2" is 100 but not written as a whole number. "1e400" overflows a
  // double, and "1e39" overflows a float though not a double. Others lie just outside a bound,
  // such as 241 for a limit of 240.
  struct Case {
    std::string command, option;
    std::vector<std::string> values;
    std::string rule;  // what follows "--option: must be "
  } cases[] = {
      {"frame P -o OUT", "--time", {"-0.5", "3601", "nan", "inf", "-inf", "1e400", "0x10", "", "1s"},
       "a time in seconds from 0 to 3600"},
      {"frame P --time 0 -o OUT", "--fps", {"0", "241", "2.5", "nan", "1e2"}, "a whole number from 1 to 240"},
      {"frame P --time 0 -o OUT", "--size", {"8x8", "nanxnan", "64"}, "a size WxH with sides from 16 to 4096"},
      {"scene P --op 1 -o OUT", "--fov", {"nan", "0", "-45", "1e9", "inf", "170.5"}, "an angle in degrees from 1 to 170"},
      {"scene P --op 1 -o OUT", "--eye", {"nan,0,0", "1,2", "0,inf,0"}, "three finite numbers X,Y,Z"},
      {"scene P --op 1 -o OUT", "--target", {"0,0,-nan", "1e39,0,0"}, "three finite numbers X,Y,Z"},
      {"scene P --op 1 -o OUT", "--size", {"0x10", "5000x10"}, "a size WxH with sides from 1 to 4096"},
      {"scene P --op 1 -o OUT", "--time", {"-1", "nan"}, "a time in seconds from 0 to 3600"},
      {"render P --png DIR", "--to", {"nan", "-1", "-0.5", "1e9", "inf"}, "a time in seconds from 0 to 86400"},
      {"render P --png DIR", "--from", {"nan", "-0.5", "86401"}, "a time in seconds from 0 to 86400"},
      {"render P --png DIR", "--crf", {"52", "-1", "nan", "18.5"}, "a whole number from 0 to 51"},
      {"render P --png DIR", "--fps", {"nan", "0", "1001", "inf/1"}, "N or N/M frames per second, at most 1000"},
      {"render P --png DIR", "--size", {"15x16", "nanx16"}, "a size WxH with sides from 16 to 4096"},
      {"gfx-check -o OUT", "--width", {"5", "5000", "nan", "64.5"}, "a whole number from 16 to 4096"},
      {"gfx-check -o OUT", "--height", {"15", "inf"}, "a whole number from 16 to 4096"},
      {"gfx-check -o OUT", "--multisample", {"5", "-1"}, "a whole number from 0 to 4"},
      {"gfx-check -o OUT", "--frames", {"-1", "100001"}, "a whole number from 0 to 100000"},
      {"audio P -o OUT", "--seconds", {"0", "nan", "3601", "-inf"}, "above 0 and at most 3600 seconds"},
      {"bitmap P --op 1 -o OUT", "--time", {"nan", "-1"}, "a time in seconds from 0 to 3600"},
      {"mesh P --op 1 -o OUT", "--time", {"inf", "3600.5"}, "a time in seconds from 0 to 3600"},
      {"play P", "--fps", {"0", "nan", "1001"}, "a whole number from 1 to 1000"},
      {"play P", "--from", {"nan", "-1", "86400.5"}, "a time in seconds from 0 to 86400"},
      {"play P", "--mode", {"8x8", "nanx720"}, "a size WxH with sides from 16 to 16384"},
  };
  for (const Case& c : cases) {
    std::string command = c.command;
    // The space in front ties the match to a separate argument. Commands without a project, such
    // as gfx-check, have no P and skip the replacement.
    if (size_t at = command.find(" P"); at != std::string::npos) command.replace(at + 1, 1, f.project);
    if (size_t at = command.find("OUT"); at != std::string::npos) command.replace(at, 3, folder + "/out");
    if (size_t at = command.find("DIR"); at != std::string::npos) command.replace(at, 3, folder + "/frames");
    // Taken from the unreplaced text, up to the first space; it names the subcommand in both lines
    // of the expected error.
    const std::string subcommand = c.command.substr(0, c.command.find(' '));
    for (const std::string& value : c.values) {
      // The quotes keep the value one argument in the shell, so even the empty value reaches the
      // program. Values such as -1 must be read as the option's value and not as another option.
      const std::string arguments = command + " " + c.option + " '" + value + "'";
      // Without display variables, `play` has no X11 or Wayland display to open should it wrongly
      // accept a value.
      test::ToolRun run = runValcor(arguments, "env -u DISPLAY -u WAYLAND_DISPLAY");
      EXPECT_EQ(run.exitCode, 2) << arguments << "\n" << run.err;
      // The whole of stderr is compared, so an extra line fails too. For --fps 241 it reads
      // "valcor frame: --fps: must be a whole number from 1 to 240, not 241", then "Run 'valcor
      // frame --help' for usage."
      EXPECT_EQ(run.err, "valcor " + subcommand + ": " + c.option + ": must be " + c.rule + ", not " + value +
                             "\nRun 'valcor " + subcommand + " --help' for usage.\n")
          << arguments;
      EXPECT_TRUE(run.out.empty()) << arguments;
      // Checked after each value, because the project lives outside this folder and nothing else
      // may appear in it.
      EXPECT_TRUE(std::filesystem::is_empty(folder)) << arguments;
    }
  }
  std::filesystem::remove_all(folder);
}

// The values at the ends of each range are taken: the run goes on to fail
// (1) at the project, or succeeds, but is no command-line mistake.
TEST(CommandLine, NumberOptionsTakeTheEndsOfTheirRanges) {
  Fixture f;
  const std::string out = tempPath("cli_ends.png");
  // The bounds taken are 1 and 170 for --fov, 3600 and 0 for --time, 240 for --fps and 16 for the
  // sides of a frame. The --eye and --target values have no range, so they try an exponent, a sign
  // and a fraction instead. Small images keep the runs short.
  const std::string runs[] = {
      "scene P --op 1 --size 16x16 -o OUT --fov 1",   "scene P --op 1 --size 16x16 -o OUT --fov 170",
      "scene P --op 1 --size 16x16 -o OUT --eye 1e6,-2.5,0 --target 0,0,1e-3",
      "frame P --time 3600 --fps 240 --size 16x16 -o OUT", "mesh P --op 1 -o OUT --time 0",
  };
  for (std::string arguments : runs) {
    // No other capital P comes before the placeholder, so the first one found is the project.
    arguments.replace(arguments.find('P'), 1, f.project);
    arguments.replace(arguments.find("OUT"), 3, out);
    // Without a display a run may succeed or fail, depending on the machine. detect_leaks=0 turns
    // off the leak check at exit when the program is built with AddressSanitizer.
    test::ToolRun run = runValcor(arguments, "env -u DISPLAY -u WAYLAND_DISPLAY ASAN_OPTIONS=detect_leaks=0");
    // Both 0 and 1 pass, since either shows that the values got through the command line.
    EXPECT_NE(run.exitCode, 2) << arguments << "\n" << run.err;
    // The next run uses the same name. A failed run may have written nothing, and then this does
    // nothing.
    std::remove(out.c_str());
  }
}

}  // namespace
}  // namespace valcor
