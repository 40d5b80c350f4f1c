// Frames reached by advancing without drawing, from snapshots, in chunks or
// by `valcor frame --time` are the frames of one render from 0, byte for
// byte, on a small production whose picture carries history: a fluid, a
// particle system and an expression that sums random steps in a register.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <deque>
#include <map>
#include <sstream>

#include "effects/effect_node.h"
#include "gfx/gl_device.h"
#include "ops/operator.h"
#include "sequencer/frame_stepper.h"
#include "shell/main_loop.h"
#include "shell/manual_ticks.h"
#include "shell/player.h"
#include "shell/startup.h"
#include "tool_run.h"
#include "tools/project_file.h"
#include "tools/render_tool.h"

namespace valcor {
namespace {

using test::tempPath;

// The program opens a headless device; the GL driver's blocks for the
// process are left to the in-process device tests, as for frame and gfx-check.
test::ToolRun runValcor(const std::string& arguments) {
  return test::runValcor(arguments, "env ASAN_OPTIONS=detect_leaks=0");
}

constexpr const char* HistorySource = R"(
ink = FluidMesh(
  PointMesh(TransformMesh(SphereMesh { segments: (6, 4) }) {
    scale: (0.2, 0.2, 0.01)
    translation: expr { value = (0.5 + 0.25 * sin(t * 3), 0.5, 0.005) }
  }) { color: #ff7a20 emissionRate: 4 diffusion: 0.05 fadeRate: 0.25 }
) {
  time: expr { value = t }
  gridSize: (16, 16, 1)
  reservedSize: (16, 16, 1)
  domainSize: (1, 1, 0.01)
  emitter: TransformMesh(SphereMesh) { scale: (0.3, 0.3, 0.01) translation: (0.5, 0.4, 0.005) }
  emitterStrength: 6
  viscosity: 0.05
}
sparks = ParticleModel {
  emitterMode: 1
  emitter: GridMesh { segments: (2, 2) size: (2, 1) }
  rate: 40 lifetime: 1.5 variance: 0.6 gravity: 0.5
}
spin = TransformModel(MeshModel(SphereMesh { segments: (8, 4) })) {
  rotation: expr {
    r0.x = r0.x + dt * (1 + random(2))
    value = (r0.x, r0.x * 0.5, 0)
  }
}
scene = MergeModel(@sparks, @spin, LightModel { position: (0, 4, -3) range: 20 ambient: #404040 })
view = SceneEffect(@scene) { eye: (0, 1, -5) target: (0, 0.5, 0) }
project = SequencerOperator(
  BitmapEntry(FluidBitmap { widthExponent: 4 heightExponent: 4 fluid: @ink }) { duration: 4 },
  EffectEntry(@view) { duration: 4 track: 1 blendMode: lighter }
) { name: "history" }
)";

std::string writeHistorySource(const std::string& name) {
  std::string path = tempPath(name);
  std::ofstream(path) << HistorySource;
  return path;
}

// The in-process tests share one session, open for the life of the test
// program as the graphics tests keep their device: closing a device unloads
// the GL driver's compiled code with blocks it keeps for the process. Each
// test loads the production anew and generates it, so each starts from a
// fresh graph.
CaptureSession& historySession(const std::string& source) {
  static CaptureSession* session = nullptr;
  std::string error;
  std::vector<std::string> warnings;
  if (session == nullptr) {
    startUp();
    session = new CaptureSession();
    EXPECT_TRUE(session->open(source, 48, 27, true, error, warnings)) << error;
    return *session;
  }
  std::vector<uint8_t> block;
  std::ostringstream messages;
  EXPECT_TRUE(readProjectBlock(source, block, messages)) << messages.str();
  EXPECT_TRUE(session->production().load(block.data(), block.size(), error, warnings)) << error;
  session->production().generate(session->context(), nullptr);
  return *session;
}

void removeDir(const std::string& dir) {
  for (const std::string& name : test::filesIn(dir)) std::remove((dir + "/" + name).c_str());
  std::remove(dir.c_str());
}

TEST(FrameGridTest, FramesAtAndAroundTimes) {
  struct Case {
    FrameGrid grid;
    double t;
    int64_t atOrAfter, atOrBefore;
  };
  const Case cases[] = {
      {{30, 1}, 0.0, 0, 0},       {{30, 1}, -1.0, 0, 0},          {{30, 1}, 1.0, 30, 30},
      {{30, 1}, 1.01, 31, 30},    {{30, 1}, 95.0, 2850, 2850},     {{10, 1}, 1.3, 13, 13},
      {{60000, 1001}, 1.0, 60, 59}, {{60000, 1001}, 1001.0 / 60000.0 * 7, 7, 7}, {{1, 12}, 6.0, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.grid.frameAtOrAfter(c.t), c.atOrAfter) << c.grid.numerator << "/" << c.grid.denominator << " at " << c.t;
    EXPECT_EQ(c.grid.frameAtOrBefore(c.t), c.atOrBefore) << c.grid.numerator << "/" << c.grid.denominator << " at " << c.t;
  }
  // The frame times are the render's, one division each.
  FrameRate ntsc{60000, 1001};
  const FrameGrid ntscGrid{60000, 1001};
  EXPECT_EQ(ntscGrid.timeOf(215784), float(frameTime(215784, ntsc, 0.0)));
}

TEST(FrameGridTest, ChunksShareTheSpanWithoutGaps) {
  struct Case {
    FrameSpan whole;
    int64_t n;
    std::vector<FrameSpan> chunks;
  };
  const Case cases[] = {
      {{0, 20}, 3, {{0, 6}, {6, 13}, {13, 20}}},
      {{45, 120}, 4, {{45, 63}, {63, 82}, {82, 101}, {101, 120}}},
      {{0, 2}, 3, {{0, 0}, {0, 1}, {1, 2}}},
      {{0, 3000}, 1, {{0, 3000}}},
  };
  for (const Case& c : cases)
    for (int64_t k = 1; k <= c.n; ++k) {
      FrameSpan s = chunkOf(c.whole, k, c.n);
      EXPECT_EQ(s.first, c.chunks[size_t(k - 1)].first) << k << "/" << c.n;
      EXPECT_EQ(s.end, c.chunks[size_t(k - 1)].end) << k << "/" << c.n;
    }
  struct Text {
    const char* text;
    bool ok;
    int64_t k, n;
  };
  const Text texts[] = {{"1/3", true, 1, 3}, {"3/3", true, 3, 3}, {"100000/100000", true, 100000, 100000},
                        {"4/3", false, 0, 0}, {"0/3", false, 0, 0}, {"1/0", false, 0, 0},
                        {"2", false, 0, 0},   {"1/3x", false, 0, 0}, {"-1/3", false, 0, 0},
                        {"1/100001", false, 0, 0}};
  for (const Text& t : texts) {
    int64_t k = 0, n = 0;
    EXPECT_EQ(parseChunk(t.text, k, n), t.ok) << t.text;
    if (t.ok) {
      EXPECT_EQ(k, t.k) << t.text;
      EXPECT_EQ(n, t.n) << t.text;
    }
  }
  EXPECT_EQ(firstFrameAtOrAfter(1.3, FrameRate{10, 1}), 13);
  EXPECT_EQ(firstFrameAtOrAfter(0.75, FrameRate{10, 1}), 8);
  EXPECT_EQ(firstFrameAtOrAfter(2.0, FrameRate{30, 1}), 60);
}

// Chunks, a later start and `frame --time` against one render from 0.
TEST(FrameSteppingTool, ChunksLaterStartsAndSingleFramesMatchOneRender) {
  std::string source = writeHistorySource("history.valcor");
  std::string whole = tempPath("history_whole"), parts = tempPath("history_chunks"), later = tempPath("history_later");
  const std::string common = " --size 48x27 --fps 10 --to 2 --quiet --png ";
  test::ToolRun one = runValcor("render " + source + common + whole);
  ASSERT_EQ(one.exitCode, 0) << one.err;
  std::vector<std::string> frames = test::filesIn(whole);
  ASSERT_EQ(frames.size(), 20u);
  // The history shows: the picture moves.
  EXPECT_NE(test::readText(whole + "/frame000005.png"), test::readText(whole + "/frame000015.png"));

  for (int k = 1; k <= 3; ++k) {
    test::ToolRun chunk = runValcor("render " + source + common + parts + " --chunk " + std::to_string(k) + "/3");
    ASSERT_EQ(chunk.exitCode, 0) << chunk.err;
  }
  ASSERT_EQ(test::filesIn(parts), frames);
  for (const std::string& name : frames)
    EXPECT_EQ(test::readText(parts + "/" + name), test::readText(whole + "/" + name)) << name;

  // 0.75 s is between frames: the first one after it is frame 8, named so.
  test::ToolRun late = runValcor("render " + source + " --size 48x27 --fps 10 --from 0.75 --to 1.1 --quiet --png " + later);
  ASSERT_EQ(late.exitCode, 0) << late.err;
  std::vector<std::string> lateFrames = test::filesIn(later);
  ASSERT_EQ(lateFrames, (std::vector<std::string>{"frame000008.png", "frame000009.png", "frame000010.png"}));
  for (const std::string& name : lateFrames)
    EXPECT_EQ(test::readText(later + "/" + name), test::readText(whole + "/" + name)) << name;

  struct Single {
    const char* time;
    const char* frame;
  };
  const Single singles[] = {{"1.3", "frame000013.png"}, {"1.35", "frame000013.png"}, {"1.9", "frame000019.png"}};
  std::string png = tempPath("history_single.png");
  for (const Single& s : singles) {
    test::ToolRun single =
        runValcor("frame " + source + " --time " + s.time + " --fps 10 --size 48x27 -o " + png);
    ASSERT_EQ(single.exitCode, 0) << single.err;
    EXPECT_EQ(test::readText(png), test::readText(whole + "/" + s.frame)) << "--time " << s.time;
  }

  test::ToolRun tooMany = runValcor("render " + source + " --size 48x27 --fps 10 --to 0.2 --chunk 1/3 --quiet --png " + parts);
  EXPECT_EQ(tooMany.exitCode, 1);
  EXPECT_NE(tooMany.err.find("invalid chunk: 1/3 of 2 frames has none"), std::string::npos) << tooMany.err;
  test::ToolRun badChunk = runValcor("render " + source + " --to 1 --chunk 4/3 --png " + parts);
  EXPECT_NE(badChunk.exitCode, 0);
  EXPECT_NE(badChunk.err.find("--chunk"), std::string::npos) << badChunk.err;

  std::remove(png.c_str());
  std::remove(source.c_str());
  removeDir(whole);
  removeDir(parts);
  removeDir(later);
}

// The built-in production at 4 frames per second up to the hall (fluid,
// particles and expression paths on the way): two chunks and a single frame
// against one render.
TEST(FrameSteppingTool, TheBuiltInProductionInChunksMatchesOneRender) {
  std::string whole = tempPath("builtin_whole"), parts = tempPath("builtin_chunks");
  std::string png = tempPath("builtin_single.png");
  const std::string common = "render --size 48x27 --fps 4 --to 36 --quiet --png ";
  test::ToolRun one = runValcor(common + whole);
  ASSERT_EQ(one.exitCode, 0) << one.err;
  std::vector<std::string> frames = test::filesIn(whole);
  ASSERT_EQ(frames.size(), 144u);
  for (int k = 1; k <= 2; ++k) {
    test::ToolRun chunk = runValcor(common + parts + " --chunk " + std::to_string(k) + "/2");
    ASSERT_EQ(chunk.exitCode, 0) << chunk.err;
  }
  ASSERT_EQ(test::filesIn(parts), frames);
  for (const std::string& name : frames)
    EXPECT_EQ(test::readText(parts + "/" + name), test::readText(whole + "/" + name)) << name;
  test::ToolRun single =
      runValcor("frame --time 33.6 --fps 4 --size 48x27 -o " + png);
  ASSERT_EQ(single.exitCode, 0) << single.err;
  EXPECT_EQ(test::readText(png), test::readText(whole + "/frame000134.png"));
  std::remove(png.c_str());
  removeDir(whole);
  removeDir(parts);
}

// In one process: frames drawn in order, then reached again by seeking
// backwards and forwards through the snapshots, with snapshots every few
// frames and with a memory limit so small that they thin out.
TEST(FrameSteppingSession, ResumingFromSnapshotsEqualsNeverStopping) {
  std::string source = writeHistorySource("history_session.valcor");
  struct Case {
    const char* name;
    SnapshotPolicy policy;
  };
  const Case cases[] = {
      {"every 4 frames", SnapshotPolicy{4, uint64_t(64) << 20, true}},
      {"thinned by a tiny limit", SnapshotPolicy{2, 1, true}},
  };
  std::vector<std::vector<uint8_t>> reference;
  for (const Case& c : cases) {
    CaptureSession& session = historySession(source);
    FrameStepper& stepper = session.production().startStepping(session.context(), FrameGrid{10, 1}, c.policy);
    Array<uint8_t> rgba;
    auto frame = [&](int64_t n) {
      std::string e;
      EXPECT_TRUE(session.renderGridFrame(n, rgba, e)) << e;
      return std::vector<uint8_t>(rgba.begin(), rgba.begin() + rgba.size());
    };
    if (reference.empty())
      for (int64_t n = 0; n < 20; ++n) reference.push_back(frame(n));
    else
      for (int64_t n = 0; n < 20; ++n) ASSERT_EQ(frame(n), reference[size_t(n)]) << c.name << ", frame " << n;
    EXPECT_GE(stepper.snapshotCount(), 1u) << c.name;
    EXPECT_GT(stepper.snapshotBytes(), 0u) << c.name;

    // Back to 7, on to 12, back to 3, forward to 17, back to 0.
    for (int64_t n : {7, 8, 9, 10, 11, 12, 3, 17, 18, 0, 1, 19}) {
      // Behind the stepper, a snapshot lies less than one interval before.
      if (n < stepper.position()) {
        EXPECT_LT(stepper.framesToReach(n), stepper.snapshotInterval()) << c.name << ", " << n;
      }
      ASSERT_EQ(frame(n), reference[size_t(n)]) << c.name << ", frame " << n << " after a seek";
    }
  }
  // The pooled targets go with the test; the next frame makes them again.
  releaseAllTargets();
  std::remove(source.c_str());
}

// The fluid's entry starting at 1 s: a seek back to 0 from past it remakes
// the fluid's bitmap from the fluid as it was there, so the entry's first
// frame after the seek is the one the first pass drew.
TEST(FrameSteppingSession, ASeekBackRemakesWhatALateEntryDrawsFromItsFluid) {
  std::string source = tempPath("history_late.valcor");
  std::ofstream(source) << R"(
sim = FluidMesh(PointMesh(SphereMesh { segments: (4, 3) }) { color: #ff8000 emissionRate: 4 }) {
  time: expr { value = t } gridSize: (8, 8, 1) speed: 2 emitter: SphereMesh { segments: (4, 3) }
}
project = SequencerOperator(
  BitmapEntry(FluidBitmap { widthExponent: 3 heightExponent: 3 fluid: @sim }) { start: 1 duration: 3 }
)
)";
  CaptureSession& session = historySession(source);
  session.production().startStepping(session.context(), FrameGrid{10, 1});
  Array<uint8_t> rgba;
  auto frame = [&](int64_t n) {
    std::string e;
    EXPECT_TRUE(session.renderGridFrame(n, rgba, e)) << e;
    return std::vector<uint8_t>(rgba.begin(), rgba.begin() + rgba.size());
  };
  std::vector<std::vector<uint8_t>> reference;
  for (int64_t n = 0; n < 14; ++n) reference.push_back(frame(n));
  for (int64_t n = 0; n < 14; ++n) ASSERT_EQ(frame(n), reference[size_t(n)]) << "frame " << n << " after a seek to 0";
  releaseAllTargets();
  std::remove(source.c_str());
}

// The player's loop and frames on a headless device: keys from a queue,
// every picture read back after it is presented.
class HeadlessPlayerHost : public PlayerHost {
 public:
  HeadlessPlayerHost(CaptureSession& session, int32_t fps)
      : device(static_cast<GlGraphicsDevice*>(deviceOf(session.context()))),
        frames(session.production(), session.context(), fps) {}
  PlayerEvent pumpEvent() override {
    if (keys.empty()) return {};
    PlayerKey k = keys.front();
    keys.pop_front();
    return {PlayerEvent::Event, k};
  }
  void waitForEvent(int32_t) override {}
  bool beginFrame() override { return device->beginFrame(); }
  bool renderFrame(float time) override { return frames.render(time); }
  void endFrame() override {
    device->endFrame();
    Array<uint8_t> rgba;
    EXPECT_TRUE(device->readBackBuffer(rgba));
    picture.assign(rgba.begin(), rgba.begin() + rgba.size());
  }

  GlGraphicsDevice* device;
  PlayerFrames frames;
  std::deque<PlayerKey> keys;
  std::vector<uint8_t> picture;
};

TEST(FrameSteppingPlayer, PausedAfterASeekShowsThePictureReachedByPlaying) {
  std::string source = writeHistorySource("history_player.valcor");
  CaptureSession& session = historySession(source);
  std::string error;
  std::vector<std::string> warnings;
  HeadlessPlayerHost host(session, 10);
  test::ManualTicks ticks;
  TickPlaybackClock clock(ticks, 0.0f);
  LoopSettings settings;
  settings.frameInterval = 0.1f;
  settings.seekStep = 0.7f;
  MainLoop loop(host, clock, ticks, settings);

  // Playing: a frame every 101 ms shows frames 0 ... 20 in turn.
  std::map<int64_t, std::vector<uint8_t>> played;
  for (int64_t k = 0; k <= 20; ++k) {
    ticks.now = k * 101;
    ASSERT_TRUE(loop.step());
    played.emplace(host.frames.shownFrame(), host.picture);
  }
  ASSERT_EQ(played.size(), 21u);

  // Paused at 2.02 s; back to 1.32 s (frame 13), 0.62 s (frame 6), home,
  // then forward to 0.7 s and 1.4 s.
  struct Step {
    PlayerKey key;
    int64_t frame;
  };
  const Step steps[] = {{PlayerKey::Pause, 20},      {PlayerKey::SeekBack, 13},    {PlayerKey::SeekBack, 6},
                        {PlayerKey::Restart, 0},     {PlayerKey::SeekForward, 7}, {PlayerKey::SeekForward, 14}};
  for (const Step& s : steps) {
    host.keys.push_back(s.key);
    ASSERT_TRUE(loop.step());
    ASSERT_TRUE(loop.step());
    EXPECT_TRUE(clock.isPaused());
    ASSERT_EQ(host.frames.shownFrame(), s.frame);
    EXPECT_EQ(host.picture, played[s.frame]) << "frame " << s.frame << " after a seek";
  }

  // A live reload: the graph is made anew and the frame shown again is the
  // new graph's, advanced from its frame 0.
  std::vector<uint8_t> block;
  std::ostringstream messages;
  ASSERT_TRUE(readProjectBlock(source, block, messages)) << messages.str();
  ASSERT_TRUE(session.production().load(block.data(), block.size(), error, warnings)) << error;
  session.production().generate(session.context(), nullptr);
  // The overlay key stands for the watcher's call to draw at once.
  host.keys.push_back(PlayerKey::Overlay);
  ASSERT_TRUE(loop.step());
  ASSERT_TRUE(loop.step());
  ASSERT_EQ(host.frames.shownFrame(), 14);
  ASSERT_NE(host.frames.stepper(), nullptr);
  EXPECT_EQ(host.frames.stepper()->position(), 15);
  EXPECT_EQ(host.picture, played[14]) << "frame 14 after a reload";
  releaseAllTargets();
  std::remove(source.c_str());
}

// Going to a frame far from the last one shows where it has got, as lines
// of the target time and the share of frames stepped; a frame reached at
// once, or the frame already shown, shows none.
TEST(FrameSteppingPlayer, ALongSeekShowsWhereItHasGot) {
  std::string source = writeHistorySource("history_progress.valcor");
  CaptureSession& session = historySession(source);
  auto* device = static_cast<GlGraphicsDevice*>(deviceOf(session.context()));
  PlayerFrames frames(session.production(), session.context(), 10);
  std::vector<std::string> lines;
  frames.progress = [&](const std::string& line) { lines.push_back(line); };
  auto show = [&](float t) {
    lines.clear();
    ASSERT_TRUE(device->beginFrame());
    frames.render(t);
    device->endFrame();
  };
  // With no delay, every step of the way to frame 32 (3.2 s) is a line.
  frames.progressDelay = 0.0;
  frames.lineInterval = 0.0;
  show(3.25f);
  ASSERT_FALSE(lines.empty());
  int previous = -1;
  for (const std::string& line : lines) {
    int percent = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "going to 0:03: %d %%", &percent), 1) << line;
    EXPECT_GE(percent, previous) << line;
    EXPECT_LE(percent, 100) << line;
    previous = percent;
  }
  show(3.25f);
  EXPECT_TRUE(lines.empty()) << "the frame shown is not gone to again";
  // With the player's own delay, the next frame comes long before it.
  frames.progressDelay = SeekProgressDelay;
  frames.lineInterval = 0.1;
  show(3.35f);
  EXPECT_EQ(frames.shownFrame(), 33);
  EXPECT_TRUE(lines.empty());
  releaseAllTargets();
  std::remove(source.c_str());
}

// The history ends at 4 s, which at 10 fps is exactly frame 40: that frame
// shows no entry. Holding at the end keeps frame 39's picture, not the black
// one at the end time.
TEST(FrameSteppingPlayer, HoldingAtTheEndKeepsTheLastPictureInsideTheTimeline) {
  std::string source = writeHistorySource("history_hold.valcor");
  CaptureSession& session = historySession(source);
  HeadlessPlayerHost host(session, 10);
  test::ManualTicks ticks;
  TickPlaybackClock clock(ticks, 0.0f);
  LoopSettings settings;
  settings.frameInterval = 0.1f;
  settings.holdAtEnd = true;
  MainLoop loop(host, clock, ticks, settings);
  std::vector<uint8_t> last;
  for (int64_t k = 0; k <= 45 && !clock.isPaused(); ++k) {
    ticks.now = k * 101;
    ASSERT_TRUE(loop.step());
    if (host.frames.shownFrame() == 39) last = host.picture;
  }
  ASSERT_TRUE(clock.isPaused());
  ASSERT_FALSE(last.empty());
  ASSERT_TRUE(loop.step());
  EXPECT_EQ(host.frames.shownFrame(), 39);
  EXPECT_EQ(host.picture, last);
  bool lit = false;
  for (size_t i = 0; i + 3 < last.size(); i += 4) lit = lit || last[i] != 0 || last[i + 1] != 0 || last[i + 2] != 0;
  EXPECT_TRUE(lit) << "the held picture is not the empty one";
  releaseAllTargets();
  std::remove(source.c_str());
}

}  // namespace
}  // namespace valcor
