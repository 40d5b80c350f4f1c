/*
 * Exercises the player's command line as a subprocess: what it prints, its exit code and which
 * problem it reports first. Most cases are arranged to end before a window opens, by removing the
 * display variables, choosing SDL's dummy sound driver or giving input that is refused. The two
 * Window tests do play a production and are skipped where DISPLAY is unset. A small generated
 * project block serves wherever a valid file is needed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "ops/writer.h"
#include "shell/startup.h"
#include "tool_run.h"

namespace valcor {
namespace {

using test::runValcor;

// A production of a third of a second: one red bitmap entry.
std::string writeShortProject() {
  startUp();
  ProjectRecord red(1);
  red.set(0, ProjectValue::ofInt(2)).set(1, ProjectValue::ofInt(2)).set(2, ProjectValue::ofFloats({1, 0, 0, 1}));
  ProjectRecord entry(131);
  entry.input(std::move(red)).set(0, ProjectValue::ofFloat(0)).set(1, ProjectValue::ofFloat(0.3f));
  ProjectRecord root;
  // The entry starts at 0 and lasts 0.3, which sets the length of the whole production, so playing
  // it to the end costs little time.
  root.set(1, ProjectValue::ofText("Short")).input(std::move(entry));
  std::string path = test::tempPath("short.vpb");
  test::writeProjectFile(path, root);
  return path;
}

TEST(PlayerTest, WithoutADisplayItSaysHowToMakeAVideo) {
  // Three ways to start the player: no arguments, the play command, and a bare project path. The
  // last one is a valid file, so loading succeeds and the missing display is what stops it.
  for (const std::string& arguments : {std::string(""), std::string("play --mode 640x480"), writeShortProject()}) {
    test::ToolRun run = runValcor(arguments, "env -u DISPLAY -u WAYLAND_DISPLAY");
    EXPECT_EQ(run.exitCode, 1) << arguments;
    // Compares the whole of stderr, so one extra line of warning would fail the test.
    EXPECT_EQ(run.err, "no display: use valcor render to make a video\n") << arguments;
  }
}

TEST(PlayerTest, AMissingProjectFailsBeforeAnyWindow) {
  // The display variables are left as they are. On a machine without a display, the message is
  // right only if the project is opened before the display is looked for.
  test::ToolRun run = runValcor("/nonexistent/demo.vpb");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("cannot open /nonexistent/demo.vpb"), std::string::npos) << run.err;
}

// --watch follows a source: without one it is a command-line mistake, told
// before anything opens.
TEST(PlayerTest, WatchWantsASourceFile) {
  std::string block = writeShortProject();
  struct Case {
    std::string arguments;
    // 2 stands for a mistake in the command line, 1 for a failure while carrying it out. The last
    // case names a source, so --watch is accepted and the run fails at opening the file.
    int exitCode;
    std::string message;
  } cases[] = {
      {"play --watch", 2, "valcor play: --watch needs a project source to follow: give its FILE\n"},
      {"play --watch " + block, 2, "valcor play: --watch needs a project source to follow; FILE is a project block\n"},
      {"--watch " + block, 2, "valcor play: --watch needs a project source to follow; FILE is a project block\n"},
      {"play --watch /nonexistent/demo.valcor", 1, "cannot open /nonexistent/demo.valcor"},
  };
  for (const Case& c : cases) {
    // With no display available, a check of --watch made too late would show up as the "no
    // display" message instead.
    test::ToolRun run = runValcor(c.arguments, "env -u DISPLAY -u WAYLAND_DISPLAY");
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << "\n" << run.err;
    // The usage hint belongs to command-line mistakes; a file that cannot be opened is not
    // required to print it.
    if (c.exitCode == 2) {
      EXPECT_NE(run.err.find("Run 'valcor play --help' for usage."), std::string::npos);
    }
  }
}

TEST(PlayerTest, ASoundDeviceThatIsNotThereIsAMistake) {
  // The dummy driver makes the outcome independent of the machine's sound hardware. The single
  // quotes are for the shell, which has to pass the name as one argument.
  test::ToolRun run = runValcor("--audio-device 'No Such Card'", "env SDL_AUDIODRIVER=dummy");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("no sound device \"No Such Card\""), std::string::npos) << run.err;
}

TEST(PlayerTest, VersionAndHelp) {
  test::ToolRun version = runValcor("--version");
  EXPECT_EQ(version.exitCode, 0);
  // An exact match, so a change of the version number has to be made here too.
  EXPECT_EQ(version.out, "valcor 3.0.0\n");
  test::ToolRun help = runValcor("play --help");
  EXPECT_EQ(help.exitCode, 0);
  // Every flag, with its default.
  for (const char* flag : {"--mode", "--windowed", "--fullscreen", "--no-vsync", "--fps", "--from", "--loop",
                           "--no-sound", "--audio-device", "--list-audio-devices", "--list-modes", "--stats"})
    EXPECT_NE(help.out.find(flag), std::string::npos) << flag;
  EXPECT_NE(help.out.find("(default: 30)"), std::string::npos);
}

TEST(PlayerTest, ListsTheSoundDevices) {
  test::ToolRun run = runValcor("--list-audio-devices", "env SDL_AUDIODRIVER=dummy");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Device names depend on SDL and its driver, so the test asks for some output and not for
  // particular names.
  EXPECT_FALSE(run.out.empty());
}

// Plays a short production in a window to its end; only where a display is.
TEST(Window, PlaysAShortProductionToItsEndWhenADisplayIsPresent) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
  // Nothing ends this run from outside: the player has to exit by itself with code 0 once the 0.3
  // seconds are over.
  test::ToolRun run = runValcor(writeShortProject() + " --mode 320x180 --no-sound", "env ASAN_OPTIONS=detect_leaks=0");
  EXPECT_EQ(run.exitCode, 0) << run.err;
}

// --watch in a real window: a save while it plays is reloaded. The player
// holds at the end with --watch, so the run is ended from outside.
TEST(Window, WatchReloadsASavedSourceWhenADisplayIsPresent) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
  std::string source = test::tempPath("watch.valcor"), edited = test::tempPath("watch_edit.valcor");
  auto production = [](const char* colour) {
    // The two sources differ in their fill colour alone. The duration of 60 is far longer than the
    // run, so the save arrives in the middle of playing.
    return std::string("project = SequencerOperator(BitmapEntry(FlatBitmap { widthExponent: 2 heightExponent: 2 "
                       "fillColor: ") + colour + " }) { duration: 60 }) { name: \"Watch\" }\n";
  };
  // The temporary stream is closed at the end of the statement, so the file is complete on disk
  // before the player starts.
  std::ofstream(source) << production("#ff0000");
  std::ofstream(edited) << production("#00ff00");
  // A background subshell copies the edited source over the watched one after 2 seconds, while
  // timeout interrupts the player after 5, which leaves about 3 seconds for the change to be
  // noticed. The exit code goes unchecked because timeout reports its own when it has to step in.
  test::ToolRun run = runValcor("play " + source + " --watch --mode 320x180 --no-sound",
                                "(sleep 2; cp " + edited + " " + source + ") & timeout -s INT 5 env ASAN_OPTIONS=detect_leaks=0");
  EXPECT_NE(run.err.find("valcor: reloaded " + source + " at "), std::string::npos) << run.err;
  std::remove(source.c_str());
  std::remove(edited.c_str());
}

}  // namespace
}  // namespace valcor
