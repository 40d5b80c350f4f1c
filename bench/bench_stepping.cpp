// Time on demand for the built-in production at 640 x 360 on the headless
// device: the frame at 95 s from a fresh start (device, generation, advancing
// without drawing, one draw; under 10 s), a frame at any time once a pass has
// left its snapshots (under 1 s), a player seek with snapshots (under 0.5 s)
// and the memory the snapshots hold, and how many simulated seconds one
// second of advancing without drawing covers (aim: at least 20).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench_report.h"
#include "gfx/device.h"
#include "ops/operator.h"
#include "sequencer/frame_stepper.h"
#include "shell/player.h"
#include "shell/startup.h"
#include "tools/render_tool.h"

namespace valcor {
namespace {

constexpr int32_t Width = 640, Height = 360;
constexpr int64_t Fps = 30;
// Times spread over the piece, in an order that seeks both ways.
constexpr double SeekTimes[] = {95.0, 17.3, 63.9, 42.1, 5.5, 88.8, 30.0};

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool openSession(benchmark::State& state, CaptureSession& session) {
  startUp();
  std::string error;
  std::vector<std::string> warnings;
  if (session.open("", Width, Height, true, error, warnings)) return true;
  state.SkipWithError(("no headless device: " + error).c_str());
  return false;
}

uint64_t snapshotMemory = 0;
size_t snapshotCount = 0;
double simulatedSeconds = 0.0;

// As `valcor frame --time 95` does it, from opening the device on.
void frameAt95Fresh(benchmark::State& state) {
  for (auto _ : state) {
    CaptureSession session;
    if (!openSession(state, session)) return;
    session.production().startStepping(session.context(), FrameGrid{Fps, 1});
    Array<uint8_t> rgba;
    std::string error;
    if (!session.renderGridFrame(FrameGrid{Fps, 1}.frameAtOrBefore(95.0), rgba, error)) state.SkipWithError(error.c_str());
  }
}

// Advancing the whole piece without drawing, from frame 0 each time.
void steppingRate(benchmark::State& state) {
  CaptureSession session;
  if (!openSession(state, session)) return;
  FrameStepper& stepper = session.production().startStepping(session.context(), FrameGrid{Fps, 1});
  const int64_t end = FrameGrid{Fps, 1}.frameAtOrAfter(double(session.production().endTime()));
  for (auto _ : state) {
    stepper.seek(0);
    auto started = std::chrono::steady_clock::now();
    stepper.seek(end);
    state.SetIterationTime(seconds(started));
  }
  simulatedSeconds = double(end) / double(Fps);
  snapshotMemory = stepper.snapshotBytes();
  snapshotCount = stepper.snapshotCount();
}

// One frame drawn and read back at each seek time, the snapshots of one
// pass already held; the iteration time is the slowest of them.
void frameWithSnapshots(benchmark::State& state) {
  CaptureSession session;
  if (!openSession(state, session)) return;
  FrameGrid grid{Fps, 1};
  FrameStepper& stepper = session.production().startStepping(session.context(), grid);
  stepper.seek(grid.frameAtOrAfter(double(session.production().endTime())));
  Array<uint8_t> rgba;
  std::string error;
  for (auto _ : state) {
    double slowest = 0.0;
    for (double t : SeekTimes) {
      auto started = std::chrono::steady_clock::now();
      if (!session.renderGridFrame(grid.frameAtOrBefore(t), rgba, error)) state.SkipWithError(error.c_str());
      slowest = std::max(slowest, seconds(started));
    }
    state.SetIterationTime(slowest);
  }
}

// The player's own frames: each seek time drawn through PlayerFrames after
// one pass; the slowest seek counts.
void playerSeek(benchmark::State& state) {
  CaptureSession session;
  if (!openSession(state, session)) return;
  GraphicsDevice* device = deviceOf(session.context());
  PlayerFrames frames(session.production(), session.context(), int32_t(Fps));
  device->beginFrame();
  frames.render(0.0f);
  device->endFrame();
  frames.stepper()->seek(FrameGrid{Fps, 1}.frameAtOrAfter(double(session.production().endTime())));
  for (auto _ : state) {
    double slowest = 0.0;
    for (double t : SeekTimes) {
      auto started = std::chrono::steady_clock::now();
      device->beginFrame();
      frames.render(float(t));
      device->endFrame();
      slowest = std::max(slowest, seconds(started));
    }
    state.SetIterationTime(slowest);
  }
}

void registerAll() {
  benchmark::RegisterBenchmark("frameAt95Fresh", frameAt95Fresh)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
  benchmark::RegisterBenchmark("steppingRate", steppingRate)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
  benchmark::RegisterBenchmark("frameWithSnapshots", frameWithSnapshots)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(2);
  benchmark::RegisterBenchmark("playerSeek", playerSeek)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
}

}  // namespace
}  // namespace valcor

int main(int argc, char** argv) {
  using namespace valcor;
  benchmark::Initialize(&argc, argv);
  registerAll();
  bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  bench::TargetTable table("stepping");
  auto ms = [&](const char* name) {
    auto it = reporter.times.find(name);
    return it == reporter.times.end() ? -1.0 : it->second;
  };
  if (double t = ms("frameAt95Fresh"); t >= 0.0) table.below("frame at 95 s, fresh start, 640 x 360", t / 1000.0, 10.0, "s");
  if (double t = ms("frameWithSnapshots"); t >= 0.0)
    table.below("frame at any time with snapshots, slowest", t / 1000.0, 1.0, "s");
  if (double t = ms("playerSeek"); t >= 0.0) table.below("player seek with snapshots, slowest", t / 1000.0, 0.5, "s");
  if (double t = ms("steppingRate"); t > 0.0) {
    table.atLeast("simulated seconds per second without drawing", simulatedSeconds * 1000.0 / t, 20.0, "x");
    table.figure("snapshot memory after one pass", bench::formatted("%.1f MiB", double(snapshotMemory) / 1048576.0) +
                                                        ", " + std::to_string(snapshotCount) + " snapshots");
  }
  table.print();
  benchmark::Shutdown();
  return 0;
}
