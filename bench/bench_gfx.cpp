// The graphics device on the headless back end: a full-screen texture copy
// through the device (render-state cache, shader table, dynamic geometry
// batch) against the same copy written directly in GL, and the cost of the
// cache's flush for a typical draw. Prints ours / direct after the runs.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "bench_report.h"
#include "effects/gpu_session.h"
#include "gfx/geometry_batch.h"
#include "gfx/gl_device.h"
#include "gfx/quad.h"
#include "gfx/render_state.h"
#include "gfx/resources.h"
#include "gfx/shader_table.h"

namespace valcor {
namespace {

constexpr int32_t screenWidth = 1280;
constexpr int32_t screenHeight = 720;

struct Bench {
  GpuSession session{GlBackend::Headless};
  GlGraphicsDevice& device = session.device();
  std::unique_ptr<Texture> source;
  bool ok = false;

  Bench() {
    ok = device.init() && device.open(screenWidth, screenHeight, 0, false, false, 0, nullptr) &&
         session.prepare(false);
    if (!ok) return;
    source.reset(device.createTexture(screenWidth, screenHeight, false, false, false, Argb8));
    uint8_t* p = source->lock();
    for (int32_t i = 0; i < screenWidth * screenHeight * 4; ++i) p[i] = uint8_t(i * 7 + (i >> 12));
    source->upload();
  }
};

// The shared device, or null (and the run marked failed) without one.
std::unique_ptr<Bench>& benchInstance() {
  static std::unique_ptr<Bench> instance;
  return instance;
}

Bench* bench(benchmark::State& state) {
  std::unique_ptr<Bench>& instance = benchInstance();
  if (instance == nullptr) instance = std::make_unique<Bench>();
  if (instance->ok) return instance.get();
  state.SkipWithError("no headless device");
  return nullptr;
}

// One full-target copy through the device: cache, shader table, dynamic
// batch.
void copyThroughDevice(Bench& b, int32_t w, int32_t h) {
  RenderStateCache::setViewport(0, 0, w, h);
  RenderStateCache::setTexture(0, b.source.get());
  RenderStateCache::setSamplerFilter(0, Point);
  RenderStateCache::setVertexShader(vertexShader(0));
  RenderStateCache::setPixelShader(pixelShader(0));
  drawPixelRectangle(&b.device, 0, 0, w, h, w, h);
  glFinish();
}

const char* const directVertex = R"(#version 450 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
out vec2 texcoord;
void main() {
  gl_Position = vec4(position, 0.0, 1.0);
  texcoord = uv;
}
)";

const char* const directPixel = R"(#version 450 core
layout(binding = 0) uniform sampler2D source;
in vec2 texcoord;
out vec4 color;
void main() { color = texture(source, texcoord); }
)";

GLuint compile(GLenum stage, const char* source) {
  GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  return shader;
}

