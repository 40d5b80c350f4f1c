// The renderer on the headless back end (llvmpipe): a reference scene of a
// 64-segment sphere, a 64 x 64 grid, two point lights casting shadows on all
// six cube faces and 1,000 particles, rendered at 640 x 360 and 1280 x 720,
// with and without shadows. Reports ms per frame and per pass group (CPU
// submission and GPU time from the renderer's timer queries); and the
// shadow term alone against its fetch floor, a raw GL full-screen pass with
// the same fetches and filtering, frame by frame in one loop.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_report.h"

#include "effects/gpu_session.h"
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

struct Reference {
  GpuSession session{GlBackend::Headless};
  GlGraphicsDevice& device = session.device();
  RenderContext* context = nullptr;
  SphereMesh sphere;
  GridMesh grid;
  Material ground, ball;
  std::unique_ptr<RenderMesh> sphereMesh, gridMesh;
  std::unique_ptr<MeshNode> sphereNode, gridNode;
  ParticleSystem particles;
  std::unique_ptr<ParticleNode> particleNode;
  SceneGroup root;
  bool ok = false;

  Reference() {
    ok = device.init() && device.open(1280, 720, 0, false, false, 0, nullptr);
    if (!ok) return;
    addRenderShaderTable();
    ok = session.prepare();
    if (!ok) return;
    context = session.context();
    sphere.parameter(0)->setInt(0, 64);
    sphere.parameter(0)->setInt(1, 32);
    sphere.parameter(1)->setFloat(0, 1.0f);
    sphere.executeNow(&device);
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

std::unique_ptr<Reference>& referenceInstance() {
  static std::unique_ptr<Reference> instance;
  return instance;
}

Reference* reference(benchmark::State& state) {
  std::unique_ptr<Reference>& instance = referenceInstance();
  if (instance == nullptr) instance = std::make_unique<Reference>();
  if (instance->ok) return instance.get();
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

// The shadow term against its fetch floor, frame by frame in one loop so
// that load on the machine falls on both alike: the median of the per-frame
// ratios by size ("640/360"), and the medians of both times.
struct FloorFigures {
  double ratio = 0.0, termMs = 0.0, floorMs = 0.0;
};
std::map<std::string, FloorFigures> floorFigures;

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 == 1 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// The fetch floor of the shadow term in raw GL: one full-screen pass that
// makes the same fetches per pixel with the same filtering (point), from
// textures of the same formats and sizes: one from a 512-texel Rg32F cube,
// 32 from a 32^3 Argb8 volume and 64 from the 1536 x 256 R16F atlas, each
// atlas fetch a few texels around the cube's answer.
const char* const floorVertex = R"(#version 450 core
void main() {
  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
  gl_Position = vec4(p, 0.0, 1.0);
}
)";
const char* const floorPixel = R"(#version 450 core
layout(binding = 0) uniform samplerCube cubeLookup;
layout(binding = 1) uniform sampler2D atlas;
layout(binding = 2) uniform sampler3D noise;
layout(location = 0) uniform vec2 size;
layout(location = 0) out vec4 target0;
void main() {
  vec2 p = gl_FragCoord.xy / size * 2.0 - 1.0;
  vec2 base = texture(cubeLookup, vec3(p.x, -1.0, p.y)).rg * vec2(1536.0, 256.0);
  ivec2 n = ivec2(gl_FragCoord.xy) & 31;
  float lit = 0.0;
  for (int s = 0; s < 32; ++s) {
    vec4 o = texelFetch(noise, ivec3(n, s), 0) * 2.0 - 1.0;
    lit += texelFetch(atlas, ivec2(base + o.bg * 2.0), 0).r;
    lit += texelFetch(atlas, ivec2(base + o.ra * 2.0), 0).r;
  }
  target0 = vec4(lit / 64.0);
}
)";

class FloorPass {
 public:
  FloorPass(int32_t width, int32_t height) : w(width), h(height) {
    auto stage = [](GLenum kind, const char* source) {
      GLuint s = glCreateShader(kind);
      glShaderSource(s, 1, &source, nullptr);
      glCompileShader(s);
      return s;
    };
    GLuint v = stage(GL_VERTEX_SHADER, floorVertex), f = stage(GL_FRAGMENT_SHADER, floorPixel);
    program = glCreateProgram();
    glAttachShader(program, v);
    glAttachShader(program, f);
    glLinkProgram(program);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    ok = linked != 0;
    glCreateTextures(GL_TEXTURE_CUBE_MAP, 1, &cube);
    glTextureStorage2D(cube, 1, GL_RG32F, 512, 512);
    glCreateTextures(GL_TEXTURE_2D, 1, &atlas);
    glTextureStorage2D(atlas, 1, GL_R16F, 1536, 256);
    glCreateTextures(GL_TEXTURE_3D, 1, &noise);
    glTextureStorage3D(noise, 1, GL_RGBA8, 32, 32, 32);
    // Contents like the real ones: a lookup into the atlas, a jitter that
    // spreads the fetches, a cleared atlas.
    std::vector<float> lookup(512 * 512 * 2);
    for (int32_t j = 0; j < 512; ++j)
      for (int32_t k = 0; k < 512; ++k) {
        lookup[size_t(j * 512 + k) * 2] = float(3 * 512 + k) / 3071.0f;
        lookup[size_t(j * 512 + k) * 2 + 1] = float(j) / 511.0f;
      }
    for (int32_t face = 0; face < 6; ++face)
      glTextureSubImage3D(cube, 0, 0, 0, face, 512, 512, 1, GL_RG, GL_FLOAT, lookup.data());
    std::vector<uint8_t> jitter(32 * 32 * 32 * 4);
    for (size_t i = 0; i < jitter.size(); ++i) jitter[i] = uint8_t((i * 2654435761u) >> 24);
    glTextureSubImage3D(noise, 0, 0, 0, 0, 32, 32, 32, GL_RGBA, GL_UNSIGNED_BYTE, jitter.data());
    const float one = 1.0f;
    glClearTexImage(atlas, 0, GL_RED, GL_FLOAT, &one);
    for (GLuint t : {cube, atlas, noise}) {
      glTextureParameteri(t, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTextureParameteri(t, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    glCreateTextures(GL_TEXTURE_2D, 1, &target);
    glTextureStorage2D(target, 1, GL_R16F, w, h);
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, target, 0);
    glCreateVertexArrays(1, &vertexArray);
    glCreateQueries(GL_TIME_ELAPSED, 1, &query);
  }
  ~FloorPass() {
    glDeleteQueries(1, &query);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteFramebuffers(1, &framebuffer);
    GLuint textures[] = {cube, atlas, noise, target};
    glDeleteTextures(4, textures);
    glDeleteProgram(program);
  }
  // GPU milliseconds of one pass. The GL state the device keeps track of
  // is put back afterwards.
  double run() {
    GLint savedFramebuffer = 0, savedArray = 0, savedViewport[4] = {}, savedUnit = 0;
    GLint savedTextures[3][3] = {}, savedSamplers[3] = {};
    const GLenum bindings[3] = {GL_TEXTURE_BINDING_CUBE_MAP, GL_TEXTURE_BINDING_2D, GL_TEXTURE_BINDING_3D};
    const GLenum targets[3] = {GL_TEXTURE_CUBE_MAP, GL_TEXTURE_2D, GL_TEXTURE_3D};
    const GLenum switches[3] = {GL_DEPTH_TEST, GL_BLEND, GL_SCISSOR_TEST};
    GLboolean savedSwitches[3], savedMask[4];
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &savedFramebuffer);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &savedArray);
    glGetIntegerv(GL_VIEWPORT, savedViewport);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &savedUnit);
    for (GLuint unit = 0; unit < 3; ++unit) {
      glActiveTexture(GL_TEXTURE0 + unit);
      for (int k = 0; k < 3; ++k) glGetIntegerv(bindings[k], &savedTextures[unit][k]);
      glGetIntegerv(GL_SAMPLER_BINDING, &savedSamplers[unit]);
    }
    glActiveTexture(GLenum(savedUnit));
    for (int k = 0; k < 3; ++k) savedSwitches[k] = glIsEnabled(switches[k]);
    glGetBooleanv(GL_COLOR_WRITEMASK, savedMask);

