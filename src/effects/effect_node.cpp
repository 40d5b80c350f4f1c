/*
 * Runs a tree of effect nodes depth first, each node drawing from its children's images into
 * render targets borrowed from a shared pool, and puts the root's image into the caller's texture.
 * runEffectChain sets the common render state, evaluate recurses and locks the inputs while they
 * are needed, and endRun then ages the pool. Images of rendered scenes have a cache of their own,
 * emptied at the start of a run, whose textures are reused by size.
 */
#include "effects/effect_node.h"

#include "gfx/render_state.h"
#include "gfx/resources.h"
#include "gfx/shader_table.h"
#include "render/render_context.h"

namespace valcor {

namespace {

// Slots live on the heap so that their addresses survive the pool growing
// while a tree runs.
Array<RenderTargetSlot*>& pool() {
  static Array<RenderTargetSlot*> slots;
  return slots;
}

struct SceneImage {
  const SceneView* view;
  Texture* texture;
};

// A run renders a handful of scenes: a short list is the cheapest map.
Array<SceneImage>& sceneImages() {
  static Array<SceneImage> images;
  return images;
}

Array<Texture*>& spareSceneImages() {
  static Array<Texture*> spares;
  return spares;
}

uint32_t sceneRenders = 0;

// Scene images kept between runs for reuse.
constexpr uint32_t SpareSceneImageLimit = 16;

Size sizeOf(const Texture* texture) { return texture != nullptr ? texture->size() : Size{}; }

}  // namespace

// A node owns its inputs, so a child may belong to one parent only.
EffectNode::~EffectNode() {
  for (EffectNode* child : inputs) delete child;
  inputs.release();
}

// A null child still takes its place, and evaluate then yields nothing for this node. nodeCount
// and depth are read from the child at this moment, so build trees from the leaves up: inputs
// given to the child later are not counted here. A child of depth 3 raises a depth of 1 to 4.
void EffectNode::addInput(EffectNode* child) {
  inputs.append(child);
  if (child == nullptr) return;
  nodeCount += child->nodeCount;
  if (child->depth + 1 > depth) depth = child->depth + 1;
}

namespace {

const void* watchedOrigin = nullptr;
EffectImageWatch imageWatch = nullptr;
void* imageWatchUser = nullptr;

}  // namespace

// There is one watch at a time, and a null origin or a null watch switches it off.
void watchEffectImages(const void* origin, EffectImageWatch watch, void* user) {
  watchedOrigin = watch != nullptr ? origin : nullptr;
  imageWatch = origin != nullptr ? watch : nullptr;
  imageWatchUser = user;
}

// Inputs are cloned, so the two trees share no nodes. The context and device belong to a run and
// are handed down again by evaluate.
void EffectNode::copyBaseFrom(const EffectNode& source) {
  enabled = source.enabled;
  time = source.time;
  origin = source.origin;
  renderContext = nullptr;
  device = nullptr;
  for (EffectNode* child : source.inputs) addInput(child != nullptr ? child->clone() : nullptr);
}

RenderTargetSlot* EffectNode::evaluate() {
  Array<RenderTargetSlot*> slots;
  bool complete = true;
  for (EffectNode* child : inputs) {
    if (child == nullptr) {
      complete = false;
      continue;
    }
    child->renderContext = renderContext;
    child->device = device;
    child->time = time;
    RenderTargetSlot* slot = child->evaluate();
    if (slot == nullptr) {
      complete = false;
      continue;
    }
    // Locked only now, after the child has unlocked its own inputs. Without this a later sibling,
    // or this node's own run, could be given the slot as a target and draw over the image.
    slot->locked = true;
    slots.append(slot);
  }
  // A child that produced nothing leaves this node without an image to
  // work on: it yields nothing either.
  RenderTargetSlot* result = nullptr;
  if (complete) {
    // Timed after the inputs, which time themselves.
    const int32_t group = renderContext != nullptr ? renderContext->passGroup(passName()) : -1;
    if (group >= 0) renderContext->timer.begin(group);
    // Bindings made by run end with this node, while the state set in runEffectChain stays visible
    // to it.
    RenderStateCache::pushRenderState();
    result = run(slots);
    RenderStateCache::popRenderState();
    if (group >= 0) renderContext->timer.end(group);
  }
  // The mark tells endRun that the slot served this run.
  if (result != nullptr) result->used = 1;
  if (result != nullptr && imageWatch != nullptr && origin == watchedOrigin) {
    RenderStateCache::pushRenderState();
    imageWatch(*this, result->texture, imageWatchUser);
    RenderStateCache::popRenderState();
  }
  // The result may be one of these slots, as when drawSinglePass passes its source through; it
  // leaves here unlocked and the parent locks it again.
  for (RenderTargetSlot* slot : slots) slot->locked = false;
  slots.release();
  return result;
}

// Hands out an unlocked slot of exactly this size, with whatever it last held, or creates one. The
// slot is not locked, so a second call can return the same one unless it is passed as exclude.
RenderTargetSlot* acquireTarget(const EffectNode* owner, Size size, const RenderTargetSlot* exclude) {
  for (RenderTargetSlot* slot : pool()) {
    if (slot->locked || slot == exclude) continue;
    if (sizeOf(slot->texture) == size) return slot;
  }
  GraphicsDevice* device = owner != nullptr ? owner->device : nullptr;
  if (device == nullptr || size.width <= 0 || size.height <= 0) return nullptr;
  Texture* texture = device->createTexture(size.width, size.height, true, false, false, Argb8);
  if (texture == nullptr) return nullptr;
  RenderTargetSlot* slot = new RenderTargetSlot{texture, false, 0, owner, 0};
  pool().append(slot);
  return slot;
}

void endRun(const EffectNode* root) {
  Array<RenderTargetSlot*>& slots = pool();
  // Counting down keeps removeAt from skipping a slot.
  for (uint32_t i = slots.size(); i-- > 0;) {
    RenderTargetSlot* slot = slots[i];
    if (slot->used == 0)
      slot->idleRuns += 1;
    else
      slot->idleRuns = 0;
    // An unused slot that this root created goes at once; one created for another root stays until
    // it has been idle for TargetIdleRunLimit runs in a row.
    bool rootsOwn = slot->used == 0 && slot->owner == root;
    if (rootsOwn || slot->idleRuns >= TargetIdleRunLimit) {
      destroyTexture(slot->texture);
      delete slot;
      slots.removeAt(i);
      continue;
    }
    slot->used = 0;
  }
}

void releaseAllTargets() {
  for (RenderTargetSlot* slot : pool()) {
    destroyTexture(slot->texture);
    delete slot;
  }
  pool().release();
  releaseSceneImages();
  releaseRetired();
}

uint32_t targetPoolSize() { return pool().size(); }

const RenderTargetSlot* targetPoolSlot(uint32_t i) { return i < pool().size() ? pool()[i] : nullptr; }

Texture* sceneImage(const SceneView* view) {
  for (const SceneImage& image : sceneImages())
    if (image.view == view) return image.texture;
  return nullptr;
}

// The cache takes over the texture. Look the view up with sceneImage first: a second entry for the
// same view would never be found.
void storeSceneImage(const SceneView* view, Texture* image) { sceneImages().append(SceneImage{view, image}); }

// A spare leaves the list when taken, so the caller holds it until storeSceneImage.
Texture* newSceneImage(GraphicsDevice* device, Size size) {
  Array<Texture*>& spares = spareSceneImages();
  for (uint32_t i = 0; i < spares.size(); ++i) {
    if (sizeOf(spares[i]) != size) continue;
    Texture* texture = spares[i];
    spares.removeAt(i);
    return texture;
  }
  if (device == nullptr || size.width <= 0 || size.height <= 0) return nullptr;
  return device->createTexture(size.width, size.height, true, false, false, Argb8);
}

void clearSceneImages() {
  // The images become spares that later runs take by size. Only the newest
  // few are kept, so that a run which needs no scene, or a scene node's
  // destructor emptying the cache, costs the next run nothing.
  Array<Texture*>& spares = spareSceneImages();
  for (const SceneImage& image : sceneImages()) spares.append(image.texture);
  sceneImages().clear();
  // Spares are appended, so the oldest sit at the front: 14 spares and 5 new images make 19, and
  // the first 3 are destroyed.
  while (spares.size() > SpareSceneImageLimit) {
    destroyTexture(spares[0]);
    spares.removeAt(0);
  }
}

void releaseSceneImages() {
  // Moves the images still in use into the spares, so that one loop destroys both.
  clearSceneImages();
  for (Texture* texture : spareSceneImages()) destroyTexture(texture);
  sceneImages().release();
  spareSceneImages().release();
}

uint32_t sceneRenderCount() { return sceneRenders; }
void countSceneRender() { sceneRenders += 1; }

namespace {

void drawFullQuad(EffectNode* node, const Texture* target) {
  Size size = sizeOf(target);
  node->renderContext->drawQuad(Rect{0, 0, size.width, size.height}, size);
}

}  // namespace

// Without a free target the source comes back unchanged, so the effect is skipped rather than the
// image lost. The source is excluded because a pass cannot read the texture it draws into.
RenderTargetSlot* drawSinglePass(EffectNode* node, RenderTargetSlot* source, uint32_t program) {
  if (source == nullptr) return nullptr;
  RenderTargetSlot* target = acquireTarget(node, sizeOf(source->texture), source);
  if (target == nullptr) return source;
  target->used = 1;
  RenderStateCache::setPixelShader(pixelShader(program));
  RenderStateCache::setTexture(0, source->texture);
  RenderStateCache::setRenderTarget(0, target->texture, 0);
  drawFullQuad(node, target->texture);
  return target;
}

// The two slots swap roles after each pass, so from the second pass on the original source is
// overwritten. Three passes go A to B, B to A, A to B and return B; zero passes return A. The
// caller sets the pixel shader beforehand.
RenderTargetSlot* drawPasses(MultiPassEffectNode* node, RenderTargetSlot* source, RenderTargetSlot* other) {
  if (source == nullptr || other == nullptr) return source;
  for (int32_t pass = 0; pass < node->passCount; ++pass) {
    RenderStateCache::setTexture(0, source->texture);
    RenderStateCache::setRenderTarget(0, other->texture, 0);
    drawFullQuad(node, other->texture);
    RenderTargetSlot* swap = source;
    source = other;
    other = swap;
  }
  return source;
}

void runEffectChain(EffectNode* root, float time, Texture* target, RenderContext* context) {
  if (target == nullptr || context == nullptr) return;
  RenderTargetSlot* result = nullptr;
  if (root != nullptr) {
    root->time = time;
    root->renderContext = context;
    root->device = context->device;
    RenderStateCache::pushRenderState();
    RenderStateCache::setCullMode(None);
    RenderStateCache::setFlag(DepthTest, false);
    RenderStateCache::setFlag(AlphaBlend, false);
    RenderStateCache::setVertexShader(vertexShader(CopyVertexProgram));
    RenderStateCache::setTexture(2, context->positionTexture());
    RenderStateCache::setTexture(3, context->normalTexture());
    // Must precede evaluate: an image left from the previous run would otherwise be found for the
    // same view and shown again.
    clearSceneImages();
    result = root->evaluate();
    RenderStateCache::popRenderState();
  }
  RenderStateCache::setRenderTarget(0, target, 0);
  if (result == nullptr) {
    // Nothing to show: the entry contributes transparent black.
    RenderStateCache::flushRenderState(false);
    context->device->clear(ClearColor, Color{0, 0, 0, 0});
  } else {
    context->drawTexture(Rect{0, 0, target->width(), target->height()}, target->size(), result->texture);
  }
  // Last, because it may destroy pool textures and clears the used marks.
  if (root != nullptr) endRun(root);
}

void retireTree(EffectNode* root) { retire(root); }

}  // namespace valcor
