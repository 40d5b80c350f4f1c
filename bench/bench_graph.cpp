// Loading and per-frame evaluation of synthetic 2000-operator projects.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_report.h"
#include "ops/loader.h"
#include "ops/writer.h"
#include "shell/startup.h"

namespace valcor {
namespace {

constexpr int32_t MergePathType = 144;
constexpr int32_t ScalarKeyType = 146;
constexpr uint32_t ScalarValue = 2;

// The root holds 20 merge paths of 99 scalar keys each (2001 operators in
// all). The first scalar key's value is animated by a nested constant path;
// 99 more values are animated by reference to it: 100 animated parameters
// whose values never change.
std::vector<uint8_t> syntheticProject() {
  startUp();
  ProjectRecord root;
  int32_t nextId = 2;
  int32_t constantPath = 0;
  int animated = 0;
  for (int m = 0; m < 20; ++m) {
    ProjectRecord merge(MergePathType);
    ++nextId;
    for (int k = 0; k < 99; ++k) {
      ProjectRecord key(ScalarKeyType);
      key.set(0, ProjectValue::ofFloat(float(k)));
      key.set(ScalarValue, ProjectValue::ofFloat(0.5f * float(k)));
      int32_t keyId = nextId++;
      if (animated < 100) {
        if (constantPath == 0) {
          ProjectRecord path(ScalarKeyType);
          path.set(ScalarValue, ProjectValue::ofFloat(1.25f));
          key.animate(ScalarValue, std::move(path));
          constantPath = nextId++;
        } else {
          key.animate(ScalarValue, constantPath);
        }
        ++animated;
      }
      (void)keyId;
      merge.input(std::move(key));
    }
    root.input(std::move(merge));
  }
  std::vector<uint8_t> block;
  std::string error;
  if (!ProjectWriter().write(root, block, &error)) {
    std::fprintf(stderr, "synthetic project: %s\n", error.c_str());
    std::abort();
  }
  return block;
}

void BM_LoadProject2000(benchmark::State& state) {
  std::vector<uint8_t> block = syntheticProject();
  uint32_t operators = 0;
  for (auto _ : state) {
    LoadResult r = loadProject(block.data(), block.size());
    if (!r.ok) state.SkipWithError(r.error.c_str());
    operators = storeAt(0)->operatorCount();
    benchmark::DoNotOptimize(r);
  }
  state.counters["operators"] = operators;
  state.counters["blockBytes"] = double(block.size());
  destroyAll();
}
BENCHMARK(BM_LoadProject2000)->Unit(benchmark::kMillisecond);

void BM_FrameWithNoChange2000(benchmark::State& state) {
  std::vector<uint8_t> block = syntheticProject();
  LoadResult r = loadProject(block.data(), block.size());
  if (!r.ok) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  Operator* root = rootOperator();
  // The start-up evaluation executes everything once; the first frame then
  // takes the animated values from the built keys.
  root->evaluate(nullptr, 0.0f, nullptr, nullptr);
  root->evaluate(nullptr, 0.0f, nullptr, nullptr);
  float time = 0.0f;
  int executedFrames = 0;
  for (auto _ : state) {
    time += 1.0f / 30.0f;
    if (root->evaluate(nullptr, time, nullptr, nullptr)) ++executedFrames;
  }
  if (executedFrames != 0) state.SkipWithError("an unchanged frame executed operators");
  state.counters["operators"] = storeAt(0)->operatorCount();
  destroyAll();
}
BENCHMARK(BM_FrameWithNoChange2000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace valcor

// The start-up load of a production this size should not be felt, and an
// unchanged frame should cost a small part of the 1/30 s frame budget.
int main(int argc, char** argv) {
  valcor::bench::InterleavedArguments args(argc, argv, 5);
  benchmark::Initialize(&args.count, args.values());
  valcor::bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  valcor::bench::TargetTable table("graph");
  const double load = reporter.medianMilliseconds("BM_LoadProject2000");
  if (load > 0.0) table.below("load a 2000-operator project", load, 1.0, "ms");
  const double frame = reporter.medianMilliseconds("BM_FrameWithNoChange2000");
  if (frame > 0.0) table.below("unchanged frame of 2000 operators", frame * 1000.0, 20.0, "us");
  table.print();
  benchmark::Shutdown();
  return 0;
}