    const double ms = draw();

    for (int k = 0; k < 3; ++k) (savedSwitches[k] ? glEnable : glDisable)(switches[k]);
    glColorMask(savedMask[0], savedMask[1], savedMask[2], savedMask[3]);
    glUseProgram(0);
    glBindVertexArray(GLuint(savedArray));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(savedFramebuffer));
    glViewport(savedViewport[0], savedViewport[1], savedViewport[2], savedViewport[3]);
    for (GLuint unit = 0; unit < 3; ++unit) {
      glActiveTexture(GL_TEXTURE0 + unit);
      for (int k = 0; k < 3; ++k) glBindTexture(targets[k], GLuint(savedTextures[unit][k]));
      glBindSampler(unit, GLuint(savedSamplers[unit]));
    }
    glActiveTexture(GLenum(savedUnit));
    return ms;
  }
  bool ok = false;

 private:
  double draw() {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, w, h);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glUseProgram(program);
    glProgramUniform2f(program, 0, float(w), float(h));
    glBindTextureUnit(0, cube);
    glBindTextureUnit(1, atlas);
    glBindTextureUnit(2, noise);
    for (GLuint unit = 0; unit < 3; ++unit) glBindSampler(unit, 0);
    glBindVertexArray(vertexArray);
    glBeginQuery(GL_TIME_ELAPSED, query);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glEndQuery(GL_TIME_ELAPSED);
    GLuint64 ns = 0;
    glGetQueryObjectui64v(query, GL_QUERY_RESULT, &ns);
    return double(ns) * 1e-6;
  }
  int32_t w, h;
  GLuint program = 0, cube = 0, atlas = 0, noise = 0, target = 0, framebuffer = 0, vertexArray = 0, query = 0;
};

