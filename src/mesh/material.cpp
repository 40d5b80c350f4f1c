/*
 * Casts an operator's result to Material only after its category confirms the type.
 */
#include "mesh/material.h"

#include "ops/operator.h"

namespace valcor {

Material* materialOf(Operator* op) {
  if (op == nullptr || op->category() != CategoryMaterial) return nullptr;
  return static_cast<Material*>(op->result());
}

}  // namespace valcor
