// Effect trees: each node is one image operation on the GPU whose inputs are
// the images its children produced. Trees run into render targets taken from
// one process-wide pool, recycled by exact size across runs; scenes rendered
// during a run are kept for the other nodes of that run that show them.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "gfx/device.h"
#include "gfx/retirement.h"

namespace valcor {

class RenderContext;
class Texture;
struct SceneView;
struct RenderTargetSlot;

// The largest tree an effect operator builds; deeper or larger chains (a
// combine that merges a chain with itself doubles it at every step) are
// refused where they would be built.
inline constexpr uint32_t EffectTreeNodeLimit = 65536;
// Deep trees are walked recursively; this keeps the walk's stack small.
inline constexpr uint32_t EffectTreeDepthLimit = 1024;
// A pool slot no run used for this many runs in a row is released.
inline constexpr uint32_t TargetIdleRunLimit = 60;

class EffectNode {
 public:
  EffectNode() = default;
  EffectNode(const EffectNode&) = delete;
  EffectNode& operator=(const EffectNode&) = delete;
  // Deletes every child.
  virtual ~EffectNode();

  // A deep copy of the subtree: the class's own fields, `enabled`, `time`
  // and a clone of every child; renderContext and device cleared.
  virtual EffectNode* clone() const = 0;
  // The node's image operation on one slot per child, in child order; the
  // result may be one of the input slots.
  virtual RenderTargetSlot* run(Array<RenderTargetSlot*>& inputSlots) = 0;
  // The name its passes are timed under (a static text).
  virtual const char* passName() const { return "effects"; }

  // Runs the children depth first, left to right, with their results
  // locked, then this node's run inside a saved render state.
  RenderTargetSlot* evaluate();

  // Appends a child (owned) and keeps the subtree size and depth current.
  void addInput(EffectNode* child);
  uint32_t inputCount() const { return inputs.size(); }
  EffectNode* input(uint32_t i) const { return i < inputs.size() ? inputs[i] : nullptr; }
  // Nodes in this subtree, this one included; and its depth (1 for a leaf).
  uint32_t subtreeSize() const { return nodeCount; }
  uint32_t subtreeDepth() const { return depth; }

  bool enabled = true;
  float time = 0.0f;
  RenderContext* renderContext = nullptr;
  GraphicsDevice* device = nullptr;
  // The effect operator that made the node; clones keep it. Compared, never
  // followed.
  const void* origin = nullptr;

 protected:
  // For clone(): the base fields and a clone of every child of `source`.
  void copyBaseFrom(const EffectNode& source);

 private:
  Array<EffectNode*> inputs;
  uint32_t nodeCount = 1;
  uint32_t depth = 1;
};

class MultiPassEffectNode : public EffectNode {
 public:
  explicit MultiPassEffectNode(int32_t passes) : passCount(passes < 0 ? 0 : passes) {}
  int32_t passCount;
};

struct RenderTargetSlot {
  // Argb8 render target without mipmaps; owned by the pool.
  Texture* texture;
  // Holds an input image of a running node: never handed out.
  bool locked;
  // A run used the slot since the last end-of-run sweep.
  int32_t used;
  // The node whose request created the slot; compared, never followed.
  const EffectNode* owner;
  // Runs in a row that ended without using the slot.
  uint32_t idleRuns;
};

// The first unlocked slot of exactly `size` other than `exclude` (a node's
// own source), or a new one made through the owner's device. Null only when
// the owner has no device.
RenderTargetSlot* acquireTarget(const EffectNode* owner, Size size, const RenderTargetSlot* exclude = nullptr);
// The sweep after a run: unused slots the root created go, as do slots idle
// for TargetIdleRunLimit runs; every other slot starts the next run unused.
void endRun(const EffectNode* root);
// Deletes every pool texture and empties the pool (shutdown).
void releaseAllTargets();
uint32_t targetPoolSize();
const RenderTargetSlot* targetPoolSlot(uint32_t i);

// The texture the current run rendered a scene view into, or null.
Texture* sceneImage(const SceneView* view);
// Takes ownership of a scene image for the rest of the run.
void storeSceneImage(const SceneView* view, Texture* image);
// A render target of that size for a new scene image: one kept from the
// previous run when the size matches, else a new one.
Texture* newSceneImage(GraphicsDevice* device, Size size);
// Ends the cache's run: the images become spares for later runs (the 16
// newest are kept).
void clearSceneImages();
// Deletes every cached and spare scene image.
void releaseSceneImages();
// Scene renders since start-up (cache misses).
uint32_t sceneRenderCount();
void countSceneRender();

// One pass of a pixel program (constants set by the caller) from `source`
// into a pooled target of its size, marked used.
RenderTargetSlot* drawSinglePass(EffectNode* node, RenderTargetSlot* source, uint32_t pixelProgram);
// passCount passes ping-ponging between `source` and `other` with the
// program and constants the caller selected; the slot with the last image.
RenderTargetSlot* drawPasses(MultiPassEffectNode* node, RenderTargetSlot* source, RenderTargetSlot* other);

// Sees the image of each node of `origin` as a run makes it, with the render
// state saved around the call: how the inspector shows an operator's picture
// from the frame instead of running its chain a second time. One watch at a
// time; a null origin or watch ends it.
using EffectImageWatch = void (*)(const EffectNode& node, Texture* image, void* user);
void watchEffectImages(const void* origin, EffectImageWatch watch, void* user);

// Runs a tree at an entry's local time and draws its image into `target`.
// A null root (or a tree whose run yields nothing) clears the target to
// transparent black.
void runEffectChain(EffectNode* root, float time, Texture* target, RenderContext* context);

// An effect tree replaced by its operator, deleted as gfx/retirement.h says:
// two entries that share an animated effect re-execute it at their own local
// times within one frame, and the first entry's item still points at the
// tree it took.
void retireTree(EffectNode* root);

}  // namespace valcor
