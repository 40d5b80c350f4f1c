// The renderer on the headless back end (llvmpipe): a reference scene of a
// 64-segment sphere, a 64 x 64 grid, two point lights casting shadows on all
// six cube faces and 1,000 particles, rendered at 640 x 360 and 1280 x 720,
// with and without shadows. Reports ms per frame and per pass group (CPU
// submission and GPU time from the renderer's timer queries), and a raw-GL
// full-screen copy of the same size for scale.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <memory>
#include <string>

#include "bench_report.h"

#include "gfx/geometry_batch.h"
#include "gfx/gl_device.h"
#include "gfx/render_state.h"
#include "gfx/resources.h"
#include "gfx/shader_table.h"
#include "mesh/mesh_operators.h"
#include "render/model_operators.h"
#include "render/render_context.h"

namespace valcor {
namespace {

// Holds the whole scene for both benchmarks. Faces, nodes and the scene group refer to other
// members by raw pointer, so the object must stay where it was built. Members are destroyed in
// reverse order of declaration: root goes first, then the nodes and meshes, and the device
// outlives everything made from it.
struct Reference {
  GlGraphicsDevice device{GlBackend::Headless};
  std::unique_ptr<RenderContext> context;
  SphereMesh sphere;
  GridMesh grid;
  Material ground, ball;
  std::unique_ptr<RenderMesh> sphereMesh, gridMesh;
  std::unique_ptr<MeshNode> sphereNode, gridNode;
  ParticleSystem particles;
  std::unique_ptr<ParticleNode> particleNode;
  SceneGroup root;
  bool ok = false;

  // Sets up in stages and returns at the first failure with ok false. The pointers not yet filled
  // are then still null, so ok has to be checked before the scene is used.
  Reference() {
    ok = device.init() && device.open(1280, 720, 0, false, false, 0, nullptr);
    if (!ok) return;
    RenderStateCache::setDevice(&device);
    addRenderShaderTable();
    ok = tryCreateShaders(&device);
    if (!ok) return;
    context = std::make_unique<RenderContext>(&device, 256, 256);
    sphere.parameter(0)->setInt(0, 64);
    sphere.parameter(0)->setInt(1, 32);
    sphere.parameter(1)->setFloat(0, 1.0f);
    sphere.executeNow(&device);
    // Each face stores the address of the material, not its colours, so the colours can still be
    // filled in below. Both are in place before the RenderMesh is built from the mesh.
    for (MeshFace* f : sphere.mesh.faces) f->material = &ball;
    grid.parameter(0)->setInt(0, 64);
    grid.parameter(0)->setInt(1, 64);
    grid.parameter(1)->setFloat(0, 12.0f);
    grid.parameter(1)->setFloat(1, 12.0f);
    grid.executeNow(&device);
    for (MeshFace* f : grid.mesh.faces) f->material = &ground;
    ball.color = Color::fromBytes(255, 140, 60, 255);
    ball.specularColor = Color::fromBytes(255, 255, 255, 30);
    sphereMesh = std::make_unique<RenderMesh>(&device, false, sphere.mesh);
    gridMesh = std::make_unique<RenderMesh>(&device, false, grid.mesh);
    sphereNode = std::make_unique<MeshNode>(sphereMesh.get());
    translate(sphereNode->local, Vector3{0, 1, 0});
    gridNode = std::make_unique<MeshNode>(gridMesh.get());
    particles.setDevice(&device);
    // At 500 particles a second, each living 2 s, the count levels off at 500 * 2 = 1000. With no
    // variance in the setup, the load stays comparable between runs.
    particles.rate = 500.0f;
    particles.lifetime = 2.0f;
    particles.variance = 0.0f;
    particles.speed = 10.0f;
    particles.gravity = Vector4{0, -10, 0, 0};
    particleNode = std::make_unique<ParticleNode>(&particles);
    // Billboards of a fifth of a unit, as sparks usually are (the system's
    // own size is a unit).
    scale(particleNode->local, Vector3{0.2f, 0.2f, 0.2f});
    translate(particleNode->local, Vector3{2, 0, 1});
    root.addNode(gridNode.get());
    root.addNode(sphereNode.get());
    root.addNode(particleNode.get());
    // Two seconds of particles: a thousand live ones from then on.
    for (int i = 0; i <= 60; ++i) root.update(float(i) / 30.0f);
  }

