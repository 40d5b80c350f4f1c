// The pixel programs of the effects (their ids are named in gfx/gpu_names.h).
#pragma once

#include <cstdint>

#include "gfx/gpu_names.h"

namespace valcor {

// Adds the effects' table to the shader table (start-up, before the
// shaders are created).
void registerEffectShaders();

}  // namespace valcor
