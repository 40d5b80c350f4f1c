// Playback with the inspector open against playback without it: frames of
// the built-in production at 640 x 360 on the headless device, each frame
// drawn and read back, with and without the inspector's panels drawn over
// it, one operator of each preview kind selected in turn (a bitmap, a mesh,
// a model, an effect, a path, an audio effect), each the last of its kind
// that the frames evaluate. Interleaved runs; the target for each kind is
// the median of the paired ratios, at most 1.10.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "bench_report.h"
#include "ops/operator.h"
#include "ops/catalogue.h"
#include "render/render_context.h"
#include "sequencer/sequencer_operator.h"
#include "shell/inspector.h"
#include "shell/inspector_model.h"
#include "shell/startup.h"
#include "tools/production.h"
#include "tools/render_tool.h"

namespace valcor {
namespace {

constexpr int32_t FramesPerRun = 48;
constexpr float From = 44.0f;
constexpr float FrameStep = 1.0f / 30.0f;

struct Kind {
  const char* name;
  int32_t category;  // 0: no inspector
};
constexpr Kind Kinds[] = {{"plain", 0},
                          {"bitmap", CategoryBitmap},
                          {"mesh", CategoryMesh},
                          {"model", CategoryModel},
                          {"effect", CategoryEffect},
                          {"path", CategoryPath},
                          {"audio", CategoryAudioEffect}};

CaptureSession* session = nullptr;
std::string openError;

CaptureSession* sharedSession() {
  if (session != nullptr || !openError.empty()) return session;
  startUp();
  auto* opened = new CaptureSession();
  std::vector<std::string> warnings;
  if (!opened->open("", 640, 360, true, openError, warnings)) {
    if (openError.empty()) openError = "the device did not open";
    delete opened;
    return nullptr;
  }
  session = opened;
  return session;
}

// The last operator of the category (in dependency order) that the frame
// at From evaluates, or null.
Operator* selectionOf(Production& production, int32_t category) {
  Array<Operator*> all;
  production.root()->collectDependencies(all);
  Operator* chosen = nullptr;
  float at = 0;
  for (Operator* op : all)
    if ((op->category() & category) != 0 && frameEvaluationTime(production.root(), op, From, at)) chosen = op;
  return chosen;
}

std::vector<std::string> selectedTypes(std::size(Kinds));

void frames(benchmark::State& state, size_t kind) {
  CaptureSession* s = sharedSession();
  if (s == nullptr) {
    state.SkipWithError(("no headless device: " + openError).c_str());
    return;
  }
  Production& production = s->production();
  const int32_t category = Kinds[kind].category;
  Inspector inspector(production, "");
  inspector.toggle();
  inspector.attachRenderer(s->context());
  if (category != 0) {
    Operator* selected = selectionOf(production, category);
    if (selected == nullptr) {
      state.SkipWithError("no operator of the kind in the frames");
      return;
    }
    inspector.select(selected->id);
    const TypeEntry* type = findTypeEntry(selected->typeId());
    selectedTypes[kind] = type != nullptr ? type->name : "?";
  }
  Array<uint8_t> rgba;
  std::string error;
  const std::vector<PassFigure> passes;
  auto frame = [&](float t) {
    if (!s->renderWith(
            [&](RenderContext* context) {
              production.drawFrame(context, t);
              if (category == 0) return;
              GraphicsDevice* device = deviceOf(context);
              inspector.draw(device->width(), device->height(), t, passes);
            },
            rgba, error))
      state.SkipWithError(error.c_str());
  };
  // The frame before the timed ones: the panels are made and the preview is
  // as it stands while playing on.
  frame(From - FrameStep);
  for (auto _ : state)
    for (int32_t i = 0; i < FramesPerRun; ++i) frame(From + float(i) * FrameStep);
}

}  // namespace
}  // namespace valcor

int main(int argc, char** argv) {
  using namespace valcor;
  bench::InterleavedArguments arguments(argc, argv, 9);
  int count = arguments.count;
  benchmark::Initialize(&count, arguments.values());
  for (size_t k = 0; k < std::size(Kinds); ++k)
    benchmark::RegisterBenchmark((std::string("frames/") + Kinds[k].name).c_str(), frames, k)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
  bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nselected:");
  for (size_t k = 1; k < std::size(Kinds); ++k)
    std::printf(" %s %s%s", Kinds[k].name, selectedTypes[k].empty() ? "-" : selectedTypes[k].c_str(),
                k + 1 < std::size(Kinds) ? "," : "\n");
  bench::TargetTable table("inspector");
  for (size_t k = 1; k < std::size(Kinds); ++k)
    table.pairAtMost(reporter, std::string("frame, inspector on ") + Kinds[k].name + " / closed, 640x360",
                     std::string("frames/") + Kinds[k].name, "frames/plain", 1.10);
  table.print();
  benchmark::Shutdown();
  return 0;
}