// The same copy with one program, one static vertex buffer and no cache,
// into the same back buffer; the GL state the device relies on is put back
// by the destructor.
class DirectCopy {
 public:
  DirectCopy() {
    save();
    program = glCreateProgram();
    vs = compile(GL_VERTEX_SHADER, directVertex);
    fs = compile(GL_FRAGMENT_SHADER, directPixel);
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Clip-space corners; with GL's pixel centres no offset is needed.
    const float quad[16] = {-1, 1, 0, 0, -1, -1, 0, 1, 1, 1, 1, 0, 1, -1, 1, 1};
    glCreateBuffers(1, &buffer);
    glNamedBufferStorage(buffer, sizeof(quad), quad, 0);
    glCreateVertexArrays(1, &array);
    glVertexArrayVertexBuffer(array, 0, buffer, 0, 16);
    for (GLuint a = 0; a < 2; ++a) {
      glEnableVertexArrayAttrib(array, a);
      glVertexArrayAttribFormat(array, a, 2, GL_FLOAT, GL_FALSE, a * 8);
      glVertexArrayAttribBinding(array, a, 0);
    }
    glCreateSamplers(1, &sampler);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  DirectCopy(const DirectCopy&) = delete;
  DirectCopy& operator=(const DirectCopy&) = delete;

  // What the device had bound, for restore.
  void save() {
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &savedArray);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_SAMPLER_BINDING, &savedSampler);
    glGetIntegerv(GL_VIEWPORT, savedViewport);
  }

  void copy(GLuint texture, int32_t w, int32_t h) {
    glViewport(0, 0, w, h);
    glUseProgram(program);
    glBindVertexArray(array);
    glBindTextureUnit(0, texture);
    glBindSampler(0, sampler);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glFinish();
  }

  // Hands the state back to the device's pipeline and vertex arrays.
  void restore() {
    glUseProgram(0);
    glBindVertexArray(GLuint(savedArray));
    glBindSampler(0, GLuint(savedSampler));
    glViewport(savedViewport[0], savedViewport[1], savedViewport[2], savedViewport[3]);
  }

  ~DirectCopy() {
    restore();
    glDeleteSamplers(1, &sampler);
    glDeleteVertexArrays(1, &array);
    glDeleteBuffers(1, &buffer);
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
  }

 private:
  GLint savedArray = 0, savedSampler = 0, savedViewport[4] = {};
  GLuint program = 0, vs = 0, fs = 0, buffer = 0, array = 0, sampler = 0;
};

void countPixels(benchmark::State& state, int32_t w, int32_t h) {
  state.counters["Mpixel/s"] = benchmark::Counter(double(w) * h * double(state.iterations()) / 1e6,
                                                  benchmark::Counter::kIsRate);
}

void BM_CopyThroughDevice(benchmark::State& state) {
  Bench* b = bench(state);
  if (b == nullptr) return;
  int32_t w = int32_t(state.range(0)), h = int32_t(state.range(1));
  RenderStateCache::resetRenderState();
  RenderStateCache::flushRenderState(true);
  for (auto _ : state) copyThroughDevice(*b, w, h);
  countPixels(state, w, h);
}

void BM_CopyDirectGl(benchmark::State& state) {
  Bench* b = bench(state);
  if (b == nullptr) return;
  int32_t w = int32_t(state.range(0)), h = int32_t(state.range(1));
  DirectCopy direct;
  for (auto _ : state) direct.copy(b->source->glName(), w, h);
  countPixels(state, w, h);
}

// Both copies in turn within each iteration, each timed on its own, so
// that the load of the machine falls on both alike; reports the ratio.
void BM_CopyAlternating(benchmark::State& state) {
  Bench* b = bench(state);
  if (b == nullptr) return;
  int32_t w = int32_t(state.range(0)), h = int32_t(state.range(1));
  DirectCopy direct;
  RenderStateCache::resetRenderState();
  RenderStateCache::flushRenderState(true);
  double deviceSeconds = 0.0, directSeconds = 0.0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    copyThroughDevice(*b, w, h);
    Clock::time_point t1 = Clock::now();
    direct.save();
    direct.copy(b->source->glName(), w, h);
    Clock::time_point t2 = Clock::now();
    direct.restore();
    deviceSeconds += std::chrono::duration<double>(t1 - t0).count();
    directSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  double n = double(state.iterations());
  state.counters["device_us"] = deviceSeconds / n * 1e6;
  state.counters["direct_us"] = directSeconds / n * 1e6;
  state.counters["device/direct"] = directSeconds > 0.0 ? deviceSeconds / directSeconds : 0.0;
}