// The shadow term of the reference scene's ground (the 64 x 64 grid)
// filling the view from above, lit by one shadow-casting light with nothing
// between them, so that every pixel takes the full 1 + 32 + 64 fetches;
// then the floor pass of the same size.
void BM_ShadowTermAgainstFloor(benchmark::State& state) {
  Reference* r = reference(state);
  if (r == nullptr) return;
  const int32_t w = int32_t(state.range(0)), h = int32_t(state.range(1));
  SceneGroup floorOnly;
  floorOnly.addNode(r->gridNode.get());
  Light light;
  translate(light.local, Vector3{0.5f, 6, 0.3f});
  light.range = 40.0f;
  for (uint8_t& f : light.shadowFaces) f = 1;
  floorOnly.addLight(light);
  std::unique_ptr<Texture> target(r->device.createTexture(w, h, true, false, false, Argb8));
  SceneView view;
  const float aspect = float(w) / float(h);
  view.camera = Camera::orthographic(-4 * aspect, 4 * aspect, -4, 4, 0.1f, 30.0f);
  view.camera.setView(lookAt(Vector3{0, 10, 0}, Vector3{0, 0, 0}, Vector3{0, 0, 1}));
  view.scene = &floorOnly;
  RenderStateCache::resetRenderState();
  RenderStateCache::flushRenderState(true);
  std::vector<double> ratios, terms, floors;
  {
    FloorPass floorPass(w, h);
    if (!floorPass.ok) state.SkipWithError("the floor program does not compile");
    for (auto _ : state) {
      r->device.beginFrame();
      r->context->renderScene(&view, target.get(), 2.0f);
      glFinish();
      r->device.endFrame();
      const double floorMs = floorPass.ok ? floorPass.run() : 0.0;
      // The renderer's GPU figures arrive a frame or two late; for a fixed
      // scene every frame costs the same.
      const double termMs = r->device.passStatistics().gpuMs[PassGroupShadowTerms];
      if (termMs > 0.0 && floorMs > 0.0) {
        ratios.push_back(termMs / floorMs);
        terms.push_back(termMs);
        floors.push_back(floorMs);
      }
    }
  }
  FloorFigures& f = floorFigures[std::to_string(w) + "/" + std::to_string(h)];
  f = FloorFigures{median(ratios), median(terms), median(floors)};
  state.counters["term_ms"] = f.termMs;
  state.counters["floor_ms"] = f.floorMs;
  state.counters["ratio"] = f.ratio;
  // The grid belongs to the reference scene: take it back.
  floorOnly.children.clear();
}

BENCHMARK(BM_RenderScene)
    ->Args({640, 360, 1})
    ->Args({640, 360, 0})
    ->Args({1280, 720, 1})
    ->Args({1280, 720, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK(BM_ShadowTermAgainstFloor)
    ->Args({640, 360})
    ->Args({1280, 720})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace
}  // namespace valcor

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
  const Row rows[] = {
      {"BM_RenderScene/640/360/1", "reference scene 640 x 360, two shadowed lights", 30.0},
      {"BM_RenderScene/640/360/0", "reference scene 640 x 360, no shadows", 0.0},
      {"BM_RenderScene/1280/720/1", "reference scene 1280 x 720, two shadowed lights", 0.0},
      {"BM_RenderScene/1280/720/0", "reference scene 1280 x 720, no shadows", 0.0},
  };
  for (const Row& r : rows) {
    const double ms = reporter.fastestMilliseconds(r.name);
    if (ms <= 0.0) continue;
    if (r.atLeastFps > 0.0)
      table.atLeast(r.figure, 1000.0 / ms, r.atLeastFps, "fps");
    else
      table.figure(r.figure, formatted("%.1f fps", 1000.0 / ms) + formatted(" (%.1f ms)", ms));
  }
  // The shadow term against its fetch floor, measured frame by frame in
  // the same loop: the median ratio is the target.
  for (const auto& [size, f] : valcor::floorFigures)
    if (f.ratio > 0.0)
      table.ratioAtMost("shadow term / its raw GL fetch floor (GPU), " + size, f.termMs, f.floorMs, f.ratio, 1.25,
                        "ms");
  table.print();
  // The scene's buffers go first, then the session in its order, while the
  // caches it empties still live.
  valcor::referenceInstance().reset();
  benchmark::Shutdown();
  return 0;
}
