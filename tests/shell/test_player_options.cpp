/*
 * Follows the player's flags from the argument list into PlayerOptions and on to the choice of
 * screen mode. Every case parses into fresh options through a new CLI app, so no flag carries over
 * to the next. Range and syntax mistakes have to fail in the parse itself, since the rejection
 * cases look at nothing else.
 */
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include "shell/player_options.h"

namespace valcor {
namespace {

// Parses the arguments of `valcor play` into options.
bool parse(std::vector<std::string> args, PlayerOptions& options) {
  CLI::App app;
  addPlayerFlags(app, options);
  // CLI11's vector overload reads its arguments from the back, so without the reversal a value
  // would come before its flag. The program name is not part of the list.
  std::reverse(args.begin(), args.end());
  try {
    app.parse(args);
  } catch (const CLI::ParseError&) {
    return false;
  }
  return true;
}

TEST(PlayerOptionsTest, DefaultsAskTheDialogWithSoundVsyncAnd30Fps) {
  PlayerOptions o;
  ASSERT_TRUE(parse({}, o));
  SetupChoice choice;
  EXPECT_FALSE(choiceFromFlags(o, choice));
  EXPECT_FALSE(dialogStartsWindowed(o));
  EXPECT_EQ(o.fps, 30);
  EXPECT_FALSE(o.noVsync);
  EXPECT_FALSE(o.noSound);
  EXPECT_FALSE(o.loop);
  EXPECT_EQ(o.from, 0.0);
  EXPECT_TRUE(o.file.empty());
  EXPECT_FLOAT_EQ(frameInterval(o.fps), 0.033333335f);
}

TEST(PlayerOptionsTest, ModeFlagsMakeTheChoice) {
  // The mode text may have a capital X or spaces around it; "800 x 600" is a single argument, as
  // when quoted in a shell.
  struct Case {
    std::vector<std::string> args;
    int32_t width, height;
    bool fullscreen;
  } cases[] = {
      {{"--mode", "1280x720"}, 1280, 720, false},  // --mode alone opens a window
      {{"--mode", "1920X1080", "--fullscreen"}, 1920, 1080, true},
      {{"--mode", "800 x 600", "--windowed"}, 800, 600, false},
  };
  for (const Case& c : cases) {
    PlayerOptions o;
    // The messages index args[1], so each case needs at least two arguments, the second being the
    // mode text.
    ASSERT_TRUE(parse(c.args, o)) << c.args[1];
    SetupChoice choice;
    ASSERT_TRUE(choiceFromFlags(o, choice)) << c.args[1];
    EXPECT_EQ(choice.width, c.width);
    EXPECT_EQ(choice.height, c.height);
    EXPECT_EQ(choice.fullscreen, c.fullscreen) << c.args[1];
  }
}

TEST(PlayerOptionsTest, PlaybackFlags) {
  PlayerOptions o;
  ASSERT_TRUE(parse({"demo.vpb", "--fps", "60", "--from", "12.5", "--loop", "--no-sound", "--no-vsync", "--stats",
                     "--inspect", "--audio-device", "USB Audio", "--windowed"},
                    o));
  EXPECT_EQ(o.file, "demo.vpb");
  EXPECT_EQ(o.fps, 60);
  // 12.5 has an exact binary form, so comparing for equality holds.
  EXPECT_EQ(o.from, 12.5);
  EXPECT_TRUE(o.loop);
  EXPECT_TRUE(o.noSound);
  EXPECT_TRUE(o.noVsync);
  EXPECT_TRUE(o.stats);
  EXPECT_TRUE(o.inspect);
  EXPECT_EQ(o.audioDevice, "USB Audio");
  EXPECT_TRUE(dialogStartsWindowed(o));
}

// Each entry makes one mistake, so a failure points at one rule: an incomplete or oversized mode,
// a zero, a non-number, a negative start, two flags that exclude each other, or an unknown flag.
TEST(PlayerOptionsTest, MistakesAreRejected) {
  const std::vector<std::vector<std::string>> mistakes = {
      {"--mode", "1280"},       {"--mode", "1280x"},      {"--mode", "0x720"},  {"--mode", "1280x720x3"},
      {"--mode", "99999x100"},  {"--fps", "0"},           {"--fps", "abc"},     {"--from", "-1"},
      {"--windowed", "--fullscreen"}, {"--frobnicate"},
  };
  for (const auto& args : mistakes) {
    PlayerOptions o;
    EXPECT_FALSE(parse(args, o)) << args[0] << " " << (args.size() > 1 ? args[1] : "");
  }
}

TEST(PlayerOptionsTest, ModeTexts) {
  int32_t w = 0, h = 0;
  EXPECT_TRUE(parseModeText("640x480", w, h));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_FALSE(parseModeText("x480", w, h));
  EXPECT_FALSE(parseModeText("640x-480", w, h));
  // A height of 480 passed above, so here the width of 15 is what gets refused.
  EXPECT_FALSE(parseModeText("15x480", w, h));
}

}  // namespace
}  // namespace valcor
