/*
 * Draws a graph operator's result into offscreen pictures: an effect on a one-item timeline, a
 * model or mesh in a lit scene under an orbiting camera, or a copy taken while an effect runs. The
 * two render methods evaluate nothing, so a PreviewEvaluation has to bring the operator to its
 * time first and stay alive until the drawing is done. Timeline, mesh and targets are kept between
 * calls and remade when their source or size changes. They hold pointers into the graph, which
 * forget() drops.
 */
#include "shell/inspector_preview.h"

#include <algorithm>
#include <cmath>

#include "effects/effect_node.h"
#include "effects/effect_operator.h"
#include "base/matrix.h"
#include "gfx/render_state.h"
#include "gfx/resources.h"
#include "gfx/retirement.h"
#include "mesh/mesh_operator.h"
#include "base/scalar.h"
#include "ops/operator.h"
#include "render/model_operators.h"
#include "render/particles.h"
#include "render/render_context.h"
#include "render/render_mesh.h"
#include "render/scene.h"
#include "sequencer/sequencer_operator.h"
#include "sequencer/state_snapshot.h"
#include "sequencer/timeline.h"
#include "shell/inspector_model.h"
#include "tools/scene_tool.h"

namespace valcor {

namespace {

// Suspends the pass timers for a scope; a timer already suspended stays so.
class UntimedPasses {
 public:
  // The old state is read in the initializer list, before the body suspends the timer, so nested
  // scopes put back what they found.
  explicit UntimedPasses(RenderContext* c) : context(c), was(c->timer.isSuspended()) { context->timer.suspend(true); }
  ~UntimedPasses() { context->timer.suspend(was); }
  UntimedPasses(const UntimedPasses&) = delete;
  UntimedPasses& operator=(const UntimedPasses&) = delete;

