#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ops/operator.h"
#include "sequencer/sequencer_operator.h"
#include "shell/live_reload.h"
#include "manual_ticks.h"
#include "shell/main_loop.h"
#include "shell/startup.h"
#include "tools/production.h"

namespace valcor {
namespace {

using test::ManualTicks;

// What one frame showed: its time, the production's title, the radius of
// its ball at that time, and the line over the picture.
struct Shown {
  float time;
  std::string title;
  float radius;
  std::string notice;
};

// Draws the production the way the player does, without a device, and
// records what each frame showed.
class ProductionHost : public PlayerHost {
 public:
  explicit ProductionHost(Production& p) : production(p) {}
  PlayerEvent pumpEvent() override {
    if (events.empty()) return {};
    PlayerEvent e = events.front();
    events.pop_front();
    return e;
  }
  void waitForEvent(int32_t) override { ++waits; }
  bool beginFrame() override { return true; }
  bool renderFrame(float time) override {
    bool finished = production.drawFrame(nullptr, time);
    Operator* ball = production.root()->input(0);
    ball->evaluate(nullptr, time, nullptr, nullptr);
    frames.push_back({time, production.title(), ball->parameter(1)->asFloat(0), ""});
    return finished;
  }
  void drawNotice(const std::string& line) override { frames.back().notice = line; }
  void endFrame() override {}

  Production& production;
  std::deque<PlayerEvent> events;
  std::vector<Shown> frames;
  int32_t waits = 0;
};

class LiveReloadTest : public ::testing::Test {
 protected:
  std::string folder = ::testing::TempDir() + "live_reload_" + std::to_string(::getpid()) + "/";
  std::string main = folder + "main.valcor";
  std::string ball = folder + "ball.valcor";
  int32_t saves = 0;

