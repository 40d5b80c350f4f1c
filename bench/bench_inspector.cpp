// Playback with the inspector open against playback without it: frames of
// the built-in production at 640 x 360 on the headless device, each frame
// drawn and read back, with and without the inspector's panels drawn over
// it (a bitmap selected, so that its preview is drawn too). Interleaved
// runs; the target is the median of the paired ratios, at most 1.10.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_report.h"
#include "ops/operator.h"
#include "render/render_context.h"
#include "sequencer/sequencer_operator.h"
#include "shell/inspector.h"
#include "shell/startup.h"
#include "tools/production.h"
#include "tools/render_tool.h"

namespace valcor {
namespace {

constexpr int32_t FramesPerRun = 30;
constexpr float From = 44.0f;

void frames(benchmark::State& state, bool inspect) {
  startUp();
  CaptureSession session;
  std::string error;
  std::vector<std::string> warnings;
  if (!session.open("", 640, 360, true, error, warnings)) {
    state.SkipWithError(("no headless device: " + error).c_str());
    return;
  }
  Inspector inspector(session.production(), "");
  inspector.toggle();
  Array<Operator*> all;
  session.production().root()->collectDependencies(all);
  for (Operator* op : all)
    if (op->category() == CategoryBitmap) {
      inspector.select(op->id);
      break;
    }
  Array<uint8_t> rgba;
  std::vector<PassFigure> passes;
  auto draw = [&](RenderContext* context, float t) {
    session.production().drawFrame(context, t);
    if (!inspect) return;
    GraphicsDevice* device = deviceOf(context);
    inspector.draw(device->width(), device->height(), t, passes);
  };
  for (auto _ : state) {
    for (int32_t i = 0; i < FramesPerRun; ++i) {
      const float t = From + float(i) / 30.0f;
      if (!session.renderWith([&](RenderContext* c) { draw(c, t); }, rgba, error)) state.SkipWithError(error.c_str());
    }
  }
}

}  // namespace
}  // namespace valcor

int main(int argc, char** argv) {
  using namespace valcor;
  bench::InterleavedArguments arguments(argc, argv, 5);
  int count = arguments.count;
  benchmark::Initialize(&count, arguments.values());
  benchmark::RegisterBenchmark("framesInspected", frames, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
  benchmark::RegisterBenchmark("framesPlain", frames, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
  bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench::TargetTable table("inspector");
  table.pairAtMost(reporter, "frame time with the inspector open / without, 640 x 360", "framesInspected", "framesPlain",
                   1.10);
  table.print();
  benchmark::Shutdown();
  return 0;
}
