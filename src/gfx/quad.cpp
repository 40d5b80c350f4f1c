/*
 * Draws a rectangle as a strip of four vertices under an orthographic camera measured in target
 * pixels. It overwrites the device's transforms and does not put them back.
 */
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
// Eight floats and a colour make 8 x 4 + 4 = 36 bytes without padding, which matters because the
// corners are copied into the batch as raw bytes.
static_assert(sizeof(QuadVertex) == 36);

}  // namespace

void drawPixelRectangle(GraphicsDevice* device, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width,
                        int32_t height) {
  drawPixelRectangleUv(device, x0, y0, x1, y1, width, height, Vector2{1, 1}, Vector2{0, 0});
}

void drawPixelRectangleUv(GraphicsDevice* device, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width,
                          int32_t height, const Vector2& uvSize, const Vector2& uvOrigin) {
  if (device == nullptr || width <= 0 || height <= 0) return;
  device->setTransforms(Matrix4x4::identity(), Matrix4x4::identity(),
                        orthographic(0.0f, float(width), 0.0f, float(height), -1.0f, 1.0f));
  GeometryBatch batch(device, 4, 0, 2, PosNormalUvColor, DynamicBatch, TriangleStrip, nullptr, nullptr);
  void* vertices = nullptr;
  if (!batch.lock(&vertices, nullptr)) return;
  const float u0 = uvOrigin.x, v0 = uvOrigin.y, u1 = uvOrigin.x + uvSize.x, v1 = uvOrigin.y + uvSize.y;
  // Y runs up while v runs down, so y1 gets v0. With x0 = 0 and x1 = 100 the edges lie at -0.5 and
  // 99.5.
  const QuadVertex corners[4] = {
      {float(x0) - 0.5f, float(y1) + 0.5f, 0, 0, 0, 0, u0, v0, 0xFFFFFFFF},
      {float(x0) - 0.5f, float(y0) + 0.5f, 0, 0, 0, 0, u0, v1, 0xFFFFFFFF},
      {float(x1) - 0.5f, float(y1) + 0.5f, 0, 0, 0, 0, u1, v0, 0xFFFFFFFF},
      {float(x1) - 0.5f, float(y0) + 0.5f, 0, 0, 0, 0, u1, v1, 0xFFFFFFFF},
  };
  std::memcpy(vertices, corners, sizeof(corners));
  batch.unlock(true, 4, 0, 2);
  batch.draw();
}

}  // namespace valcor
