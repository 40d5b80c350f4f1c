// How a surface is drawn. The Material record itself lives with the meshes
// (mesh/material.h) so that faces can point at it; this adds what needs the
// device: setting a material through the render-state cache and the two
// process-wide 1 x 1 default textures.
#pragma once

#include <cstdint>

#include "gfx/device.h"
#include "mesh/material.h"

namespace valcor {

// Samplers, textures (defaults for empty slots 0 and 1), cull mode, blend,
// alpha blend and test (transparent and allowBlend), depth flags, and pixel
// registers 6, 7 and 10.
void apply(const Material& material, GraphicsDevice* device, bool allowBlend);

// All bytes 0xFF; made on first use.
Texture* defaultAlbedoTexture(GraphicsDevice* device);
// The flat normal (128, 128, 255, 255); made on first use.
Texture* defaultNormalTexture(GraphicsDevice* device);
// Deletes both defaults (at shutdown).
void destroyDefaultTextures();

inline constexpr int32_t LineGeometryMode = 1;
// Project values other than 1 (lines) count as 0 (triangles).
int32_t validGeometryMode(int32_t mode);

}  // namespace valcor