// A typical draw's state: texture, filter, address, both programs, vertex
// buffer, blending and culling, alternating between two materials so that
// every flush sends about ten changes.
void BM_StateFlush(benchmark::State& state) {
  Bench* found = bench(state);
  if (found == nullptr) return;
  Bench& b = *found;
  Texture* other = b.device.createTexture(16, 16, false, false, false, Argb8);
  VertexBuffer* first = b.device.createVertexBuffer(64, PosNormalUvColor, false);
  VertexBuffer* second = b.device.createVertexBuffer(64, PosColor, false);
  RenderStateCache::resetRenderState();
  RenderStateCache::flushRenderState(true);
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    RenderStateCache::setTexture(0, flip ? b.source.get() : other);
    RenderStateCache::setSamplerFilter(0, flip ? Bilinear : Point);
    RenderStateCache::setSamplerAddress(0, flip ? Wrap : Clamp);
    RenderStateCache::setVertexShader(vertexShader(flip ? 0 : 2));
    RenderStateCache::setPixelShader(pixelShader(flip ? 0 : 2));
    RenderStateCache::setVertexBuffer(flip ? first : second, OwnVertexFormat);
    RenderStateCache::setFlag(AlphaBlend, flip);
    RenderStateCache::setBlend(flip ? SrcAlpha : One, flip ? InvSrcAlpha : One, Add);
    RenderStateCache::setCullMode(flip ? CounterClockwise : None);
    RenderStateCache::setFlag(DepthTest, !flip);
    RenderStateCache::flushRenderState(false);
  }
  state.counters["ns/flush"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  RenderStateCache::resetRenderState();
  RenderStateCache::flushRenderState(true);
  delete first;
  delete second;
  delete other;
}

// The unchanged case: every setter writes the value already applied.
void BM_StateFlushUnchanged(benchmark::State& state) {
  Bench* found = bench(state);
  if (found == nullptr) return;
  Bench& b = *found;
  RenderStateCache::resetRenderState();
  RenderStateCache::setTexture(0, b.source.get());
  RenderStateCache::flushRenderState(true);
  for (auto _ : state) {
    RenderStateCache::setTexture(0, b.source.get());
    RenderStateCache::setSamplerFilter(0, Bilinear);
    RenderStateCache::setVertexShader(vertexShader(0));
    RenderStateCache::setPixelShader(pixelShader(0));
    RenderStateCache::setFlag(AlphaBlend, false);
    RenderStateCache::flushRenderState(false);
  }
  state.counters["ns/flush"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_CopyThroughDevice)->Args({1280, 720})->Args({640, 360})->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CopyDirectGl)->Args({1280, 720})->Args({640, 360})->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CopyAlternating)->Args({1280, 720})->Args({640, 360})->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_StateFlush);
BENCHMARK(BM_StateFlushUnchanged);

std::map<std::string, double>& ratios() {
  static std::map<std::string, double> r;
  return r;
}

// Keeps the device/direct ratio of the alternating benchmark (the median
// over the repetitions) beside the recorded times.
class RatioReporter : public bench::RecordingReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      auto ratio = run.counters.find("device/direct");
      bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (ratio != run.counters.end() && (single || median)) ratios()[run.run_name.args] = ratio->second.value;
    }
    bench::RecordingReporter::ReportRuns(runs);
  }
};

}  // namespace
}  // namespace valcor

int main(int argc, char** argv) {
  valcor::bench::InterleavedArguments args(argc, argv, 5);
  benchmark::Initialize(&args.count, args.values());
  valcor::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  valcor::bench::TargetTable table("gfx");
  for (const char* size : {"1280/720", "640/360"}) {
    // Microseconds in the table, as the copies are short.
    const std::string ours = std::string("BM_CopyThroughDevice/") + size;
    const std::string direct = std::string("BM_CopyDirectGl/") + size;
    const double a = reporter.medianMilliseconds(ours), b = reporter.medianMilliseconds(direct);
    if (a > 0.0 && b > 0.0)
      table.ratioAtMost(std::string("full-screen copy ") + size + " device vs direct GL", a * 1e3, b * 1e3,
                        reporter.medianRatio(ours, direct), 1.1, "us");
  }
  for (const auto& [name, ratio] : valcor::ratios())
    table.ratioAtMost("alternating copies " + name + " device vs direct GL", ratio, 1.1);
  table.print();
  // The session tears down while the caches it empties still live.
  valcor::benchInstance().reset();
  benchmark::Shutdown();
  return 0;
}
