#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "manual_ticks.h"
#include "shell/main_loop.h"
#include "shell/player_options.h"

namespace valcor {
namespace {

using test::ManualTicks;

// Records what the loop asks of the device; events come from a queue.
class RecordingHost : public PlayerHost {
 public:
  PlayerEvent pumpEvent() override {
    ++pumps;
    if (events.empty()) return {};
    PlayerEvent e = events.front();
    events.pop_front();
    return e;
  }
  void waitForEvent(int32_t milliseconds) override { waits.push_back(milliseconds); }
  bool beginFrame() override {
    ++beginFrames;
    return !deviceLost;
  }
  bool renderFrame(float time) override {
    frames.push_back(time);
    return time > endTime;
  }
  void endFrame() override { ++endFrames; }
  void toggleFullscreen() override { ++fullscreenToggles; }
  void toggleInspector() override { ++inspectorToggles; }
  void drawOverlay(const FrameFigures&) override { ++overlays; }
  void drawNotice(const std::string& line) override { notices.push_back(line); }

  std::deque<PlayerEvent> events;
  std::vector<float> frames;
  std::vector<int32_t> waits;
  std::vector<std::string> notices;
  int32_t pumps = 0, beginFrames = 0, endFrames = 0, fullscreenToggles = 0, overlays = 0, inspectorToggles = 0;
  float endTime = 1000.0f;
  bool deviceLost = false;
};

PlayerEvent key(PlayerKey k) { return {PlayerEvent::Event, k}; }

struct LoopFixture : ::testing::Test {
  ManualTicks ticks;
  RecordingHost host;
  TickPlaybackClock clock{ticks, 0.0f};
  MainLoop loop{host, clock, ticks, LoopSettings{}};

