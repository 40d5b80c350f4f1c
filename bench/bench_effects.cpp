// Post-processing on the headless back end: a ten-node effect tree run
// through the framework (tree walk, target pool, scene cache, saved states)
// against the same passes drawn one after another into fixed targets, and
// the compositing of sixteen tracks by Timeline::play. Both sides of each
// pair are timed within one iteration so the machine's load falls on both.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "bench_report.h"
#include "effects/effect_node.h"
#include "effects/effect_operator.h"
#include "effects/effect_shaders.h"
#include "effects/filter_effects.h"
#include "effects/gpu_session.h"
#include "effects/scene_effects.h"
#include "gfx/geometry_batch.h"
#include "gfx/gl_device.h"
#include "gfx/render_state.h"
#include "gfx/resources.h"
#include "gfx/shader_table.h"
#include "render/model_operators.h"
#include "render/render_context.h"
#include "sequencer/timeline.h"

namespace valcor {
namespace {

using Clock = std::chrono::steady_clock;

struct Bench {
  GpuSession session{GlBackend::Headless};
  // Refers into session, so session has to be declared, and thereby constructed, before it.
  GlGraphicsDevice& device = session.device();
  RenderContext* context = nullptr;
  bool ok = false;

  // The operators and the render device are registered before the device opens. The && chain stops
  // at the first step that fails, so prepare() runs only on an open device, and context stays null
  // unless ok is true.
  Bench() {
    registerRenderOperators();
    connectRenderDevice();
    registerEffectOperators();
    ok = device.init() && device.open(1280, 720, 0, false, false, 0, nullptr) && session.prepare();
    if (ok) context = session.context();
  }
};

// One device serves all benchmarks of the program. It is held by pointer so that main can destroy
// it at a chosen moment instead of leaving it to the end of static storage.
std::unique_ptr<Bench>& benchInstance() {
  static std::unique_ptr<Bench> instance;
  return instance;
}

// Creates the shared instance at first use. An instance that failed to open is kept, so later
// benchmarks are skipped without trying again. A null result means the skip is already recorded
// and the caller just returns.
Bench* bench(benchmark::State& state) {
  std::unique_ptr<Bench>& instance = benchInstance();
  if (instance == nullptr) instance = std::make_unique<Bench>();
  if (instance->ok) return instance.get();
  state.SkipWithError("no headless device");
  return nullptr;
}

// Resizes the back buffer: the scene passes render at its size.
void useSize(Bench& b, int32_t w, int32_t h) {
  if (b.device.width() != w || b.device.height() != h) b.device.resize(w, h);
  // Whatever state the previous benchmark left is reset, so that the order of the benchmarks does
  // not change what is measured.
  RenderStateCache::resetRenderState();
  for (int32_t s = 0; s < samplerCount; ++s) RenderStateCache::setSamplerAddress(s, Clamp);
  RenderStateCache::flushRenderState(true);
}

// Combine(DepthBlend(Fog(Radial(Distort(Colour(BlurV(BlurH(Scene))))))
// , Scene), Scene): ten nodes, one scene render shared by three scene
// nodes, eleven full-screen draws besides it.
EffectNode* tenNodeTree(SceneView* view) {
  EffectNode* node = new ScenePassNode(view);
  // Puts the tree built so far under next and makes next the new top, so the calls below read from
  // the innermost effect outwards.
  auto chain = [&](EffectNode* next) {
    next->addInput(node);
    node = next;
  };
  chain(new DirectionalBlurNode(1, 0, Vector2{2, 0}));
  chain(new DirectionalBlurNode(1, 1, Vector2{0, 2}));
  chain(new ColorCorrectNode(1, 1.1f, 1.2f, Color::White, Color::Black));
  chain(new DistortNode(1, 0.01f, 5, 5, 0.5f, Vector2{0.5f, 0.5f}, 0));
  chain(new RadialBlurNode(Vector2{0.5f, 0.5f}, 0.5f, 2));
  chain(new FogNode(0, 1, 10, 0.1f, Color::Grey));
  auto* blend = new DepthBlendNode(1, 10);
  // The order of inputs counts: the effect chain first, the scene second. RawPasses::run mirrors
  // it with the chain in texture slot 0 and the scene copy in slot 1.
  blend->addInput(node);
  blend->addInput(new ScenePassNode(view));
  auto* combine = new CombineNode(0, Vector2{0.5f, 0.5f});
  combine->addInput(blend);
  combine->addInput(new ScenePassNode(view));
  // The caller owns the returned root; BM_EffectTree deletes it.
  return combine;
}

// The same draws with the same programs and constants into targets made
// once, without the framework around them.
struct RawPasses {
  Texture* scene;
  // ping and pong take turns as source and target, because a pass must not read the texture it is
  // drawing into.
  Texture* ping;
  Texture* pong;
  Texture* copyA;
  Texture* copyB;

