// Capture of the built-in production on the headless device (llvmpipe
// without a GPU): frames per second of rendering alone (evaluate, play, read
// back) and with the ffmpeg H.264 encode, at 1280 x 720 and 640 x 360; and
// the start-up time from nothing to the first frame read back.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench_report.h"
#include "shell/startup.h"
#include "tools/render_tool.h"

namespace valcor {
namespace {

constexpr int32_t FramesPerRun = 15;
const FrameRate Rate{30, 1};
// A second into the song, where the whole scene is on screen.
constexpr double From = 1.0;

struct Size {
  int32_t width, height;
};
constexpr Size Sizes[] = {{1280, 720}, {640, 360}};

// Opens the built-in production at the size; false (the benchmark skipped)
// without a headless device.
bool openSession(benchmark::State& state, CaptureSession& session, Size size) {
  startUp();
  std::string error;
  std::vector<std::string> warnings;
  if (session.open("", size.width, size.height, true, error, warnings)) return true;
  state.SkipWithError(("no headless device: " + error).c_str());
  return false;
}

void renderAlone(benchmark::State& state, int32_t sizeIndex) {
  CaptureSession session;
  if (!openSession(state, session, Sizes[sizeIndex])) return;
  std::string error;
  Array<uint8_t> rgba;
  int64_t n = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < FramesPerRun; ++i, ++n)
      if (!session.renderFrame(float(frameTime(n, Rate, From)), rgba, error)) state.SkipWithError(error.c_str());
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()) * FramesPerRun, benchmark::Counter::kIsRate);
}

void renderAndEncode(benchmark::State& state, int32_t sizeIndex) {
  Size size = Sizes[sizeIndex];
  CaptureSession session;
  if (!openSession(state, session, size)) return;
  std::string error;
  RenderOptions options;
  options.width = size.width;
  options.height = size.height;
  options.output = "/tmp/valcor_bench_capture.mp4";
  Array<uint8_t> rgba;
  int64_t n = 0;
  for (auto _ : state) {
    VideoEncoder encoder;
    if (!encoder.start("/usr/bin/ffmpeg", options, "", options.output + ".log", error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    for (int32_t i = 0; i < FramesPerRun; ++i, ++n) {
      session.renderFrame(float(frameTime(n, Rate, From)), rgba, error);
      encoder.write(rgba.begin(), rgba.size());
    }
    if (!encoder.finish()) state.SkipWithError("ffmpeg failed");
  }
  std::remove(options.output.c_str());
  std::remove((options.output + ".log").c_str());
  state.counters["fps"] = benchmark::Counter(double(state.iterations()) * FramesPerRun, benchmark::Counter::kIsRate);
}

// Device, shaders, render context, load, generation, first frame.
void startUpToFirstFrame(benchmark::State& state) {
  startUp();
  for (auto _ : state) {
    CaptureSession session;
    std::string error;
    std::vector<std::string> warnings;
    Array<uint8_t> rgba;
    if (!session.open("", 1280, 720, true, error, warnings) || !session.renderFrame(0.0f, rgba, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
}

BENCHMARK_CAPTURE(renderAlone, 720p, 0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(renderAlone, 360p, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(renderAndEncode, 720p, 0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(renderAndEncode, 360p, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(startUpToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace valcor

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  valcor::bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  using valcor::bench::formatted;
  valcor::bench::TargetTable table("capture");
  const char* sizes[] = {"1280 x 720", "640 x 360"};
  const char* names[] = {"720p", "360p"};
  for (int i = 0; i < 2; ++i) {
    // Times are milliseconds per run of FramesPerRun frames.
    const double alone = reporter.fastestMilliseconds(std::string("renderAlone/") + names[i]);
    const double encoded = reporter.fastestMilliseconds(std::string("renderAndEncode/") + names[i]);
    if (alone > 0.0)
      table.figure(std::string("built-in production rendered, ") + sizes[i],
                   formatted("%.1f fps", valcor::FramesPerRun * 1000.0 / alone));
    if (encoded <= 0.0) continue;
    const double fps = valcor::FramesPerRun * 1000.0 / encoded;
    const std::string figure = std::string("rendered and encoded, ") + sizes[i];
    if (i == 0)
      table.atLeast(figure, fps, 5.0, "fps");
    else
      table.figure(figure, formatted("%.1f fps", fps));
  }
  const double start = reporter.fastestMilliseconds("startUpToFirstFrame");
  if (start > 0.0) table.figure("start-up to the first frame", formatted("%.0f ms", start));
  table.print();
  benchmark::Shutdown();
  return 0;
}
