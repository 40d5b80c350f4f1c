// Structural check of a mesh: the half-edge invariants every edit keeps.
#pragma once

#include <string>

namespace valcor {

class Mesh;

// True when the structure is sound; otherwise false with the first problem
// found in `problem` (when given).
bool checkMesh(const Mesh& mesh, std::string* problem = nullptr);

}  // namespace valcor
