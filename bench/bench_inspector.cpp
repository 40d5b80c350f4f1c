// Playback with the inspector open against playback without it: frames of
// the built-in production at 640 x 360 on the headless device, each frame
// drawn and read back, with and without the inspector's panels drawn over
// it, one operator of each preview kind selected in turn (a bitmap, a mesh,
// a model, an effect, a path, an audio effect), each the last of its kind
// that the frames evaluate, and an effect they do not evaluate (its preview
// is drawn on its own rather than copied from the frame).
//
// Each iteration plays the same block of frames twice, once with the
// inspector closed and once open, in alternating order, so that load on the
// shared machine falls on both alike; the target for each kind is the median
// of the iterations' ratios, at most 1.10. Each block starts with a jump back
// in time, so an open inspector makes its preview at the block's first frame
// and then every eighth, as it does while playing on.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "bench_report.h"
#include "ops/catalogue.h"
#include "ops/operator.h"
#include "render/render_context.h"
#include "sequencer/sequencer_operator.h"
#include "shell/inspector.h"
#include "shell/inspector_model.h"
#include "shell/startup.h"
#include "tools/production.h"
#include "tools/render_tool.h"

namespace valcor {
namespace {

constexpr int32_t FramesPerBlock = 16;
constexpr int32_t Pairs = 16;
constexpr float From = 44.0f;
constexpr float FrameStep = 1.0f / 30.0f;

struct Kind {
  const char* name;
  int32_t category;
  // The frames at From evaluate it (or, for the unseen effect, not).
  bool inFrame = true;
};
constexpr Kind Kinds[] = {{"bitmap", CategoryBitmap},
                          {"mesh", CategoryMesh},
                          {"model", CategoryModel},
                          {"effect", CategoryEffect},
                          {"unseen effect", CategoryEffect, false},
                          {"path", CategoryPath},
                          {"audio", CategoryAudioEffect}};

struct Outcome {
  std::string type;
  double open = 0, closed = 0, ratio = 0;  // medians, ms a block
};
Outcome outcomes[std::size(Kinds)];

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

// The last operator of the kind (in dependency order) that the frame at
// From evaluates (or does not, as the kind says), or null.
Operator* selectionOf(Production& production, const Kind& kind) {
  Array<Operator*> all;
  production.root()->collectDependencies(all);
  Operator* chosen = nullptr;
  float at = 0;
  for (Operator* op : all)
    if ((op->category() & kind.category) != 0 && frameEvaluationTime(production.root(), op, From, at) == kind.inFrame)
      chosen = op;
  return chosen;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void pairs(benchmark::State& state, size_t kind) {
  CaptureSession* s = sharedSession();
  if (s == nullptr) {
    state.SkipWithError(("no headless device: " + openError).c_str());
    return;
  }
  Production& production = s->production();
  Operator* selected = selectionOf(production, Kinds[kind]);
  if (selected == nullptr) {
    state.SkipWithError("no operator of the kind in the frames");
    return;
  }
  const TypeEntry* type = findTypeEntry(selected->typeId());
  outcomes[kind].type = type != nullptr ? type->name : "?";
  Inspector inspector(production, "");
  inspector.attachRenderer(s->context());
  inspector.select(selected->id);
  Array<uint8_t> rgba;
  std::string error;
  const std::vector<PassFigure> passes;
  auto frame = [&](float t) {
    if (!s->renderWith(
            [&](RenderContext* context) {
              production.drawFrame(context, t);
              if (!inspector.shown()) return;
              GraphicsDevice* device = deviceOf(context);
              inspector.draw(device->width(), device->height(), t, passes);
            },
            rgba, error))
      state.SkipWithError(error.c_str());
  };
  auto block = [&](bool open) {
    if (inspector.shown() != open) inspector.toggle();
    auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < FramesPerBlock; ++i) frame(From + float(i) * FrameStep);
    return millisecondsSince(start);
  };
  // The panels are made, and each side has played the block once.
  block(true);
  block(false);
  std::vector<double> open, closed, ratios;
  bool openFirst = true;
  for (auto _ : state) {
    double a = 0, b = 0;
    if (openFirst) {
      a = block(true);
      b = block(false);
    } else {
      b = block(false);
      a = block(true);
    }
    openFirst = !openFirst;
    state.SetIterationTime((a + b) * 1e-3);
    open.push_back(a);
    closed.push_back(b);
    ratios.push_back(a / b);
  }
  outcomes[kind].open = bench::medianOf(open);
  outcomes[kind].closed = bench::medianOf(closed);
  outcomes[kind].ratio = bench::medianOf(ratios);
  state.counters["ratio"] = outcomes[kind].ratio;
}

std::string benchmarkName(size_t kind) {
  std::string name = std::string("pairs/") + Kinds[kind].name;
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

}  // namespace
}  // namespace valcor

int main(int argc, char** argv) {
  using namespace valcor;
  benchmark::Initialize(&argc, argv);
  for (size_t k = 0; k < std::size(Kinds); ++k)
    benchmark::RegisterBenchmark(benchmarkName(k).c_str(), pairs, k)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(Pairs);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\nBlocks of %d frames of 640 x 360 from %g s, ms open / closed; selected:", FramesPerBlock,
              double(From));
  for (size_t k = 0; k < std::size(Kinds); ++k)
    std::printf(" %s %s%s", Kinds[k].name, outcomes[k].type.empty() ? "-" : outcomes[k].type.c_str(),
                k + 1 < std::size(Kinds) ? "," : "\n");
  bench::TargetTable table("inspector");
  for (size_t k = 0; k < std::size(Kinds); ++k)
    if (outcomes[k].ratio > 0)
      table.ratioAtMost(std::string("frame, inspector on ") + Kinds[k].name + " / closed", outcomes[k].open,
                        outcomes[k].closed, outcomes[k].ratio, 1.10);
  table.print();
  benchmark::Shutdown();
  return 0;
}