  // Clearing first matters because every run shares one scene: without it each call would add two
  // more lights and later runs would render more than earlier ones.
  void setLights(bool shadows) {
    root.clearLights();
    const Vector3 positions[2] = {{3, 4, -2}, {-3, 3, 2}};
    for (const Vector3& p : positions) {
      Light l;
      translate(l.local, p);
      l.range = 14.0f;
      l.ambient = Color::fromBytes(20, 20, 24, 255);
      for (uint8_t& f : l.shadowFaces) f = shadows ? 1 : 0;
      root.addLight(l);
    }
  }
};

// The scene is built on the first call and then kept, so its setup falls outside the timed loops.
// A failed setup is kept too and not retried: every later call marks its benchmark as skipped and
// returns null, on which the caller must return.
Reference* reference(benchmark::State& state) {
  static Reference instance;
  if (instance.ok) return &instance;
  state.SkipWithError("no headless device");
  return nullptr;
}

void BM_RenderScene(benchmark::State& state) {
  Reference* r = reference(state);
  if (r == nullptr) return;
  const int32_t w = int32_t(state.range(0)), h = int32_t(state.range(1));
  r->setLights(state.range(2) != 0);
  std::unique_ptr<Texture> target(r->device.createTexture(w, h, true, false, false, Argb8));
  SceneView view;
  // The casts keep the division from truncating: 640 / 360 would give 1 instead of 1.78. Both
  // output sizes have this same ratio, so they show the same view and differ only in pixel count.
  view.camera = Camera::perspective(45.0f, float(w) / float(h), 0.1f, 60.0f);
  view.camera.setView(lookAt(Vector3{0, 4.5f, -8}, Vector3{0, 0.5f, 0}, Vector3{0, 1, 0}));
  view.scene = &r->root;
  RenderStateCache::resetRenderState();
  RenderStateCache::flushRenderState(true);
  double cpu[renderPassGroupCount] = {}, gpu[renderPassGroupCount] = {};
  int64_t frames = 0;
  for (auto _ : state) {
    r->device.beginFrame();
    // The time is that of the last update in the setup, 60 / 30 = 2 s, and is the same for every
    // frame.
    r->context->renderScene(&view, target.get(), 2.0f);
    // Waits until the GL work is done. Without this the loop could time little more than the
    // submission of commands.
    glFinish();
    r->device.endFrame();
    const PassTimes& t = r->device.passStatistics();
    for (int32_t g = 0; g < renderPassGroupCount; ++g) {
      cpu[g] += t.cpuMs[g];
      // A GPU time that is not positive adds nothing, but its frame still counts in the divisor
      // below: readings of 4, -1 and 5 ms average to 9 / 3 = 3 ms.
      gpu[g] += t.gpuMs[g] > 0.0f ? t.gpuMs[g] : 0.0f;
    }
    ++frames;
  }
  for (int32_t g = 0; g < renderPassGroupCount; ++g) {
    const std::string name = renderPassGroupName(g);
    state.counters[name + "_gpu_ms"] = gpu[g] / double(frames);
    state.counters[name + "_cpu_ms"] = cpu[g] / double(frames);
  }
  state.counters["particles"] = double(r->particles.liveCount);
  // The library divides a rate counter by the elapsed time, which is wall time here because the
  // benchmark is registered with UseRealTime.
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

// The floor for scale: one full-target texture copy in raw GL (a framebuffer
// blit between two textures of the output size).
void BM_RawGlCopy(benchmark::State& state) {
  // Only the device is needed from the scene: the raw GL calls below require the context it
  // opened.
  Reference* r = reference(state);
  if (r == nullptr) return;
  const int32_t w = int32_t(state.range(0)), h = int32_t(state.range(1));
  GLuint textures[2], framebuffers[2];
  // The glCreate and glNamed calls work on objects without binding them, so the renderer's own
  // bindings are left alone.
  glCreateTextures(GL_TEXTURE_2D, 2, textures);
  glCreateFramebuffers(2, framebuffers);
  for (int i = 0; i < 2; ++i) {
    glTextureStorage2D(textures[i], 1, GL_RGBA8, w, h);
    glNamedFramebufferTexture(framebuffers[i], GL_COLOR_ATTACHMENT0, textures[i], 0);
  }
  for (auto _ : state) {
    // Source and destination rectangles are equal, so pixels are copied one to one and no scaling
    // cost enters the figure.
    glBlitNamedFramebuffer(framebuffers[0], framebuffers[1], 0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glFinish();
  }
  glDeleteFramebuffers(2, framebuffers);
  glDeleteTextures(2, textures);
}

// The arguments are width, height and a shadow flag, read by position through state.range. Wall
// time is used because software rasterising runs on worker threads, whose work the main thread's
// CPU time would not show.
BENCHMARK(BM_RenderScene)
    ->Args({640, 360, 1})
    ->Args({640, 360, 0})
    ->Args({1280, 720, 1})
    ->Args({1280, 720, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK(BM_RawGlCopy)->Args({640, 360})->Args({1280, 720})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace valcor

// Runs the benchmarks, then turns the recorded times into table rows. A missed target shows up
// only in the table; the exit status stays 0.
int main(int argc, char** argv) {
  using valcor::bench::formatted;
  benchmark::Initialize(&argc, argv);
  valcor::bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  valcor::bench::TargetTable table("render");
  struct Row {
    const char* name;
    const char* figure;
    double atLeastFps;  // 0: no target
  };
  // Each name must equal the reporter's key, the function name followed by its arguments, without
  // the suffixes the library prints for real time or minimum time. A name that does not match
  // yields 0 and its row is dropped silently.
  const Row rows[] = {
      {"BM_RenderScene/640/360/1", "reference scene 640 x 360, two shadowed lights", 30.0},
      {"BM_RenderScene/640/360/0", "reference scene 640 x 360, no shadows", 0.0},
      {"BM_RenderScene/1280/720/1", "reference scene 1280 x 720, two shadowed lights", 0.0},
      {"BM_RenderScene/1280/720/0", "reference scene 1280 x 720, no shadows", 0.0},
  };
  for (const Row& r : rows) {
    // The result is 0 for a benchmark that was filtered out or skipped, so the check below also
    // prevents a division by zero. Otherwise 25 ms becomes 1000 / 25 = 40 fps, which meets a
    // target of 30.
    const double ms = reporter.fastestMilliseconds(r.name);
    if (ms <= 0.0) continue;
    if (r.atLeastFps > 0.0)
      table.atLeast(r.figure, 1000.0 / ms, r.atLeastFps, "fps");
    else
      table.figure(r.figure, formatted("%.1f fps", 1000.0 / ms) + formatted(" (%.1f ms)", ms));
  }
  for (const char* copy : {"BM_RawGlCopy/640/360", "BM_RawGlCopy/1280/720"}) {
    const double ms = reporter.fastestMilliseconds(copy);
    // Skips the 13 characters of "BM_RawGlCopy/", leaving "640/360" for the label; the offset has
    // to change with the benchmark's name.
    if (ms > 0.0) table.figure(std::string("raw GL full-screen copy ") + (copy + 13), formatted("%.3f ms", ms));
  }
  table.print();
  benchmark::Shutdown();
  return 0;
}
