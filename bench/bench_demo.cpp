// The built-in production against its targets, on the headless device
// (llvmpipe without a GPU): generating all content at start-up (under 2 s),
// frames at 640 x 360 (at least 30 per second) and at 1280 x 720 (at least
// 5 per second, the rate `valcor render` needs), each part of the piece on
// its own, with where each part's frame goes on the GPU pass by pass; and
// the size of the embedded block.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_report.h"
#include "ops/loader.h"
#include "ops/registry.h"
#include "render/render_context.h"
#include "shell/startup.h"
#include "tools/embedded_project.h"
#include "tools/render_tool.h"

namespace valcor {
namespace {

constexpr int32_t FramesPerRun = 30;
struct Part {
  const char* name;
  double from;
};
// One second of each part of the piece, played at 30 frames per second.
constexpr Part Parts[] = {{"opening", 20.0}, {"hall", 44.0}, {"break", 58.0}, {"tunnel", 76.0}, {"ending", 92.0}};
struct Size {
  const char* name;
  int32_t width, height;
};
constexpr Size Sizes[] = {{"360p", 640, 360}, {"720p", 1280, 720}};

// Per part at 640 x 360: the GPU milliseconds per frame of every timed pass
// group (renderer passes, effects by kind, compositing), by name, in the
// order they first ran.
struct PassShare {
  std::string name;
  double gpuMs = 0.0;
  int32_t frames = 0;
};
std::map<std::string, std::vector<PassShare>> passShares;

void addPassTimes(std::vector<PassShare>& shares, const PassTimes& times) {
  for (int32_t g = 0; g < times.count; ++g) {
    if (times.gpuMs[g] < 0.0f || times.names[g] == nullptr) continue;
    auto it = std::find_if(shares.begin(), shares.end(), [&](const PassShare& s) { return s.name == times.names[g]; });
    if (it == shares.end()) it = shares.insert(shares.end(), PassShare{times.names[g]});
    it->gpuMs += times.gpuMs[g];
    it->frames += 1;
  }
}

void frames(benchmark::State& state, int32_t sizeIndex, int32_t partIndex) {
  startUp();
  const Size size = Sizes[sizeIndex];
  CaptureSession session;
  std::string error;
  std::vector<std::string> warnings;
  if (!session.open("", size.width, size.height, true, error, warnings)) {
    state.SkipWithError(("no headless device: " + error).c_str());
    return;
  }
  Array<uint8_t> rgba;
  // Bring simulations and particles to the part first, as playback would.
  for (int32_t i = 0; i < 30; ++i) session.renderFrame(float(Parts[partIndex].from - 1.0 + i / 30.0), rgba, error);
  std::vector<PassShare>& shares = passShares[Parts[partIndex].name];
  shares.clear();
  for (auto _ : state) {
    for (int32_t i = 0; i < FramesPerRun; ++i) {
      if (!session.renderFrame(float(Parts[partIndex].from + i / 30.0), rgba, error)) state.SkipWithError(error.c_str());
      if (sizeIndex == 0 && session.context() != nullptr) addPassTimes(shares, session.context()->passTimes());
    }
  }
}

// Device, shaders, render context, loading and generation of all content.
void startUpGeneration(benchmark::State& state) {
  startUp();
  for (auto _ : state) {
    CaptureSession session;
    std::string error;
    std::vector<std::string> warnings;
    if (!session.open("", 640, 360, true, error, warnings)) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
}

void registerAll() {
  benchmark::RegisterBenchmark("startUpGeneration", startUpGeneration)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(3);
  for (int32_t s = 0; s < 2; ++s)
    for (int32_t p = 0; p < int32_t(std::size(Parts)); ++p)
      benchmark::RegisterBenchmark((std::string("frames/") + Sizes[s].name + "/" + Parts[p].name).c_str(), frames, s, p)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Iterations(2);
}

}  // namespace
}  // namespace valcor

int main(int argc, char** argv) {
  using namespace valcor;
  benchmark::Initialize(&argc, argv);
  registerAll();
  bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  bench::TargetTable table("demo");
  auto start = reporter.times.find("startUpGeneration");
  if (start != reporter.times.end()) table.below("start-up generation of all content", start->second, 2000, "ms");
  const double limits[] = {30.0, 5.0};
  const char* labels[] = {"frames per second at 640 x 360", "frames per second at 1280 x 720"};
  for (int32_t s = 0; s < 2; ++s) {
    double slowest = 0.0;
    for (const Part& part : Parts) {
      auto t = reporter.times.find(std::string("frames/") + Sizes[s].name + "/" + part.name);
      if (t == reporter.times.end()) continue;
      double fps = FramesPerRun * 1000.0 / t->second;
      table.figure(std::string(labels[s]) + ", " + part.name, bench::formatted("%.1f fps", fps));
      if (slowest == 0.0 || fps < slowest) slowest = fps;
    }
    if (slowest > 0.0) table.atLeast(std::string(labels[s]) + ", slowest part", slowest, limits[s], "fps");
  }
  for (const Part& part : Parts) {
    auto shares = passShares.find(part.name);
    if (shares == passShares.end() || shares->second.empty()) continue;
    std::string line;
    double total = 0.0;
    for (const PassShare& p : shares->second) {
      const double ms = p.frames > 0 ? p.gpuMs / p.frames : 0.0;
      total += ms;
      line += (line.empty() ? "" : ", ") + p.name + " " + bench::formatted("%.1f", ms);
    }
    table.figure(std::string("GPU ms per frame at 640 x 360, ") + part.name,
                 bench::formatted("%.1f total: ", total) + line);
  }
  startUp();
  EmbeddedBlock block = embeddedProject();
  LoadResult load = loadProject(block.bytes, block.length);
  uint32_t operators = load.ok && storeAt(0) != nullptr ? storeAt(0)->operatorCount() : 0;
  table.figure("embedded block", std::to_string(block.length) + " bytes, " + std::to_string(operators) + " operators");
  table.print();
  benchmark::Shutdown();
  return 0;
}
