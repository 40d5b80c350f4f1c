#include "gfx/quad.h"

#include <cstring>

#include "gfx/geometry_batch.h"

namespace valcor {

namespace {

struct QuadVertex {
  float x, y, z;
  float nx, ny, nz;
  float u, v;
  uint32_t color;
};
static_assert(sizeof(QuadVertex) == 36);

}  // namespace

void drawPixelRectangle(GraphicsDevice* device, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width,
                        int32_t height) {
  if (device == nullptr || width <= 0 || height <= 0) return;
  device->setTransforms(Matrix4x4::identity(), Matrix4x4::identity(),
                        orthographic(0.0f, float(width), 0.0f, float(height), -1.0f, 1.0f));
  GeometryBatch batch(device, 4, 0, 2, PosNormalUvColor, DynamicBatch, TriangleStrip, nullptr, nullptr);
  void* vertices = nullptr;
  if (!batch.lock(&vertices, nullptr)) return;
  const QuadVertex corners[4] = {
      {float(x0) - 0.5f, float(y1) + 0.5f, 0, 0, 0, 0, 0, 0, 0xFFFFFFFF},
      {float(x0) - 0.5f, float(y0) + 0.5f, 0, 0, 0, 0, 0, 1, 0xFFFFFFFF},
      {float(x1) - 0.5f, float(y1) + 0.5f, 0, 0, 0, 0, 1, 0, 0xFFFFFFFF},
      {float(x1) - 0.5f, float(y0) + 0.5f, 0, 0, 0, 0, 1, 1, 0xFFFFFFFF},
  };
  std::memcpy(vertices, corners, sizeof(corners));
  batch.unlock(true, 4, 0, 2);
  batch.draw();
}

}  // namespace valcor
