// The common part of every Effect operator: it owns the tree whose root is
// its own node, starts each execute from a clone of its first input's tree
// and puts its new node on top.
#pragma once

#include <cstdint>
#include <new>

#include "effects/effect_node.h"
#include "ops/operator.h"

namespace valcor {

class EffectOperator : public Operator {
 public:
  EffectOperator() = default;
  ~EffectOperator() override;

  // A pointer to the root-node pointer.
  void* result() override { return &chain; }
  const void* result() const override { return &chain; }
  int32_t categoryFlag() const override { return CategoryEffect; }
  // Retires the previous tree, then clones the tree of input 0 when it is an
  // Effect operator (and the clone stays within the tree limits).
  void preExecute(GraphicsDevice* device) override;

  // Makes `node` the root with the current tree as its first child. A node
  // whose type needs an input image is refused (deleted, false) while the
  // chain is empty, as is one that would pass the tree limits.
  bool append(EffectNode* node, bool needsInput = true);
  // Adds a clone of input k's tree as the next child of the root; false
  // (and the whole chain dropped, with a warning) when the clone would pass
  // the limits or input k has no tree.
  bool addInputTree(uint32_t k);
  // Drops the whole chain and says why on stderr, once per operator.
  void refuseTree(const char* reason);

  EffectNode* chain = nullptr;

 private:
  bool warned = false;
};

// The registry's factory for an operator class.
template <typename T>
Operator* createOperator() {
  return new (std::nothrow) T();
}

// The root of the tree an Effect operator holds, or null for an absent
// operator, one of another category or one without a tree.
EffectNode* effectTreeOf(const Operator* op);

// Clones a subtree unless the new tree would exceed EffectTreeNodeLimit
// nodes (counting `extraNodes` already in it) or EffectTreeDepthLimit levels
// (counting `extraDepth` above it); null then.
EffectNode* cloneWithinLimits(const EffectNode* tree, uint32_t extraNodes, uint32_t extraDepth);

// Registers the ten effect types (110 ... 114, 116 ... 120) and the effects'
// pixel programs.
void registerEffectOperators();

}  // namespace valcor
