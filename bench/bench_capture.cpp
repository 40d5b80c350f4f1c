// Capture of the built-in production on the headless device (llvmpipe
// without a GPU): frames per second of rendering alone (evaluate, play, read
// back), with the ffmpeg H.264 encode and with PNG files, at 1280 x 720 and
// 640 x 360; and the start-up time from nothing to the first frame read back.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench_report.h"
#include "shell/startup.h"
#include "tools/png_frame_writer.h"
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

enum class Sink { None, Mp4, Png };

// Every run opens a fresh session (untimed) and renders the same frames from
// it, so that the three ways see the same work: rendering alone, with the
// ffmpeg encode (its start and finish included), or with the PNG files
// written by the render tool's writer (waiting for the last file).
void capture(benchmark::State& state, int32_t sizeIndex, Sink sink) {
  const Size size = Sizes[sizeIndex];
  std::string error;
  RenderOptions options;
  options.width = size.width;
  options.height = size.height;
  options.output = "/tmp/valcor_bench_capture.mp4";
  const std::string pngDirectory = "/tmp/valcor_bench_capture_png";
  if (sink == Sink::Png) mkdir(pngDirectory.c_str(), 0755);
  auto pngPath = [&pngDirectory](int64_t n) { return pngDirectory + "/frame" + std::to_string(n) + ".png"; };
  Array<uint8_t> rgba;
  for (auto _ : state) {
    state.PauseTiming();
    auto session = std::make_unique<CaptureSession>();
    if (!openSession(state, *session, size)) return;
    state.ResumeTiming();
    VideoEncoder encoder;
    if (sink == Sink::Mp4 && !encoder.start("/usr/bin/ffmpeg", options, options.output, "", options.output + ".log", error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    std::unique_ptr<PngFrameWriter> png;
    if (sink == Sink::Png) png = std::make_unique<PngFrameWriter>(pngPath, size.width, size.height);
    for (int64_t n = 0; n < FramesPerRun; ++n) {
      if (!session->renderFrame(float(frameTime(n, Rate, From)), rgba, error)) state.SkipWithError(error.c_str());
      if (sink == Sink::Mp4) encoder.write(rgba.begin(), rgba.size());
      if (png && !png->write(rgba.begin(), error)) state.SkipWithError(error.c_str());
    }
    if (sink == Sink::Mp4 && !encoder.finish()) state.SkipWithError("ffmpeg failed");
    if (png && !png->finish(error)) state.SkipWithError(error.c_str());
    state.PauseTiming();
    session.reset();
    state.ResumeTiming();
  }
  std::remove(options.output.c_str());
  std::remove((options.output + ".log").c_str());
  for (int64_t n = 0; n < FramesPerRun; ++n) std::remove(pngPath(n).c_str());
  rmdir(pngDirectory.c_str());
  state.counters["fps"] = benchmark::Counter(double(state.iterations()) * FramesPerRun, benchmark::Counter::kIsRate);
}

void renderAlone(benchmark::State& state, int32_t sizeIndex) { capture(state, sizeIndex, Sink::None); }
void renderAndEncode(benchmark::State& state, int32_t sizeIndex) { capture(state, sizeIndex, Sink::Mp4); }
void renderAndWritePng(benchmark::State& state, int32_t sizeIndex) { capture(state, sizeIndex, Sink::Png); }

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

BENCHMARK_CAPTURE(renderAlone, 720p, 0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(renderAlone, 360p, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(renderAndEncode, 720p, 0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(renderAndEncode, 360p, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(renderAndWritePng, 720p, 0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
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
  // The PNG files against the mp4, the same frames at 1280 x 720.
  const double png = reporter.fastestMilliseconds("renderAndWritePng/720p");
  const double mp4 = reporter.fastestMilliseconds("renderAndEncode/720p");
  if (png > 0.0 && mp4 > 0.0)
    table.ratioAtLeast("render --png vs the mp4 path, 1280 x 720 (fps)", valcor::FramesPerRun * 1000.0 / png,
                       valcor::FramesPerRun * 1000.0 / mp4, mp4 / png, 1.0, "fps");
  const double start = reporter.fastestMilliseconds("startUpToFirstFrame");
  if (start > 0.0) table.figure("start-up to the first frame", formatted("%.0f ms", start));
  table.print();
  benchmark::Shutdown();
  return 0;
}
