// One screen rectangle drawn the way full-screen passes place it: an
// orthographic camera over a target of width x height pixels, corners half a
// pixel up and left of the pixel rectangle so that texel centres fall on
// pixel centres, texture coordinates 0 ... 1 from the top left, through a
// dynamic geometry batch and the render-state cache's current state.
#pragma once

#include <cstdint>

#include "gfx/device.h"

namespace valcor {

// (x0, y0) - (x1, y1) in the camera's units, y up from the bottom edge.
void drawPixelRectangle(GraphicsDevice* device, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width,
                        int32_t height);
// The same with texture coordinates uvOrigin at the top left to
// uvOrigin + uvSize at the bottom right.
void drawPixelRectangleUv(GraphicsDevice* device, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width,
                          int32_t height, const Vector2& uvSize, const Vector2& uvOrigin);

}  // namespace valcor