  RawPasses(GraphicsDevice& d, int32_t w, int32_t h)
      : scene(d.createTexture(w, h, true, false, false, Argb8)),
        ping(d.createTexture(w, h, true, false, false, Argb8)),
        pong(d.createTexture(w, h, true, false, false, Argb8)),
        copyA(d.createTexture(w, h, true, false, false, Argb8)),
        copyB(d.createTexture(w, h, true, false, false, Argb8)) {}
  ~RawPasses() {
    for (Texture* t : {scene, ping, pong, copyA, copyB}) destroyTexture(t);
  }

  // Draws source over the whole of target with one program. It binds only slot 0, so constants and
  // the other slots must be set by the caller before the call, and source and target must differ.
  void pass(Bench& b, uint32_t program, Texture* source, Texture* target) {
    Size size = target->size();
    RenderStateCache::setPixelShader(pixelShader(program));
    RenderStateCache::setTexture(0, source);
    RenderStateCache::setRenderTarget(0, target, 0);
    b.context->drawQuad(Rect{0, 0, size.width, size.height}, size);
  }

  void run(Bench& b, SceneView* view, Texture* output) {
    GraphicsDevice& d = b.device;
    b.context->renderScene(view, scene, 0.0f);
    // Pushed after the scene render and popped before the final draw, so the settings below apply
    // to the passes alone.
    RenderStateCache::pushRenderState();
    RenderStateCache::setCullMode(None);
    // With depth test and blending off, each quad simply replaces what its target held, and no
    // target needs clearing between passes.
    RenderStateCache::setFlag(DepthTest, false);
    RenderStateCache::setFlag(AlphaBlend, false);
    RenderStateCache::setVertexShader(vertexShader(0));
    // Bound once for the whole run, since the passes below change only slots 0 and 1. They are
    // taken after renderScene.
    RenderStateCache::setTexture(2, b.context->positionTexture());
    RenderStateCache::setTexture(3, b.context->normalTexture());
    Size size = ping->size();
    pass(b, 0, scene, ping);
    d.setPixelConstant(0, Vector4{2, 0, 0, 0});
    // The size of one texel, 1/1280 and 1/720 at the larger size. All targets have the same size,
    // so one setting serves both blurs.
    d.setPixelConstant(15, Vector4{1.0f / float(size.width), 1.0f / float(size.height), 0, 0});
    pass(b, BlurProgram, ping, pong);
    d.setPixelConstant(0, Vector4{0, 2, 0, 0});
    pass(b, BlurProgram, pong, ping);
    // These repeat the arguments of the tree's ColorCorrectNode: 1.2 here, white times 1.1 in
    // constant 1 and black with full alpha in constant 2. A change to a node in tenNodeTree has to
    // be made here too, or the two sides no longer do the same work.
    d.setPixelConstant(0, Vector4{1.2f, 1.2f, 0, 0});
    d.setPixelConstant(1, Vector4{1.1f, 1.1f, 1.1f, 1.1f});
    d.setPixelConstant(2, Vector4{0, 0, 0, 1});
    pass(b, ColorCorrectProgram, ping, pong);
    d.setPixelConstant(0, Vector4{0.01f, 5, 5, 0.5f});
    d.setPixelConstant(1, Vector4{0.5f, 0.5f, 0, 0});
    d.setPixelConstant(2, Vector4{0, 0, 0, 0});
    pass(b, DistortProgram, pong, ping);
    // The node's last two arguments, 0.5 and 2, come first here and its centre last.
    d.setPixelConstant(0, Vector4{0.5f, 2, 0.5f, 0.5f});
    pass(b, RadialBlurProgram, ping, pong);
    d.setPixelConstant(0, Vector4{0, 1, 10, 0.1f});
    d.setPixelConstant(1, Color::Grey.toFloats());
    pass(b, FogProgram, pong, ping);
    // The scene is drawn again into a texture of its own for each further scene node, in place of
    // a second scene render.
    pass(b, 0, scene, copyA);
    d.setPixelConstant(0, Vector4{1, 10, 0, 0});
    // Bound only after the copy is drawn, when copyA is no longer about to be written as a target.
    RenderStateCache::setTexture(1, copyA);
    pass(b, DepthBlendProgram, ping, pong);
    pass(b, 0, scene, copyB);
    d.setPixelConstant(0, Vector4{0, 0.5f, 0.5f, 0});
    RenderStateCache::setTexture(1, copyB);
    // The turns end here: fog left its result in ping, the depth blend moved it to pong, and this
    // pass brings it back to ping, which the last draw reads.
    pass(b, CombineProgram, pong, ping);
    RenderStateCache::popRenderState();
    RenderStateCache::setRenderTarget(0, output, 0);
    b.context->drawTexture(Rect{0, 0, size.width, size.height}, size, ping);
  }
};

// Carries the averages from the benchmarks to main, which builds the same keys, such as "tree 1280
// x 720". A missing key reads as 0.0, which main takes as not measured.
std::map<std::string, double>& figures() {
  static std::map<std::string, double> values;
  return values;
}

void BM_EffectTree(benchmark::State& state) {
  Bench* b = bench(state);
  if (b == nullptr) return;
  int32_t w = int32_t(state.range(0)), h = int32_t(state.range(1));
  useSize(*b, w, h);
  SceneView view;
  EffectNode* tree = tenNodeTree(&view);
  Texture* output = b->device.createTexture(w, h, true, false, false, Argb8);
  RawPasses raw(b->device, w, h);
  // The first run fills the pool; after it no run creates a texture.
  runEffectChain(tree, 0.0f, output, b->context);
  raw.run(*b, &view, output);
  // Waits for the untimed first runs, so that none of their work falls into the first measured
  // interval.
  glFinish();
  double framework = 0.0, direct = 0.0;
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    runEffectChain(tree, 0.0f, output, b->context);
    // GL only queues commands. Without this wait the clock would measure their submission, and the
    // tree's drawing would be charged to the direct passes that follow.
    glFinish();
    Clock::time_point t1 = Clock::now();
    raw.run(*b, &view, output);
    glFinish();
    Clock::time_point t2 = Clock::now();
    framework += std::chrono::duration<double>(t1 - t0).count();
    direct += std::chrono::duration<double>(t2 - t1).count();
  }
  double n = double(state.iterations());
  // Seconds summed over the iterations become milliseconds per run: 0.5 s over 100 iterations is 5
  // ms, or 0.5 ms for each of the ten nodes.
  state.counters["tree_ms"] = framework / n * 1e3;
  state.counters["passes_ms"] = direct / n * 1e3;
  state.counters["ms/node"] = framework / n * 1e3 / 10.0;
  state.counters["tree/passes"] = direct > 0.0 ? framework / direct : 0.0;
  std::string key = std::to_string(w) + " x " + std::to_string(h);
  // The library may call this function several times while it searches for an iteration count;
  // each call overwrites the figure, so the last one remains.
  figures()["tree " + key] = framework / n * 1e3;
  figures()["passes " + key] = direct / n * 1e3;
  delete tree;
  destroyTexture(output);
  // Empties the pool, so that the next size does not start with targets of this one.
  releaseAllTargets();
}

// Sixteen bitmap tracks, each composited onto the ones below (mode 0 with
// weights 1 and 1/16), then letterboxed onto the back buffer.
void BM_Composite16Tracks(benchmark::State& state) {
  Bench* b = bench(state);
  if (b == nullptr) return;
  int32_t w = int32_t(state.range(0)), h = int32_t(state.range(1));
  useSize(*b, w, h);
  Texture* textures[TimelineTrackCount];
  SequencerTimeline timeline;
  // Both benchmarked sizes have this shape too: 1280 / 720 and 640 / 360 are 16 / 9.
  timeline.aspect = 16.0f / 9.0f;
  for (int32_t i = 0; i < TimelineTrackCount; ++i) {
    textures[i] = b->device.createTexture(256, 256, false, true, false, Argb8);
    uint8_t* p = textures[i]->lock();
    // Gives each track a different pattern. A row has 256 * 4 = 1024 bytes, so k >> 10 is the row
    // number, and the sum wraps at 256: byte 1025 of track 0 is 1025 * 3 + 1 = 3076, stored as 4.
    for (int32_t k = 0; k < 256 * 256 * 4; ++k) p[k] = uint8_t(k * (i + 3) + (k >> 10));
    textures[i]->upload();
    TimelineItem item{};
    item.source = textures[i];
    item.filter = true;
    item.rect = Vector4{0, 0, 1, 1};
    item.uvScale = Vector2{1, 1};
    item.addressMode = Clamp;
    item.kind = TimelineTextureItem;
    // Long enough to cover the time 1.0 at which play is called below.
    item.duration = 100.0f;
    item.blendParams = Vector2{1.0f, 1.0f / 16.0f};
    timeline.addItem(item, i);
  }
  // One frame outside the timing, so that first-use work is not counted.
  timeline.play(1.0f, b->context);
  glFinish();
  double seconds = 0.0;
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    timeline.play(1.0f, b->context);
    glFinish();
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  double frame = seconds / double(state.iterations()) * 1e3;
  state.counters["frame_ms"] = frame;
  state.counters["ms/track"] = frame / TimelineTrackCount;
  figures()["tracks " + std::to_string(w) + " x " + std::to_string(h)] = frame;
  // Comes after the last play, since the timeline's items point to these textures.
  for (Texture* t : textures) destroyTexture(t);
}

// Width comes first, then height, as the benchmarks read range(0) and range(1). The sizes must
// match the strings in main, or the table loses its rows. Real time is used because drawing may
// run on other threads or on the GPU.
BENCHMARK(BM_EffectTree)->Args({1280, 720})->Args({640, 360})->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Composite16Tracks)
    ->Args({1280, 720})
    ->Args({640, 360})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

}  // namespace
}  // namespace valcor

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  valcor::bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  using valcor::bench::formatted;
  valcor::bench::TargetTable table("effects");
  for (const char* size : {"1280 x 720", "640 x 360"}) {
    // Both measured in the same iterations: the framework, then the same
    // passes drawn directly into fixed targets.
    double tree = valcor::figures()[std::string("tree ") + size];
    double passes = valcor::figures()[std::string("passes ") + size];
    // A benchmark that was skipped or filtered out left 0 here, which must not become a divisor.
    // The limit allows the framework ten percent: 11 ms against 10 ms is just 1.10.
    if (passes > 0.0)
      table.ratioAtMost(std::string("ten-node tree vs direct passes, ") + size, tree, passes, tree / passes, 1.10);
  }
  for (const char* size : {"1280 x 720", "640 x 360"}) {
    double frame = valcor::figures()[std::string("tracks ") + size];
    if (frame > 0.0)
      table.figure(std::string("sixteen composited tracks, ") + size,
                   formatted("%.2f ms", frame) + formatted(" (%.2f per track)", frame / 16.0));
  }
  table.print();
  // The session tears down while the caches it empties still live.
  valcor::benchInstance().reset();
  benchmark::Shutdown();
  return 0;
}
