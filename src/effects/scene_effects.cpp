/*
 * Builds the passes that render a scene, merge images or shade by the scene's position and normal
 * images. The operators read their parameters in execute() and append a node carrying the values.
 * When the tree runs, a node's run() binds what its pass needs and returns the slot holding the
 * result. Rendered scenes are cached by view, so nodes showing the same view share one rendering.
 * The view and the noise texture belong to the operators, and nodes and their clones only point at
 * them.
 */
#include "effects/scene_effects.h"


#include "base/matrix.h"
#include "effects/bitmap_texture.h"
#include "effects/effect_operator.h"
#include "effects/effect_parameters.h"
#include "effects/effect_shaders.h"
#include "gfx/render_state.h"
#include "gfx/resources.h"
#include "gfx/shader_table.h"
#include "ops/catalogue_effects.h"
#include "ops/registry.h"
#include "render/model_operators.h"
#include "render/render_context.h"
#include "render/scene.h"

namespace valcor {

namespace {

// Indexed by the aspect setting: 0 is 4:3, 1 is 16:9, 2 is 16:10. Entry 0 is also the fallback, so
// a setting of 7 gives 1.333.
constexpr float SceneAspects[3] = {4.0f / 3.0f, 16.0f / 9.0f, 1.6f};

// The depth-reading passes take the G-buffer of the last scene pass as it
// is now: the first scene pass of a run may have made it anew.
void bindSceneBuffers(RenderContext* context) {
  // Units 2 and 3 are taken by these images, so the passes put their extra textures elsewhere:
  // depth blend uses 1, ambient occlusion 4.
  RenderStateCache::setTexture(2, context->positionTexture());
  RenderStateCache::setTexture(3, context->normalTexture());
}

}  // namespace

float sceneAspect(int32_t setting) { return setting >= 0 && setting <= 2 ? SceneAspects[setting] : SceneAspects[0]; }

ScenePassNode::~ScenePassNode() { clearSceneImages(); }

EffectNode* ScenePassNode::clone() const {
  auto* copy = new ScenePassNode(view);
  // The constructor takes only this class's own values; the state held by EffectNode comes across
  // here.
  copy->copyBaseFrom(*this);
  return copy;
}

// Copies the view's cached image into a slot of its own, rendering the scene first when the cache
// has none. The copy matters because a later pass may draw over the returned slot, as CombineNode
// does with its first input, while the cached image must stay intact for other nodes. Returns null
// when the slot or the image cannot be had.
RenderTargetSlot* ScenePassNode::run(Array<RenderTargetSlot*>&) {
  Size size = device->size();
  RenderTargetSlot* target = acquireTarget(this, size);
  if (target == nullptr) return nullptr;
  Texture* image = sceneImage(view);
  if (image == nullptr) {
    image = newSceneImage(device, size);
    if (image == nullptr) return nullptr;
    renderContext->renderScene(view, image, time);
    countSceneRender();
    storeSceneImage(view, image);
  }
  // Bound after the scene rendering, which draws into the image and not into this slot.
  RenderStateCache::setRenderTarget(0, target->texture, 0);
  renderContext->drawTexture(Rect{0, 0, size.width, size.height}, size, image);
  return target;
}

EffectNode* CombineNode::clone() const {
  auto* copy = new CombineNode(mode, weights);
  copy->copyBaseFrom(*this);
  return copy;
}

// Merges with one extra slot by swapping roles after each pass. With inputs A, B, C and extra slot
// X, the first pass draws A and B into X, the second draws X and C into A, and A is returned. The
// slot of input 0 may therefore be overwritten, while the further inputs are only read.
RenderTargetSlot* CombineNode::run(Array<RenderTargetSlot*>& inputSlots) {
  RenderTargetSlot* current = inputSlots[0];
  Size size = current->texture->size();
  RenderTargetSlot* other = acquireTarget(this, size, current);
  // Without an extra slot the first input passes on unmerged.
  if (other == nullptr) return current;
  other->used = 1;
  // Shader and constants are the same for every pass, so they are set once; the loop changes only
  // textures and target.
  RenderStateCache::setPixelShader(pixelShader(CombineProgram));
  device->setPixelConstant(EffectParameterRegister, Vector4{float(mode), weights.x, weights.y, 0});
  for (uint32_t k = 1; k < inputSlots.size(); ++k) {
    RenderStateCache::setTexture(0, current->texture);
    RenderStateCache::setTexture(1, inputSlots[k]->texture);
    RenderStateCache::setRenderTarget(0, other->texture, 0);
    renderContext->drawQuad(Rect{0, 0, size.width, size.height}, size);
    RenderTargetSlot* swap = current;
    current = other;
    other = swap;
  }
  return current;
}

EffectNode* DepthBlendNode::clone() const {
  auto* copy = new DepthBlendNode(start, range);
  copy->copyBaseFrom(*this);
  return copy;
}

RenderTargetSlot* DepthBlendNode::run(Array<RenderTargetSlot*>& inputSlots) {
  // With a single input there is nothing to blend with, so it passes through unchanged.
  if (inputSlots.size() < 2) return inputSlots[0];
  device->setPixelConstant(EffectParameterRegister, Vector4{start, range, 0, 0});
  RenderStateCache::setTexture(1, inputSlots[1]->texture);
  bindSceneBuffers(renderContext);
  return drawSinglePass(this, inputSlots[0], DepthBlendProgram);
}

EffectNode* AmbientOcclusionNode::clone() const {
  auto* copy = new AmbientOcclusionNode(scale, intensity, bias, radius, noise);
  copy->copyBaseFrom(*this);
  return copy;
}

RenderTargetSlot* AmbientOcclusionNode::run(Array<RenderTargetSlot*>& inputSlots) {
  // The intensity is scaled by 1/16 before upload: a parameter of 2 reaches the shader as 0.125.
  device->setPixelConstant(EffectParameterRegister, Vector4{scale, intensity * 0.0625f, bias, radius});
  RenderStateCache::setTexture(4, noise);
  // Wrapping lets the pattern repeat where the coordinates leave 0 ... 1.
  RenderStateCache::setSamplerAddress(4, Wrap);
  bindSceneBuffers(renderContext);
  return drawSinglePass(this, inputSlots[0], AmbientOcclusionProgram);
}

EffectNode* FogNode::clone() const {
  auto* copy = new FogNode(mode, start, end, density, color);
  copy->copyBaseFrom(*this);
  return copy;
}

RenderTargetSlot* FogNode::run(Array<RenderTargetSlot*>& inputSlots) {
  // Constant registers hold floats, so the mode is converted. The four numbers fill one register
  // and the colour takes the next.
  device->setPixelConstant(EffectParameterRegister, Vector4{float(mode), start, end, density});
  device->setPixelConstant(EffectParameterRegister + 1, color.toFloats());
  bindSceneBuffers(renderContext);
  return drawSinglePass(this, inputSlots[0], FogProgram);
}

namespace {

class SceneEffect : public EffectOperator {
 public:
  SceneEffect() { addEntryParameters(*this, catalogue::SceneEffect); }
  int32_t typeIdValue() const override { return SceneEffectTypeId; }
  void preExecute(GraphicsDevice*) override {
    // The scene pass is the whole chain: no input tree is cloned.
    retireTree(chain);
    chain = nullptr;
  }
  void execute(GraphicsDevice*) override {
    // Zero and negative angles become 1e-6 and 200 becomes 180, so the projection gets a positive
    // angle.
    float fov = clampedFloat(parameter(0), 1e-6f, 180.0f);
    view.camera = Camera::perspective(fov, sceneAspect(parameter(1)->asInt()), finiteFloat(parameter(2)),
                                      finiteFloat(parameter(3)));
    // Must follow the assignment above, which replaces the whole camera and with it any view set
    // earlier.
    view.camera.setView(lookAt(vector3Of(parameter(4)), vector3Of(parameter(5)), vector3Of(parameter(6))));
    // The group lives in the model operator and keeps its address across
    // executes; only its children are rebuilt.
    view.scene = modelOf(inputOf(0, CategoryModel));
    append(new ScenePassNode(&view), false);
  }

