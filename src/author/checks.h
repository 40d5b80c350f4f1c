// Checks on a compiled graph for what would load and then do nothing: an
// operator without the input it works on, a particle path with too few keys
// to be read, a bitmap too large to allocate, a value known to blank the
// result. Each names the operator as written and says how to mend it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "author/ast.h"
#include "author/diagnostics.h"
#include "author/graph.h"

namespace valcor {

struct PlacedOperator {
  const OperatorNode* node;
  int32_t id;
};

// "'cells' (DotsBitmap)" for a named operator, "DotsBitmap" otherwise.
std::string describeOperator(const std::string& name, const std::string& type);

// What the operator type does with the input it needs ("draws onto an input
// bitmap"), or empty when it needs none.
std::string missingInputText(const std::string& type);

// The aspect ratio code the production's root stores (its default when absent).
int32_t productionAspect(const ProjectGraph& graph, TypeTable& types);
// A SceneEffect written without an aspect takes the production's: this gives
// each such one the value to store, when that differs from the default.
void defaultSceneAspects(ProjectGraph& graph, const std::vector<PlacedOperator>& placed, TypeTable& types);

void checkSilentNoOps(const ProjectGraph& graph, const std::vector<PlacedOperator>& placed, TypeTable& types,
                      Diagnostics& d);

}  // namespace valcor
