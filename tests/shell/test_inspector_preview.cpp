// The inspector's GPU previews against the operator's own output, on the
// headless device: an effect's preview holds the picture of that effect
// alone on the timeline (what `valcor frame --op` draws) at the time the
// frame evaluated it and at the same size, a model's the picture `valcor
// scene` frames, turned with the time; a mesh is shaded and turns. Drawing
// any of them after a frame leaves the frame's back buffer and pass timers
// as they were, and looking at a stateful operator leaves every later frame
// as it is without the inspector.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "author/compiler.h"
#include "effects/effect_node.h"
#include "effects/effect_operator.h"
#include "gfx/render_state.h"
#include "gfx/resources.h"
#include "gfx/retirement.h"
#include "ops/registry.h"
#include "render/model_operators.h"
#include "render/render_context.h"
#include "render/scene.h"
#include "sequencer/frame_stepper.h"
#include "sequencer/sequencer_operator.h"
#include "sequencer/timeline.h"
#include "shell/inspector.h"
#include "shell/inspector_model.h"
#include "shell/inspector_preview.h"
#include "shell/manual_ticks.h"
#include "shell/startup.h"
#include "tools/production.h"
#include "tools/project_file.h"
#include "tools/render_tool.h"
#include "tools/scene_tool.h"

namespace valcor {
namespace {

// A lit sphere turning and a camera moving: every time has its own picture.
// The entry, a blur of the scene, starts late, so the frame differs from
// the effect alone at the same time; the frame never runs the stray effect.
constexpr const char* EffectSource = R"(stone = MaterialOperator { albedoMap: NoiseBitmap { seed: 11 widthExponent: 5 heightExponent: 5 } }
ball = MaterialMesh(SphereMesh { radius: 1.5 segments: (16, 8) }, @stone)
scene = MergeModel(
  TransformModel(MeshModel(@ball)) { rotation: expr { value = (0, t * 0.5, 0) } },
  LightModel { position: (4, 6, -8) color: #fff4e0 ambient: #202028 }
)
view = SceneEffect(@scene) {
  eye: keys { 0s: (0, 1, -5), 4s: (2, 3, -6) }
  target: (0, 0, 0)
  fieldOfView: 50deg
}
soft = BlurEffect(@view) { radius: (2, 2) }
stray = ColorEffect(@view)
bar = TransformMesh(SphereMesh { segments: (16, 8) }) { scale: (3, 0.5, 1) }
project = SequencerOperator(EffectEntry(@soft) { start: 0.75 duration: 20 }, unchecked(@bar), unchecked(@stray)) {
  name: "Preview"
  aspectRatio: aspect16x9
}
)";

// Stateful operators of every kind: an expression with dt turning a model,
// particles, a mesh grown by an expression with prev whose entry starts
// later, and a fluid shown through a bitmap. Before 0.5 s nothing is shown.
constexpr const char* StateSource = R"(spot = FlatBitmap { widthExponent: 3 heightExponent: 3 fillColor: #ffffff }
spark = ParticleModel { rate: 40 lifetime: 1.5 speed: 1.2 gravity: -0.3 texture: @spot }
turning = TransformModel(MeshModel(SphereMesh { segments: (8, 6) })) {
  rotation: expr { r0.x = r0.x + dt * 2  value = (0, r0.x, 0) }
}
scene = MergeModel(@turning, @spark, LightModel { position: (3, 5, -6) color: #ffffff })
view = SceneEffect(@scene) { eye: (0, 1, -4) target: (0, 0.5, 0) }
grow = SphereMesh { radius: expr { value = prev + dt * 0.3 } segments: (8, 6) }
later = SceneEffect(MergeModel(MeshModel(@grow), LightModel { position: (0, 4, -4) })) { eye: (0, 0, -5) target: (0, 0, 0) }
sim = FluidMesh(PointMesh(SphereMesh { segments: (4, 3) }) { color: #ff8000 emissionRate: 4 }) {
  time: expr { value = t } gridSize: (8, 8, 1) speed: 2 emitter: SphereMesh { segments: (4, 3) }
}
slices = FluidBitmap { fluid: @sim }
project = SequencerOperator(
  EffectEntry(@view) { start: 0.5 duration: 5 },
  EffectEntry(@later) { start: 1.5 duration: 4 track: 1 blendMode: lighter },
  BitmapEntry(@slices) { start: 1 duration: 4 track: 2 blendMode: lighter }
) { name: "State" aspectRatio: aspect16x9 }
)";

constexpr int32_t Width = 64, Height = 36;

// Level 0 of a target as RGBA bytes, in the row order the back buffer
// reads back in.
std::vector<uint8_t> targetPixels(Texture* texture) {
  std::vector<uint8_t> rgba(size_t(texture->width()) * size_t(texture->height()) * 4);
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, texture->glName());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glBindTexture(GL_TEXTURE_2D, GLuint(bound));
  return rgba;
}

// Pixels brighter than near black.
size_t litPixels(const std::vector<uint8_t>& rgba) {
  size_t lit = 0;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) lit += rgba[i] + rgba[i + 1] + rgba[i + 2] > 30 ? 1 : 0;
  return lit;
}

std::vector<uint8_t> bytes(const Array<uint8_t>& a) { return std::vector<uint8_t>(a.begin(), a.begin() + a.size()); }

class InspectorPreview : public ::testing::Test {
 protected:
  void SetUp() override {
    startUp();
    path = (std::filesystem::temp_directory_path() / ("inspector_preview_" + std::to_string(::getpid()) + ".valcor"))
               .string();
  }
  void TearDown() override {
    // The pooled targets go with the test; the next one makes them again.
    releaseAllTargets();
    std::remove(path.c_str());
  }
  // One session for the test program, never closed, as the graphics tests
  // keep their device: closing a device unloads the GL driver's compiled
  // code with blocks it keeps for the process, and the sanitizer build's leak
  // checker cannot follow them. Each test loads the production anew.
  static CaptureSession& sharedSession() {
    static CaptureSession* session = new CaptureSession();
    return *session;
  }
  // Compiles the source (for its names) and opens it on the device, or loads
  // and generates it again on the device already open.
  bool open(CaptureSession& session, std::string& error, const char* source = EffectSource) {
    static bool opened = false;
    std::ofstream(path) << source;
    compiled = compileSourceFile(path);
    EXPECT_TRUE(compiled.ok) << compiled.diagnostics.format();
    if (!compiled.ok) return false;
    std::vector<std::string> warnings;
    if (!opened) return opened = session.open(path, Width, Height, true, error, warnings);
    std::vector<uint8_t> block;
    std::ostringstream messages;
    if (!readProjectBlock(path, block, messages)) {
      error = messages.str();
      return false;
    }
    if (!session.production().load(block.data(), block.size(), error, warnings)) return false;
    session.production().generate(session.context(), nullptr);
    return true;
  }
  // The production's frame at t.
  Array<uint8_t> frameAt(CaptureSession& session, float t) {
    Array<uint8_t> rgba;
    std::string error;
    EXPECT_TRUE(session.renderWith([&](RenderContext* context) { session.production().drawFrame(context, t); }, rgba,
                                   error))
        << error;
    return rgba;
  }
  // What `frame --op` draws of the effect at a time and this size.
  std::vector<uint8_t> alone(CaptureSession& session, Operator* effect, float at) {
    Array<uint8_t> rgba;
    SequencerTimeline single;
    single.aspect = session.production().root()->timeline().aspect;
    std::string error;
    EXPECT_TRUE(session.renderWith(
        [&](RenderContext* context) {
          effect->evaluate(context, at, nullptr, nullptr);
          single.addItem(wholeEffectItem(effectTreeOf(effect)), 0);
          single.play(at, context);
        },
        rgba, error))
        << error;
    return bytes(rgba);
  }
  // The frame at t with the preview drawn after it, as the inspector does:
  // the preview's pixels, the back buffer, and the pass timers before and
  // after the preview.
  struct Shown {
    std::vector<uint8_t> pixels;
    Array<uint8_t> frame;
    PassTimes before, after;
  };
  Shown previewAfterFrame(CaptureSession& session, RenderedPreview& preview, Operator* op, float t) {
    Shown shown;
    std::string error;
    EXPECT_TRUE(session.renderWith(
        [&](RenderContext* context) {
          session.production().drawFrame(context, t);
          shown.before = context->passTimes();
          PreviewEvaluation evaluation(session.production().root(), op, t, context);
          Texture* picture = preview.render(op, evaluation.time(), context, Size{Width, Height});
          ASSERT_NE(picture, nullptr);
          EXPECT_EQ(picture->size(), (Size{Width, Height}));
          shown.pixels = targetPixels(picture);
          shown.after = context->passTimes();
        },
        shown.frame, error))
        << error;
    return shown;
  }
  std::string path;
  CompileResult compiled;
};

// The entry starts at 0.75 s: the frame at t evaluates the effect at t - 0.75,
// and that is the time its preview shows.
TEST_F(InspectorPreview, EffectPreviewIsTheEffectAloneAtTheFramesTime) {
  CaptureSession& session = sharedSession();
  std::string error;
  if (!open(session, error)) GTEST_SKIP() << "no headless device: " << error;
  Operator* view = findOperator(compiled.operatorIds.at("view"));
  ASSERT_NE(view, nullptr);

  EffectPreview preview;
  std::vector<uint8_t> earlier;
  for (float t : {1.0f, 3.5f}) {
    SCOPED_TRACE(t);
    const std::vector<uint8_t> atEntryTime = alone(session, view, t - 0.75f),
                               atTimelineTime = alone(session, view, t);
    Shown shown = previewAfterFrame(session, preview, view, t);
    EXPECT_GT(litPixels(shown.pixels), shown.pixels.size() / 4 / 10) << "the sphere should cover part of the picture";
    EXPECT_TRUE(shown.pixels == atEntryTime) << "the preview differs from the effect alone at the entry's time";
    EXPECT_FALSE(shown.pixels == atTimelineTime) << "the preview shows the effect at the timeline's time";
    EXPECT_FALSE(shown.pixels == earlier) << "the preview did not follow the time";
    earlier = shown.pixels;
  }
}

// The entry's blur copied from the frame is the frame's own picture; the
// scene inside it, the scene effect alone at the entry's time; the stray
// effect, which no frame runs, copies nothing. The frame stays as it is.
TEST_F(InspectorPreview, CaptureCopiesWhatTheFrameRunsOfTheOperator) {
  CaptureSession& session = sharedSession();
  std::string error;
  if (!open(session, error)) GTEST_SKIP() << "no headless device: " << error;
  Operator* view = findOperator(compiled.operatorIds.at("view"));
  Operator* soft = findOperator(compiled.operatorIds.at("soft"));
  Operator* stray = findOperator(compiled.operatorIds.at("stray"));
  for (float t : {1.0f, 3.5f}) {
    SCOPED_TRACE(t);
    const std::vector<uint8_t> plain = bytes(frameAt(session, t)), scene = alone(session, view, t - 0.75f);
    {
      EffectCapture capture;
      capture.watch(soft, Size{Width, Height});
      const std::vector<uint8_t> frame = bytes(frameAt(session, t));
      EXPECT_TRUE(frame == plain) << "the capture changed the frame";
      // The blur is two nodes, each copied; the last one's image stands.
      EXPECT_EQ(capture.copies(), 2u);
      ASSERT_NE(capture.picture(), nullptr);
      EXPECT_TRUE(targetPixels(capture.picture()) == frame) << "the entry's effect differs from the frame";
    }
    {
      EffectCapture capture;
      capture.watch(view, Size{Width, Height});
      frameAt(session, t);
      EXPECT_EQ(capture.copies(), 1u);
      ASSERT_NE(capture.picture(), nullptr);
      EXPECT_TRUE(targetPixels(capture.picture()) == scene) << "the inner effect differs from the effect alone";
      // Ended, the watch copies no more.
      capture.watch(nullptr, Size{});
      frameAt(session, t);
      EXPECT_EQ(capture.copies(), 1u);
    }
    EffectCapture capture;
    capture.watch(stray, Size{Width, Height});
    frameAt(session, t);
    EXPECT_EQ(capture.copies(), 0u);
    EXPECT_EQ(capture.picture(), nullptr);
  }
}

// Every rendered preview, drawn after a frame: lit, following the time, and
// neither the back buffer nor the frame's pass timers see it.
TEST_F(InspectorPreview, EachPreviewFollowsTheTimeAndLeavesTheFrameAlone) {
  CaptureSession& session = sharedSession();
  std::string error;
  if (!open(session, error)) GTEST_SKIP() << "no headless device: " << error;
  EffectPreview effects;
  ScenePreview scenes;
  struct Case {
    const char* name;
    RenderedPreview* preview;
  } cases[] = {{"view", &effects}, {"scene", &scenes}, {"bar", &scenes}, {"ball", &scenes}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Operator* op = findOperator(compiled.operatorIds.at(c.name));
    ASSERT_NE(op, nullptr);
    c.preview->forget();
    std::vector<uint8_t> earlier;
    for (float t : {0.5f, 2.5f}) {
      Array<uint8_t> plain = frameAt(session, t);
      Shown shown = previewAfterFrame(session, *c.preview, op, t);
      EXPECT_GT(litPixels(shown.pixels), shown.pixels.size() / 4 / 20) << t;
      EXPECT_FALSE(shown.pixels == earlier) << "the preview did not follow the time to " << t;
      EXPECT_TRUE(bytes(shown.frame) == bytes(plain)) << "the preview reached the back buffer at " << t;
      EXPECT_EQ(shown.after.frames, shown.before.frames);
      EXPECT_EQ(shown.after.count, shown.before.count);
      for (int32_t g = 0; g < shown.before.count && g < maxTimedPasses; ++g)
        EXPECT_EQ(shown.after.cpuMs[g], shown.before.cpuMs[g]) << g;
      earlier = shown.pixels;
    }
  }
}

// At time 0 the orbit has not turned: a model's preview is the picture of
// `valcor scene` at that size, through the same framing camera.
TEST_F(InspectorPreview, ModelPreviewAtTheStartIsTheSceneToolsPicture) {
  CaptureSession& session = sharedSession();
  std::string error;
  if (!open(session, error)) GTEST_SKIP() << "no headless device: " << error;
  Operator* model = findOperator(compiled.operatorIds.at("scene"));
  ScenePreview preview;
  std::vector<uint8_t> tool, shown;
  Array<uint8_t> rgba;
  ASSERT_TRUE(session.renderWith(
      [&](RenderContext* context) {
        model->evaluate(context, 0.0f, nullptr, nullptr);
        SceneGroup* scene = modelOf(model);
        ASSERT_NE(scene, nullptr);
        SceneToolOptions options;
        options.width = Width;
        options.height = Height;
        SceneView view;
        view.scene = scene;
        ASSERT_TRUE(frameScene(*scene, options, view.camera));
        Texture* image = context->device->createTexture(Width, Height, true, false, false, Argb8);
        ASSERT_NE(image, nullptr);
        context->renderScene(&view, image, 0.0f);
        RenderStateCache::setRenderTarget(0, nullptr, 0);
        tool = targetPixels(image);
        destroyTexture(image);
        Texture* picture = preview.render(model, 0.0f, context, Size{Width, Height});
        ASSERT_NE(picture, nullptr);
        shown = targetPixels(picture);
      },
      rgba, error));
  EXPECT_GT(litPixels(tool), size_t(0));
  EXPECT_TRUE(shown == tool) << "the preview differs from the scene tool's picture";
}

// Frames 0 ... 19 at 8 frames a second with the inspector open on one
// stateful operator, its preview made after every frame that changes it (the
// clock stands paused, so each new frame's preview is made at once): every
// frame is byte for byte the frame drawn without the inspector, before and
// while the frame shows the operator.
TEST_F(InspectorPreview, LookingAtAStatefulOperatorLeavesEveryFrameAsItIs) {
  CaptureSession& session = sharedSession();
  std::string error;
  if (!open(session, error, StateSource)) GTEST_SKIP() << "no headless device: " << error;
  Production& production = session.production();
  const FrameGrid grid{8, 1};
  production.startStepping(session.context(), grid);
  constexpr int32_t Frames = 20;
  auto frames = [&](Inspector* inspector) {
    std::vector<std::vector<uint8_t>> pictures;
    production.stepper()->seek(0);
    Array<uint8_t> rgba;
    for (int32_t n = 0; n < Frames; ++n) {
      EXPECT_TRUE(session.renderGridFrame(n, rgba, error)) << error;
      pictures.push_back(bytes(rgba));
      if (inspector == nullptr) continue;
      EXPECT_TRUE(session.renderWith([&](RenderContext*) { inspector->draw(640, 360, grid.timeOf(n), {}); }, rgba,
                                     error))
          << error;
    }
    return pictures;
  };
  const auto plain = frames(nullptr);
  ASSERT_FALSE(plain[12] == plain[19]) << "the production should change from frame to frame";
  test::ManualTicks ticks;
  TickPlaybackClock inner(ticks, 0);
  RateClock clock(inner, ticks);
  clock.setPaused(true);
  // Each with the first frame that shows it: until then its preview holds
  // its entry's first moment.
  const std::pair<const char*, int32_t> selections[] = {{"view", 4}, {"spark", 4}, {"grow", 12}, {"slices", 8}};
  for (const auto& [name, shownFrom] : selections) {
    SCOPED_TRACE(name);
    Inspector inspector(production, "");
    inspector.toggle();
    inspector.attachRenderer(session.context());
    inspector.attachClock(&clock);
    inspector.select(compiled.operatorIds.at(name));
    const auto inspected = frames(&inspector);
    // Once before it is shown, then at every frame that shows it.
    EXPECT_GE(inspector.previewsMade(), Frames - shownFrom + 1);
    for (int32_t n = 0; n < Frames; ++n) EXPECT_TRUE(inspected[size_t(n)] == plain[size_t(n)]) << "frame " << n;
  }
}

TEST_F(InspectorPreview, EachPreviewDrawsOnlyItsKinds) {
  CaptureSession& session = sharedSession();
  std::string error;
  if (!open(session, error)) GTEST_SKIP() << "no headless device: " << error;
  EffectPreview effects;
  ScenePreview scenes;
  Operator* ball = findOperator(compiled.operatorIds.at("ball"));
  Operator* view = findOperator(compiled.operatorIds.at("view"));
  Operator* stone = findOperator(compiled.operatorIds.at("stone"));
  Array<uint8_t> rgba;
  ASSERT_TRUE(session.renderWith(
      [&](RenderContext* context) {
        EXPECT_EQ(effects.render(ball, 1.0f, context, Size{Width, Height}), nullptr);
        EXPECT_EQ(effects.render(view, 1.0f, context, Size{0, Height}), nullptr);
        EXPECT_EQ(effects.render(nullptr, 1.0f, context, Size{Width, Height}), nullptr);
        EXPECT_NE(effects.render(view, 1.0f, context, Size{Width, Height}), nullptr);
        EXPECT_EQ(scenes.render(view, 1.0f, context, Size{Width, Height}), nullptr);
        EXPECT_EQ(scenes.render(stone, 1.0f, context, Size{Width, Height}), nullptr);
        EXPECT_EQ(scenes.render(ball, 1.0f, context, Size{Width, -1}), nullptr);
        EXPECT_NE(scenes.render(ball, 1.0f, context, Size{Width, Height}), nullptr);
      },
      rgba, error));
}

// The preview fits the aspect inside the room and the largest side.
TEST(PreviewSize, FitsTheAspectInsideTheRoomAndTheCap) {
  struct Case {
    float w, h, aspect;
    int32_t largest;
    Size expected;
  } cases[] = {
      {400, 400, 16.0f / 9.0f, 320, {320, 180}},
      {200, 400, 16.0f / 9.0f, 320, {200, 113}},
      {400, 90, 16.0f / 9.0f, 320, {160, 90}},
      {400, 400, 4.0f / 3.0f, 320, {320, 240}},
      {400, 400, 0.0f, 320, {320, 240}},  // no aspect: 4:3
      {0, 400, 16.0f / 9.0f, 320, {0, 0}},
      {-5, 400, 16.0f / 9.0f, 320, {0, 0}},
  };
  for (const Case& c : cases) {
    Size s = previewSize(c.w, c.h, c.aspect, c.largest);
    EXPECT_EQ(s.width, c.expected.width) << c.w << " x " << c.h;
    EXPECT_EQ(s.height, c.expected.height) << c.w << " x " << c.h;
  }
}

}  // namespace
}  // namespace valcor