  // Runs iterations until the queue is empty and the loop would wait.
  void settle() {
    for (int i = 0; i < 100; ++i) {
      size_t waited = host.waits.size();
      ASSERT_TRUE(loop.step());
      if (host.waits.size() > waited && host.events.empty()) return;
    }
  }
};

// A start notice (the sound device that did not open) shows over the frames
// of the first seconds only, and not after.
TEST(LoopNotice, StartNoticeShowsOverTheFirstSeconds) {
  ManualTicks ticks;
  RecordingHost host;
  TickPlaybackClock clock{ticks, 0.0f};
  LoopSettings settings;
  settings.startNotice = "Couldn't create sound buffer!";
  MainLoop loop{host, clock, ticks, settings};
  struct Case {
    int64_t milliseconds;
    bool shown;
  } cases[] = {{0, true}, {2000, true}, {4960, true}, {5000, false}, {9000, false}};
  for (const Case& c : cases) {
    ticks.now = c.milliseconds;
    size_t frames = host.frames.size(), notices = host.notices.size();
    for (int i = 0; i < 4 && host.frames.size() == frames; ++i) ASSERT_TRUE(loop.step());
    ASSERT_EQ(host.frames.size(), frames + 1) << c.milliseconds;
    EXPECT_EQ(host.notices.size(), notices + (c.shown ? 1 : 0)) << c.milliseconds;
    if (c.shown) {
      EXPECT_EQ(host.notices.back(), settings.startNotice);
    }
  }
}

TEST_F(LoopFixture, FramesComeOnlyWhenMoreThanAThirtiethOfASecondHasPassed) {
  settle();  // the first frame, at time 0
  ASSERT_EQ(host.frames.size(), 1u);
  // Cases: milliseconds after the last frame, whether a frame comes. 33 ms
  // is 0.033 s, below the single-precision 1/30 (0.033333335).
  struct Case {
    int64_t after;
    bool frame;
  } cases[] = {{10, false}, {33, false}, {34, true}, {34 + 33, false}, {34 + 34, true}};
  for (const Case& c : cases) {
    size_t before = host.frames.size();
    ticks.now = c.after;
    settle();
    EXPECT_EQ(host.frames.size() - before, c.frame ? 1u : 0u) << "at " << c.after << " ms";
  }
  // beginFrame is asked only for frames that are made.
  EXPECT_EQ(host.beginFrames, int32_t(host.frames.size()));
  EXPECT_EQ(host.endFrames, int32_t(host.frames.size()));
  EXPECT_FLOAT_EQ(host.frames.back(), 0.068f);
}

TEST_F(LoopFixture, NoFrameWhileEventsKeepArriving) {
  settle();
  ticks.now = 500;
  for (int i = 0; i < 50; ++i) {
    host.events.push_back(PlayerEvent{PlayerEvent::Event, PlayerKey::None});
    ASSERT_TRUE(loop.step());
  }
  EXPECT_EQ(host.frames.size(), 1u);
  ASSERT_TRUE(loop.step());  // the queue is empty now
  EXPECT_EQ(host.frames.size(), 2u);
}

TEST_F(LoopFixture, WaitsForTheNextFrameTimeInsteadOfSpinning) {
  settle();
  ticks.now = 10;
  ASSERT_TRUE(loop.step());
  ASSERT_FALSE(host.waits.empty());
  // 33.33 ms after the frame at 0, less the 10 already gone.
  EXPECT_EQ(host.waits.back(), 24);
}

TEST_F(LoopFixture, ALostDeviceSkipsTheFrameAndTriesAgain) {
  settle();
  host.deviceLost = true;
  ticks.now = 100;
  ASSERT_TRUE(loop.step());
  ASSERT_TRUE(loop.step());
  EXPECT_EQ(host.frames.size(), 1u);
  EXPECT_EQ(host.beginFrames, 3);
  host.deviceLost = false;
  ASSERT_TRUE(loop.step());
  // The skipped frames did not count as made: the next one comes at once.
  ASSERT_EQ(host.frames.size(), 2u);
  EXPECT_FLOAT_EQ(host.frames.back(), 0.1f);
}

TEST_F(LoopFixture, QuitEndsTheLoopWithoutAnotherFrame) {
  settle();
  ticks.now = 1000;
  host.events.push_back(PlayerEvent{PlayerEvent::Quit, PlayerKey::None});
  LoopOutcome outcome = loop.run();
  EXPECT_FALSE(outcome.finished);
  EXPECT_EQ(host.frames.size(), 1u);
}

TEST_F(LoopFixture, TheEndOfTheTimelineEndsTheLoop) {
  host.endTime = 0.05f;
  int64_t step = 0;
  // Time advances by 10 ms per wait.
  while (loop.step()) {
    ticks.now = (++step) * 10;
    ASSERT_LT(step, 1000);
  }
  EXPECT_GT(host.frames.back(), 0.05f);
  EXPECT_LE(host.frames.back(), 0.05f + 0.034f + 0.01f);
}

TEST(MainLoopTest, LoopStartsAgainAtTheEnd) {
  ManualTicks ticks;
  RecordingHost host;
  host.endTime = 0.05f;
  TickPlaybackClock clock(ticks, 0.0f);
  LoopSettings settings;
  settings.loop = true;
  MainLoop loop(host, clock, ticks, settings);
  for (int64_t step = 1; step <= 200; ++step) {
    ASSERT_TRUE(loop.step());
    ticks.now = step * 10;
  }
  // After the end the next frame shows the start again.
  bool restarted = false;
  for (size_t i = 1; i < host.frames.size(); ++i)
    if (host.frames[i - 1] > 0.05f && host.frames[i] <= 0.01f) restarted = true;
  EXPECT_TRUE(restarted);
}

// --watch: the end pauses on the last frame inside the timeline, which is
// drawn again; Home restarts.
TEST(MainLoopTest, HoldingAtTheEndPausesThereInsteadOfEnding) {
  ManualTicks ticks;
  RecordingHost host;
  host.endTime = 0.05f;
  TickPlaybackClock clock(ticks, 0.0f);
  LoopSettings settings;
  settings.holdAtEnd = true;
  MainLoop loop(host, clock, ticks, settings);
  for (int64_t step = 1; step <= 100; ++step) {
    ASSERT_TRUE(loop.step());
    ticks.now = step * 10;
  }
  EXPECT_TRUE(clock.isPaused());
  ASSERT_GE(host.frames.size(), 3u);
  float held = host.frames.back();
  EXPECT_LE(held, 0.05f);
  EXPECT_GT(host.frames[host.frames.size() - 2], 0.05f);  // the frame that found the end
  EXPECT_FLOAT_EQ(host.frames[host.frames.size() - 3], held);
  EXPECT_FLOAT_EQ(clock.time(), held);
  host.events.push_back(key(PlayerKey::Restart));
  ASSERT_TRUE(loop.step());
  ASSERT_TRUE(loop.step());
  EXPECT_FLOAT_EQ(host.frames.back(), 0.0f);
}

// Out of the pause the end makes, a seek plays on; a pause of the user's
// own stays through the seek, also when the end came after it.
TEST(MainLoopTest, ASeekFromTheEndsPausePlaysOnAndTheUsersPauseStays) {
  struct Case {
    const char* name;
    std::vector<PlayerKey> keys;
    bool paused;
  };
  const Case cases[] = {
      {"back", {PlayerKey::SeekBack}, false},
      {"forward past the end: held there again", {PlayerKey::SeekForward}, true},
      {"home", {PlayerKey::Restart}, false},
      {"resumed, paused by hand, back", {PlayerKey::Pause, PlayerKey::Pause, PlayerKey::SeekBack}, true},
      {"resumed by hand, back", {PlayerKey::Pause, PlayerKey::SeekBack}, false},
  };
  for (const Case& c : cases) {
    ManualTicks ticks;
    RecordingHost host;
    host.endTime = 2.0f;
    TickPlaybackClock clock(ticks, 0.0f);
    LoopSettings settings;
    settings.holdAtEnd = true;
    settings.seekStep = 1.0f;
    MainLoop loop(host, clock, ticks, settings);
    for (int64_t step = 1; step <= 300 && !clock.isPaused(); ++step) {
      ASSERT_TRUE(loop.step());
      ticks.now = step * 10;
    }
    ASSERT_TRUE(clock.isPaused()) << c.name;
    for (PlayerKey k : c.keys) {
      host.events.push_back(key(k));
      ASSERT_TRUE(loop.step());
    }
    ASSERT_TRUE(loop.step());
    if (c.paused) {
      EXPECT_TRUE(clock.isPaused()) << c.name;
      continue;
    }
    EXPECT_FALSE(clock.isPaused()) << c.name;
    float seeked = host.frames.back();
    ticks.now += 500;
    ASSERT_TRUE(loop.step());
    EXPECT_GT(host.frames.back(), seeked) << c.name << ": the picture moves on";
  }
}

TEST_F(LoopFixture, PauseHoldsThePictureAndResumeGoesOnFromThere) {
  settle();
  ticks.now = 1000;
  settle();
  host.events.push_back(key(PlayerKey::Pause));
  settle();
  float paused = host.frames.back();
  EXPECT_FLOAT_EQ(paused, 1.0f);
  size_t framesWhilePaused = host.frames.size();
  ticks.now = 5000;
  settle();
  EXPECT_EQ(host.frames.size(), framesWhilePaused);
  host.events.push_back(key(PlayerKey::Pause));
  settle();
  EXPECT_FLOAT_EQ(host.frames.back(), 1.0f);
  ticks.now = 5500;
  settle();
  EXPECT_FLOAT_EQ(host.frames.back(), 1.5f);
}

TEST_F(LoopFixture, SeekKeysMoveFiveSecondsAndHomeRestarts) {
  ticks.now = 8000;
  settle();
  // Each key shows its frame at once, whatever the pace.
  struct Case {
    PlayerKey key;
    float time;
  } cases[] = {{PlayerKey::SeekBack, 3.0f},
               {PlayerKey::SeekBack, 0.0f},  // not below 0
               {PlayerKey::SeekForward, 5.0f},
               {PlayerKey::SeekForward, 10.0f},
               {PlayerKey::Restart, 0.0f}};
  for (const Case& c : cases) {
    host.events.push_back(key(c.key));
    settle();
    EXPECT_FLOAT_EQ(host.frames.back(), c.time);
  }
}

TEST_F(LoopFixture, TabTogglesTheOverlayAndFTheFullScreen) {
  settle();
  EXPECT_EQ(host.overlays, 0);
  host.events.push_back(key(PlayerKey::Overlay));
  settle();
  EXPECT_TRUE(loop.overlayShown());
  EXPECT_EQ(host.overlays, 1);
  host.events.push_back(key(PlayerKey::Fullscreen));
  settle();
  EXPECT_EQ(host.fullscreenToggles, 1);
}

// The inspector's keys: I toggles it, a widget change draws the frame again
// at once (paused too), and a click on its timeline seeks there.
TEST_F(LoopFixture, InspectorTogglesRedrawsAndSeeks) {
  settle();
  clock.setPaused(true);
  size_t drawn = host.frames.size();
  host.events.push_back(key(PlayerKey::Inspector));
  settle();
  EXPECT_EQ(host.inspectorToggles, 1);
  EXPECT_EQ(host.frames.size(), drawn + 1);
  host.events.push_back(key(PlayerKey::Redraw));
  settle();
  EXPECT_EQ(host.frames.size(), drawn + 2);
  struct Case {
    float to, shown;
  } cases[] = {{7.25f, 7.25f}, {0.5f, 0.5f}, {-3.0f, 0.0f}};
  for (const Case& c : cases) {
    host.events.push_back({PlayerEvent::Event, PlayerKey::SeekTo, c.to});
    settle();
    EXPECT_FLOAT_EQ(host.frames.back(), c.shown) << c.to;
    EXPECT_TRUE(clock.isPaused());
  }
}

TEST(MainLoopTest, FrameIntervalFollowsTheFrameCap) {
  ManualTicks ticks;
  RecordingHost host;
  TickPlaybackClock clock(ticks, 2.0f);
  LoopSettings settings;
  settings.frameInterval = frameInterval(60);
  MainLoop loop(host, clock, ticks, settings);
  for (int64_t ms = 0; ms <= 100; ++ms) {
    ticks.now = ms;
    ASSERT_TRUE(loop.step());
    while (!host.events.empty()) loop.step();
  }
  // Frames at 2.0 (the --from start), then every 17 ms: the first whole
  // millisecond past 1/60 s.
  EXPECT_FLOAT_EQ(host.frames.front(), 2.0f);
  EXPECT_EQ(host.frames.size(), 6u);
  EXPECT_FLOAT_EQ(host.frames.back(), 2.085f);
}

}  // namespace
}  // namespace valcor
