#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "author/reload.h"
#include "author_test.h"
#include "ops/loader.h"
#include "ops/operator.h"

namespace valcor::test {
namespace {

class Reload : public ::testing::Test {
 protected:
  std::string folder = ::testing::TempDir() + "author_reload_" + std::to_string(::getpid()) + "/";
  std::string main = folder + "main.valcor";
  std::string ball = folder + "ball.valcor";
  void SetUp() override {
    startUp();
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    destroyAll();
    std::filesystem::remove_all(folder);
  }
  void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

  // The production: a sphere, in an included file, whose radius follows a
  // formula of time.
  static std::string sphere(const std::string& formula) {
    return "ball = SphereMesh {\n  radius: expr { value = " + formula + " }\n}\n";
  }

  static float radius() {
    Operator* ball = rootOperator()->input(0);
    return ball->parameter(1)->asFloat(0);
  }
};

// Warnings are counted in one line; errors are given in full.
TEST_F(Reload, WarningsAreCountedAndErrorsShown) {
  write(main, "spare = GridMesh\nother = GridMesh\nproject = SequencerOperator(unchecked(SphereMesh))\n");
  ProjectReloader reloader(main);
  ReloadOutcome first = reloader.start(0.0f);
  ASSERT_TRUE(first.reloaded) << first.message;
  EXPECT_EQ(first.message, "valcor: warning: " + main + ": 2 warnings; run valcor check " + main + " to see them\n");
  write(main, "spare = GridMesh\nproject = SequencerOperator(unchecked(SphereMesh { radus: 2 }))\n");
  ReloadOutcome broken = reloader.poll(1.0f, true);
  EXPECT_TRUE(broken.failed);
  EXPECT_EQ(broken.message, main + ":2:52: error: unknown parameter 'radus' of SphereMesh; did you mean 'radius'?\n" +
                                "valcor: warning: " + main + ": 1 warning; run valcor check " + main + " to see it\n");
}

TEST_F(Reload, KeepsTheTimeAndTheLastGoodProject) {
  write(ball, sphere("t"));
  write(main, "include \"ball.valcor\"\nproject = SequencerOperator(unchecked(@ball))\n");
  ProjectReloader reloader(main);
  ReloadOutcome first = reloader.start(0.0f);
  ASSERT_TRUE(first.reloaded) << first.message;
  EXPECT_EQ(reloader.files().size(), 2u);

  // Nothing changed: nothing happens while playing on.
  rootOperator()->evaluate(nullptr, 2.5f, nullptr, nullptr);
  EXPECT_FLOAT_EQ(radius(), 2.5f);
  EXPECT_FALSE(reloader.poll(2.5f).reloaded);
  EXPECT_EQ(reloader.loads(), 1);

  // A change: the new graph is evaluated at the time the player is at.
  write(ball, sphere("t * 2"));
  ReloadOutcome changed = reloader.poll(2.5f);
  ASSERT_TRUE(changed.reloaded) << changed.message;
  EXPECT_FLOAT_EQ(radius(), 5.0f);
  EXPECT_EQ(reloader.loads(), 2);

  // An error: reported with its place, the playing graph stays as it was.
  Operator* playing = rootOperator();
  std::vector<uint8_t> good = reloader.block();
  write(ball, sphere("t * "));
  ReloadOutcome broken = reloader.poll(3.0f);
  EXPECT_TRUE(broken.failed);
  EXPECT_FALSE(broken.reloaded);
  EXPECT_EQ(broken.line.rfind(ball + ":2:", 0), 0u) << broken.line;
  EXPECT_EQ(rootOperator(), playing);
  EXPECT_EQ(reloader.block(), good);
  rootOperator()->evaluate(nullptr, 3.0f, nullptr, nullptr);
  EXPECT_FLOAT_EQ(radius(), 6.0f);
  // The broken text is not tried again until it changes.
  EXPECT_FALSE(reloader.poll(3.0f).failed);

  // Fixed again: reloaded at the time reached meanwhile.
  write(ball, sphere("t + 1"));
  ASSERT_TRUE(reloader.poll(4.0f).reloaded);
  EXPECT_FLOAT_EQ(radius(), 5.0f);
}

// A poll looks at the files' status only: nothing is compiled until a file
// is written, and a save that changes nothing rebuilds nothing.
TEST_F(Reload, CompilesOnlyWhenAFileIsWrittenAndLoadsOnlyANewBlock) {
  write(ball, sphere("t"));
  write(main, "include \"ball.valcor\"\nproject = SequencerOperator(unchecked(@ball))\n");
  ProjectReloader reloader(main);
  ASSERT_TRUE(reloader.start(0.0f).reloaded);
  for (int frame = 1; frame <= 100; ++frame) EXPECT_FALSE(reloader.poll(float(frame) / 30.0f).reloaded);
  EXPECT_EQ(reloader.compiles(), 1);

  // Saved again as it was (a newer modification time): compiled, the same
  // block, nothing loaded.
  auto later = std::filesystem::last_write_time(ball) + std::chrono::seconds(5);
  std::filesystem::last_write_time(ball, later);
  ReloadOutcome same = reloader.poll(4.0f);
  EXPECT_TRUE(same.unchanged);
  EXPECT_FALSE(same.reloaded);
  EXPECT_FALSE(same.failed);
  EXPECT_EQ(reloader.compiles(), 2);
  EXPECT_EQ(reloader.loads(), 1);
  EXPECT_FALSE(reloader.poll(4.1f).unchanged);
  EXPECT_EQ(reloader.compiles(), 2);

  // A missing include is watched too: making it mends the error.
  write(main, "include \"ball.valcor\"\ninclude \"more.valcor\"\nproject = SequencerOperator(unchecked(@ball))\n");
  EXPECT_TRUE(reloader.poll(5.0f).failed);
  write(folder + "more.valcor", "// nothing yet\n");
  EXPECT_TRUE(reloader.poll(5.5f).unchanged);
  EXPECT_EQ(reloader.compiles(), 4);
}

// The player loads blocks its own way; a block it refuses brings the last
// good one back.
TEST_F(Reload, UsesThePlayersLoaderAndRestoresOnRefusal) {
  std::vector<std::pair<size_t, float>> calls;
  bool refuse = false;
  ProjectReloader reloader(main, [&](const std::vector<uint8_t>& block, float time, std::string& error) {
    calls.push_back({block.size(), time});
    if (refuse && calls.size() == 2) {
      error = "the device is lost";
      return false;
    }
    return true;
  });
  write(main, "project = SequencerOperator { name: \"A\" }\n");
  ASSERT_TRUE(reloader.start(0.0f).reloaded);
  std::vector<uint8_t> first = reloader.block();
  refuse = true;
  write(main, "project = SequencerOperator { name: \"Longer name\" }\n");
  ReloadOutcome refused = reloader.poll(1.5f);
  EXPECT_TRUE(refused.failed);
  EXPECT_EQ(refused.line, main + ": the device is lost");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].first, first.size());  // the last good block, again
  EXPECT_FLOAT_EQ(calls[2].second, 1.5f);
  EXPECT_EQ(reloader.block(), first);
}

}  // namespace
}  // namespace valcor::test