 private:
  RenderContext* context;
  bool was;
};

}  // namespace

// The generator's state is read before anything can draw from it. A null operator leaves both
// snapshot and hold empty, so fromFrame() is true and time() is t.
PreviewEvaluation::PreviewEvaluation(SequencerOperator* r, Operator* op, float t, RenderContext* c)
    : root(r), context(c), at(t), generator(randomState()) {
  if (op == nullptr) return;
  if (previewTimeOf(root, op, t, at)) {
    hold = std::make_unique<ParticleUpdateHold>();
    return;
  }
  // Must come before evaluate(), which changes the very state that the destructor puts back.
  snapshot = std::make_unique<StateSnapshot>(StateSnapshot::capture(generator));
  op->evaluate(context, at, nullptr, nullptr);
}

PreviewEvaluation::~PreviewEvaluation() {
  if (snapshot != nullptr) snapshot->restore(root, context);
  // Runs on every path, so random numbers drawn while rendering a frame's own result are undone
  // too.
  seedRandom(int32_t(generator) - 1);
}

EffectPreview::EffectPreview() = default;
EffectPreview::~EffectPreview() = default;

Texture* EffectPreview::render(Operator* op, float t, RenderContext* context, const Size& size) {
  if (op == nullptr || context == nullptr || context->device == nullptr || size.width <= 0 || size.height <= 0)
    return nullptr;
  if (!(op->category() & CategoryEffect)) return nullptr;
  UntimedPasses untimed(context);
  EffectNode* tree = effectTreeOf(op);
  if (tree == nullptr) return nullptr;
  // Evaluation may replace the tree: the item follows it.
  if (single == nullptr || shown != tree) {
    single = std::make_unique<SequencerTimeline>();
    single->addItem(wholeEffectItem(tree), 0);
    shown = tree;
  }
  single->renderOutput(t, context, size);
  RenderStateCache::setRenderTarget(0, nullptr, 0);
  RenderStateCache::flushRenderState(false);
  return single->outputTexture;
}

Texture* EffectPreview::picture() const { return single != nullptr ? single->outputTexture : nullptr; }

void EffectPreview::forget() {
  single.reset();
  shown = nullptr;
}

namespace {

// The capture whose watch is set: one at a time.
const EffectCapture* activeCapture = nullptr;

}  // namespace

// The watch ends first: its callback holds this object's address and draws into the target.
EffectCapture::~EffectCapture() {
  watch(nullptr, Size{});
  destroyTexture(target);
}

// A capture whose watch was taken over must not end the newer one: if A watches, then B, A's
// destructor finds activeCapture is B and leaves the callback alone.
void EffectCapture::watch(const Operator* o, const Size& s) {
  const bool watching = o != nullptr && s.width > 0 && s.height > 0;
  op = watching ? o : nullptr;
  size = s;
  if (watching) {
    watchEffectImages(op, &EffectCapture::copy, this);
    activeCapture = this;
  } else if (activeCapture == this) {
    watchEffectImages(nullptr, nullptr, nullptr);
    activeCapture = nullptr;
  }
}

void EffectCapture::copy(const EffectNode& node, Texture* image, void* self) {
  auto* capture = static_cast<EffectCapture*>(self);
  if (image == nullptr || node.renderContext == nullptr || node.device == nullptr) return;
  if (capture->target == nullptr || capture->target->size() != capture->size) {
    destroyTexture(capture->target);
    capture->target =
        node.device->createTexture(capture->size.width, capture->size.height, true, false, false, Argb8);
  }
  if (capture->target == nullptr) return;
  const Size& size = capture->size;
  // An opaque quad over the whole target replaces the previous copy, so no clear is needed;
  // clamping keeps bilinear samples at the border from wrapping to the opposite edge.
  RenderStateCache::setCullMode(None);
  RenderStateCache::setFlag(DepthTest, false);
  RenderStateCache::setFlag(AlphaBlend, false);
  RenderStateCache::setRenderTarget(0, capture->target, 0);
  RenderStateCache::setSamplerFilter(0, Bilinear);
  RenderStateCache::setSamplerAddress(0, Clamp);
  node.renderContext->drawTexture(Rect{0, 0, size.width, size.height}, size, image);
  // Counted only once drawn, so picture() stays null until a first copy exists.
  ++capture->copyCount;
}

ScenePreview::ScenePreview() : scene(std::make_unique<SceneGroup>()) {}

ScenePreview::~ScenePreview() {
  scene->clearNodes();
  destroyTexture(target);
}

void ScenePreview::forget() {
  scene->clearNodes();
  scene->clearLights();
  node.reset();
  mesh.reset();
  meshFor = nullptr;
}

Texture* ScenePreview::render(Operator* op, float t, RenderContext* context, const Size& size) {
  if (op == nullptr || context == nullptr || context->device == nullptr || size.width <= 0 || size.height <= 0)
    return nullptr;
  if (!(op->category() & (CategoryModel | CategoryMesh))) return nullptr;
  UntimedPasses untimed(context);
  scene->clearNodes();
  scene->clearLights();
  if (op->category() & CategoryModel) {
    SceneGroup* model = modelOf(op);
    if (model == nullptr) return nullptr;
    model->update(t);
    scene->addNode(model);
  } else {
    const Mesh* source = meshOf(op);
    if (source == nullptr) return nullptr;
    // The vertices are uploaded again only when the mesh can change.
    if (mesh == nullptr || meshFor != source || op->dependsOnTime()) {
      // The node points at the old mesh, so it goes first.
      node.reset();
      mesh = std::make_unique<RenderMesh>(context->device, op->dependsOnTime(), *source);
      node = std::make_unique<MeshNode>(mesh.get());
      meshFor = source;
    }
    scene->addNode(node.get());
  }
  SceneToolOptions framing;
  framing.width = size.width;
  framing.height = size.height;
  // At 0.5 radians a second, t = 4 turns the camera by 2 radians; a full turn takes about 12.6 s.
  framing.orbit = t * OrbitSpeed;
  SceneView view;
  view.scene = scene.get();
  frameScene(*scene, framing, view.camera);
  if (scene->lightCount() == 0) {
    // Above and behind the eye, so the side in view is lit.
    Light light;
    // The inverted view matrix maps camera to world, so its translation is the eye's position. An
    // eye at (0, 3, 4) is 5 from the origin, which puts the light 3.5 higher, at (0, 6.5, 4).
    Matrix4x4 toWorld = view.camera.view;
    inverse(toWorld);
    const Vector3 eye{toWorld.m[12], toWorld.m[13], toWorld.m[14]};
    translate(light.local, eye + Vector3{0, length(eye) * 0.5f + 1.0f, 0});
    light.range = 1e6f;
    light.ambient = Color{0x3000, 0x3000, 0x3400, 0xffff};
    scene->addLight(light);
  }
  if (target == nullptr || target->size() != size) {
    destroyTexture(target);
    target = context->device->createTexture(size.width, size.height, true, false, false, Argb8);
  }
  if (target == nullptr) return nullptr;
  context->renderScene(&view, target, t);
  RenderStateCache::setRenderTarget(0, nullptr, 0);
  RenderStateCache::flushRenderState(false);
  return target;
}

Size previewSize(float roomWidth, float roomHeight, float aspect, int32_t largest) {
  float a = std::isfinite(aspect) && aspect > 0.0f ? aspect : 4.0f / 3.0f;
  float w = std::min(roomWidth, float(largest));
  float h = std::min(roomHeight, float(largest));
  // Written as negations so that a NaN room also yields the empty size, which the render methods
  // refuse.
  if (!(w > 0.0f) || !(h > 0.0f)) return {0, 0};
  // Shrinks the side that is too long for the aspect. A 400 x 300 room at 16:9 with largest 320
  // starts as 320 x 300 and becomes 320 x 180.
  if (w / h > a)
    w = h * a;
  else
    h = w / a;
  // An extreme aspect can round a side to 0; one pixel keeps the size drawable.
  return {std::max(1, int32_t(std::lround(w))), std::max(1, int32_t(std::lround(h)))};
}

}  // namespace valcor
