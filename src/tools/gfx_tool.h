// `valcor gfx-check`: opens the graphics device headless or in a window,
// draws a test pattern (a generated texture copied to the whole back buffer,
// then a row of vertex-coloured triangles) through the render-state cache
// and geometry batches, and can save the presented frame as a PNG.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace valcor {

class GraphicsDevice;
class Texture;
class GeometryBatch;

struct GfxCheckOptions {
  bool window = false;
  // Full screen at the chosen size (with a window only).
  bool fullscreen = false;
  int32_t width = 256;
  int32_t height = 256;
  // Multisample index 0-4 (none, 2, 4, 6, 8 samples).
  int32_t multisample = 0;
  // Frames to draw; 0 in a window runs until Escape or the close box.
  int32_t frames = 1;
  // PNG path for the last presented frame; empty for none.
  std::string output;
};

// The pattern's texture: 64 x 64 Argb8, a colour gradient under a checker
// board of 8-texel squares.
Texture* createPatternTexture(GraphicsDevice* device);
// Eight triangles, one per colour of a fixed palette, across the middle.
GeometryBatch* createTriangleBatch(GraphicsDevice* device);
// One frame of the pattern into the bound back buffer; `frame` moves the
// triangles.
void drawTestPattern(GraphicsDevice* device, Texture* pattern, GeometryBatch* triangles, int32_t frame);

// 8-bit RGBA rows, top row first, written as an opaque RGB image.
bool writeFramePng(const uint8_t* rgba, int32_t width, int32_t height, const std::string& path, std::string& error);

// Returns the exit code: 0, or 1 with a one-line message on err.
int runGfxCheck(const GfxCheckOptions& options, std::ostream& out, std::ostream& err);

}  // namespace valcor