  // Updated in place by each execute. Its address goes into the nodes and is what the scene cache
  // is asked for, so it has to stay put while nodes use it.
  SceneView view;
};

class CombineEffect : public EffectOperator {
 public:
  CombineEffect() { addEntryParameters(*this, catalogue::CombineEffect); }
  int32_t typeIdValue() const override { return CombineEffectTypeId; }
  void execute(GraphicsDevice*) override {
    auto* node = new CombineNode(parameter(0)->asInt(), vector2Of(parameter(1)));
    node->enabled = parameter(2)->asBool();
    if (!append(node)) return;
    // Trees are added in input order, the order in which CombineNode merges them. The loop ends as
    // soon as the chain is null.
    for (uint32_t k = 1; k < inputCount() && chain != nullptr; ++k) addInputTree(k);
  }
};

class DepthBlendEffect : public EffectOperator {
 public:
  DepthBlendEffect() { addEntryParameters(*this, catalogue::DepthBlendEffect); }
  int32_t typeIdValue() const override { return DepthBlendEffectTypeId; }
  void execute(GraphicsDevice*) override {
    // Both images are needed: without a second tree no node is built.
    if (effectTreeOf(inputOf(1, CategoryEffect)) == nullptr) return;
    // A zero range would divide by zero inside the transition.
    auto* node = new DepthBlendNode(finiteFloat(parameter(0)), clampedFloat(parameter(1), 0.01f, 1e37f));
    node->enabled = parameter(2)->asBool();
    if (append(node)) addInputTree(1);
  }
};

// Keeps the noise texture across executes and makes it anew only when the bitmap link has changed;
// the nodes borrow the pointer.
class AmbientOcclusionEffect : public EffectOperator {
 public:
  AmbientOcclusionEffect() { addEntryParameters(*this, catalogue::AmbientOcclusionEffect); }
  ~AmbientOcclusionEffect() override { destroyTexture(noise); }
  int32_t typeIdValue() const override { return AmbientOcclusionEffectTypeId; }
  void execute(GraphicsDevice* device) override {
    Operator* bitmap = linkTarget(4, CategoryBitmap);
    if (parameter(4)->isChanged() && bitmap != nullptr) {
      // A tree of this frame may still sample the old pattern.
      retireTexture(noise);
      noise = createBitmapTexture(device, bitmapOf(bitmap), false, false);
    }
    // No node is built before a pattern exists. If the link later loses its bitmap, the branch
    // above is skipped and the last pattern stays in use.
    if (noise == nullptr) return;
    auto* node = new AmbientOcclusionNode(finiteFloat(parameter(0)), finiteFloat(parameter(1)),
                                          finiteFloat(parameter(2)), finiteFloat(parameter(3)), noise);
    node->enabled = parameter(5)->asBool();
    append(node);
  }

 private:
  Texture* noise = nullptr;
};

class FogEffect : public EffectOperator {
 public:
  FogEffect() { addEntryParameters(*this, catalogue::FogEffect); }
  int32_t typeIdValue() const override { return FogEffectTypeId; }
  void execute(GraphicsDevice*) override {
    auto* node = new FogNode(parameter(0)->asInt(), finiteFloat(parameter(1)), finiteFloat(parameter(2)),
                             finiteFloat(parameter(3)), colorOf(parameter(4)));
    node->enabled = parameter(5)->asBool();
    append(node);
  }
};

}  // namespace

// The operator classes are local to this file, so the registry can make them only through the
// factories passed here.
void registerSceneEffects() {
  OperatorRegistry& registry = OperatorRegistry::instance();
  registry.registerType(catalogue::FogEffect, &createOperator<FogEffect>);
  registry.registerType(catalogue::DepthBlendEffect, &createOperator<DepthBlendEffect>);
  registry.registerType(catalogue::AmbientOcclusionEffect, &createOperator<AmbientOcclusionEffect>);
  registry.registerType(catalogue::CombineEffect, &createOperator<CombineEffect>);
  registry.registerType(catalogue::SceneEffect, &createOperator<SceneEffect>);
}

}  // namespace valcor
