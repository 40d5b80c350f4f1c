/*
 * Checks how the command line falls back to `play` and how the overlay's text is laid out. The
 * argument cases run against a CLI app that holds the play command and a bare `render`. The
 * overlay cases compare whole strings, so a change in padding, rounding or unit fails them.
 */
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include "shell/overlay.h"
#include "shell/player.h"

namespace valcor {
namespace {

// Takes the arguments by value because argv points into their characters; the result is copied
// into strings before those go away.
std::vector<std::string> withPlayByDefault(std::vector<std::string> args) {
  CLI::App app;
  std::vector<Command> commands;
  addPlayCommand(app, commands);
  app.add_subcommand("render", "");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  std::vector<const char*> out = playByDefault(int(argv.size()), argv.data(), app);
  return std::vector<std::string>(out.begin(), out.end());
}

TEST(PlayerCommandTest, PlayIsTheDefaultCommand) {
  using Args = std::vector<std::string>;
  struct Case {
    Args in, out;
  } cases[] = {
      {{"valcor"}, {"valcor", "play"}},
      {{"valcor", "demo.vpb"}, {"valcor", "play", "demo.vpb"}},
      {{"valcor", "--windowed"}, {"valcor", "play", "--windowed"}},
      {{"valcor", "play", "--loop"}, {"valcor", "play", "--loop"}},
      {{"valcor", "render", "-o", "a.mp4"}, {"valcor", "render", "-o", "a.mp4"}},
      {{"valcor", "--help"}, {"valcor", "--help"}},
      {{"valcor", "--version"}, {"valcor", "--version"}},
  };
  for (const Case& c : cases) EXPECT_EQ(withPlayByDefault(c.in), c.out) << c.in.back();
}

TEST(OverlayTest, LinesShowTimeRateFrameTimeAndEveryPass) {
  FrameFigures figures;
  figures.time = 12.3456f;
  figures.framesPerSecond = 29.96f;
  figures.frameMilliseconds = 4.0f;
  // Three figure lines plus one per pass give five. The second pass has -1 as its second time,
  // which prints as a dash.
  std::vector<std::string> lines = overlayLines(figures, {{"G-buffer", 1.25f, 2.5f}, {"lights", 0.5f, -1.0f}});
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "time 12.346 s");
  EXPECT_EQ(lines[1], "30.0 fps");
  EXPECT_EQ(lines[2], "frame 4.0 ms");
  EXPECT_EQ(lines[3], "G-buffer       1.25 /   2.50 ms");
  EXPECT_EQ(lines[4], "lights         0.50 /      - ms");
  figures.paused = true;
  EXPECT_EQ(overlayLines(figures, {})[0], "time 12.346 s (paused)");
}

TEST(OverlayTest, SnapshotLineSaysHowManyAndTheirMemory) {
  // A MiB is 1048576 bytes: 14680064 / 1048576 = 14.0, and 1800000 gives 1.717, shown as 1.7.
  struct Case {
    size_t count, bytes;
    const char* line;
  } cases[] = {{0, 0, "sound snapshots 0, 0.0 MiB"},
               {22, 14680064, "sound snapshots 22, 14.0 MiB"},
               {3, 1800000, "sound snapshots 3, 1.7 MiB"}};
  for (const Case& c : cases) EXPECT_EQ(snapshotLine("sound", c.count, c.bytes), c.line);
}

}  // namespace
}  // namespace valcor
