/*
 * Builds and owns the tree of an effect operator. preExecute retires the last tree and starts from
 * a clone of input 0's; the operator's execute then calls append to put nodes on top and
 * addInputTree to hang further inputs under the root. Trees pass between operators only as clones,
 * so each operator can retire its own without touching another's.
 */
#include "effects/effect_operator.h"

#include <cstdio>

#include "effects/effect_shaders.h"
#include "effects/filter_effects.h"
#include "effects/scene_effects.h"
#include "ops/registry.h"

namespace valcor {

EffectOperator::~EffectOperator() { delete chain; }

// An operator of this category returns the address of its root pointer from result(), hence the
// extra dereference.
EffectNode* effectTreeOf(const Operator* op) {
  if (op == nullptr || op->category() != CategoryEffect) return nullptr;
  const void* r = op->result();
  return r != nullptr ? *static_cast<EffectNode* const*>(r) : nullptr;
}

// Null means either no tree or too large a one, so callers test the tree first. 40000 nodes plus
// 30000 extra give 70000 and are refused.
EffectNode* cloneWithinLimits(const EffectNode* tree, uint32_t extraNodes, uint32_t extraDepth) {
  if (tree == nullptr) return nullptr;
  if (uint64_t(tree->subtreeSize()) + extraNodes > EffectTreeNodeLimit) return nullptr;
  if (uint64_t(tree->subtreeDepth()) + extraDepth > EffectTreeDepthLimit) return nullptr;
  return tree->clone();
}

// With the chain null, a later append in the same execute deletes any node that needs an input.
void EffectOperator::refuseTree(const char* reason) {
  retireTree(chain);
  chain = nullptr;
  if (warned) return;
  warned = true;
  const char* name = OperatorRegistry::instance().nameOf(typeId());
  std::fprintf(stderr, "valcor: warning: effect operator %d (%s): %s; it yields no node\n", int(id),
               name != nullptr ? name : "?", reason);
}

void EffectOperator::preExecute(GraphicsDevice* device) {
  (void)device;
  // Cleared before the early return, or an operator that lost its input would keep pointing at a
  // retired tree.
  retireTree(chain);
  chain = nullptr;
  const EffectNode* source = effectTreeOf(inputOf(0, CategoryEffect));
  if (source == nullptr) return;
  // Room for this operator's node on top.
  chain = cloneWithinLimits(source, 1, 1);
  if (chain == nullptr) refuseTree("its input tree would pass 65536 nodes or 1024 levels");
}

// Takes ownership of the node even when it returns false, so callers set its fields beforehand and
// don't touch it afterwards.
bool EffectOperator::append(EffectNode* node, bool needsInput) {
  if (node == nullptr) return false;
  if (chain == nullptr && needsInput) {
    delete node;
    return false;
  }
  if (chain != nullptr && (chain->subtreeSize() + 1 > EffectTreeNodeLimit ||
                           chain->subtreeDepth() + 1 > EffectTreeDepthLimit)) {
    delete node;
    refuseTree("its tree would pass 65536 nodes or 1024 levels");
    return false;
  }
  if (chain != nullptr) node->addInput(chain);
  node->origin = this;
  chain = node;
  return true;
}

bool EffectOperator::addInputTree(uint32_t k) {
  if (chain == nullptr) return false;
  const EffectNode* tree = effectTreeOf(inputOf(k, CategoryEffect));
  if (tree == nullptr) return false;
  // The copy hangs directly below the root, so only one level is added above it.
  EffectNode* copy = cloneWithinLimits(tree, chain->subtreeSize(), 1);
  if (copy == nullptr) {
    refuseTree("its tree would pass 65536 nodes or 1024 levels");
    return false;
  }
  chain->addInput(copy);
  return true;
}

void registerEffectOperators() {
  registerFilterEffects();
  registerSceneEffects();
  registerEffectShaders();
}

}  // namespace valcor