  void SetUp() override {
    startUp();
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  // Writes a file as an editor saves it. Each save gets its own modification
  // time a second apart, as saves by hand have: two writes within the file
  // system's clock tick would otherwise look the same.
  void save(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
    auto stamp = std::filesystem::file_time_type::clock::now() + std::chrono::seconds(++saves);
    std::filesystem::last_write_time(path, stamp);
  }
  // The player's start: the first compile, then the block loaded and its
  // content generated.
  static void start(LiveReload& live, Production& production) {
    std::vector<uint8_t> block;
    std::ostringstream messages;
    ASSERT_TRUE(live.compile(block, messages)) << messages.str();
    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(production.load(block.data(), block.size(), error, warnings)) << error;
    production.generate(nullptr, nullptr);
  }
  void saveProduction(const std::string& title, const std::string& formula) {
    save(ball, "ball = SphereMesh { radius: expr { value = " + formula + " } }\n");
    save(main, "include \"ball.valcor\"\nproject = SequencerOperator(unchecked(@ball)) {\n  name: \"" + title +
                   "\"\n}\n");
  }
};

// Runs the loop until it would wait.
void settle(MainLoop& loop, ProductionHost& host) {
  for (int i = 0; i < 100; ++i) {
    int32_t waited = host.waits;
    ASSERT_TRUE(loop.step());
    if (host.waits > waited && host.events.empty()) return;
  }
}

TEST_F(LiveReloadTest, ASavedSourceGivesTheNewGraphAtTheSameTimeAndABrokenOneKeepsTheOld) {
  saveProduction("First", "t");
  std::ostringstream terminal;
  LiveReload live(main, terminal);
  Production production;
  ASSERT_NO_FATAL_FAILURE(start(live, production));
  ManualTicks ticks;
  int32_t generations = 0;
  // Generating the new content takes two seconds of the clock.
  live.attach(production, [&](Production& p) {
    ticks.now += 2000;
    p.generate(nullptr, nullptr);
    ++generations;
  });
  ProductionHost host(production);
  TickPlaybackClock clock(ticks, 0.0f);
  MainLoop loop(host, clock, ticks, LoopSettings{}, &live);

  ticks.now = 1000;
  settle(loop, host);
  ASSERT_FALSE(host.frames.empty());
  EXPECT_FLOAT_EQ(host.frames.back().time, 1.0f);
  EXPECT_EQ(host.frames.back().title, "First");
  EXPECT_FLOAT_EQ(host.frames.back().radius, 1.0f);
  EXPECT_EQ(generations, 0);

  // Both files saved between frames: the next frame shows the new graph at
  // the time the player had reached, not two seconds on.
  saveProduction("Second", "t * 2");
  ticks.now = 1500;
  settle(loop, host);
  EXPECT_EQ(generations, 1);
  EXPECT_FLOAT_EQ(host.frames.back().time, 1.5f);
  EXPECT_EQ(host.frames.back().title, "Second");
  EXPECT_FLOAT_EQ(host.frames.back().radius, 3.0f);
  EXPECT_EQ(host.frames.back().notice, "");
  EXPECT_NE(terminal.str().find("valcor: reloaded " + main + " at 1.50 s"), std::string::npos) << terminal.str();
  // And plays on from there.
  ticks.now += 500;
  settle(loop, host);
  EXPECT_FLOAT_EQ(host.frames.back().time, 2.0f);

  // A broken edit: the error on the terminal and over the picture, with its
  // place; the last good graph plays on and nothing was generated.
  save(ball, "ball = SphereMesh { radius: expr { value = t * } }\n");
  ticks.now += 100;
  settle(loop, host);
  const Shown broken = host.frames.back();
  EXPECT_FLOAT_EQ(broken.time, 2.1f);
  EXPECT_EQ(broken.title, "Second");
  EXPECT_FLOAT_EQ(broken.radius, 4.2f);
  EXPECT_EQ(broken.notice.rfind(ball + ":1:", 0), 0u) << broken.notice;
  EXPECT_NE(broken.notice.find("error"), std::string::npos) << broken.notice;
  EXPECT_EQ(broken.notice.find('\n'), std::string::npos) << broken.notice;
  EXPECT_NE(terminal.str().find(broken.notice), std::string::npos) << terminal.str();
  EXPECT_EQ(generations, 1);
  // The line stays on every frame until a save mends it.
  ticks.now += 100;
  settle(loop, host);
  EXPECT_EQ(host.frames.back().notice, broken.notice);

  // Paused, the files are still followed. Undoing the mistake gives the
  // block that plays already: the line goes, nothing is rebuilt, the time
  // stays.
  host.events.push_back({PlayerEvent::Event, PlayerKey::Pause});
  settle(loop, host);
  size_t framesBefore = host.frames.size();
  float pausedAt = clock.time();
  save(ball, "ball = SphereMesh { radius: expr { value = t * 2 } }\n");
  ticks.now += 300;
  settle(loop, host);
  ASSERT_EQ(host.frames.size(), framesBefore + 1);
  EXPECT_EQ(host.frames.back().notice, "");
  EXPECT_FLOAT_EQ(host.frames.back().time, pausedAt);
  EXPECT_TRUE(clock.isPaused());
  EXPECT_EQ(generations, 1);
}

TEST_F(LiveReloadTest, NothingIsCompiledWhileNoFileChanges) {
  saveProduction("Still", "t");
  std::ostringstream terminal;
  LiveReload live(main, terminal);
  Production production;
  ASSERT_NO_FATAL_FAILURE(start(live, production));
  // Polls without a save do nothing, however many; removing a file is a
  // change, and the error it gives names the missing file.
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(live.poll(float(i) / 30.0f));
  EXPECT_EQ(terminal.str(), "");
  std::filesystem::remove(ball);
  EXPECT_FALSE(live.poll(2.0f));
  EXPECT_NE(live.notice().find("ball.valcor"), std::string::npos) << live.notice();
  // Making the file again mends it.
  live.attach(production, [](Production& p) { p.generate(nullptr, nullptr); });
  save(ball, "ball = SphereMesh { radius: expr { value = t + 1 } }\n");
  EXPECT_TRUE(live.poll(2.5f));
  EXPECT_EQ(live.notice(), "");
  EXPECT_EQ(production.title(), "Still");
}

}  // namespace
}  // namespace valcor
