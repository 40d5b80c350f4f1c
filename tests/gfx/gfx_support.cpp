/*
 * Opens one headless counting device on first use and shares it between the drawing, shader and
 * read-back helpers. They reach it through session(), except readTexture, which calls GL directly
 * and so needs that context current. Failures are reported through gtest without stopping the
 * test.
 */
#include "gfx_support.h"

#include <cstring>

#include "gfx/quad.h"

namespace valcor {
namespace testing {

GpuSession& session() {
  static GpuSession* instance = [] {
    auto* s = new GpuSession(std::make_unique<CountingDevice>());
    GlGraphicsDevice& d = s->device();
    if (!d.init() || !d.open(backSize, backSize, 0, false, false, 0, nullptr)) {
      ADD_FAILURE() << "the headless device does not open";
      // The static keeps this unprepared session, so later calls neither retry nor report again.
      return s;
    }
    if (!s->prepare(false)) ADD_FAILURE() << "the shader table does not compile";
    return s;
  }();
  // Repeated on every call, so the cache points here even if another device was set meanwhile.
  RenderStateCache::setDevice(&instance->device());
  return *instance;
}

CountingDevice& device() { return static_cast<CountingDevice&>(session().device()); }

void resetState() {
  // Called for its effect: the cache needs its device before the pops below.
  device();
  while (RenderStateCache::popRenderState()) {
  }
  RenderStateCache::resetRenderState();
  for (int32_t s = 0; s < samplerCount; ++s) RenderStateCache::setSamplerAddress(s, Wrap);
  RenderStateCache::flushRenderState(true);
  // Comes last so the forced flush is not counted.
  device().resetCounts();
}

void drawQuad(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, int32_t height) {
  drawPixelRectangle(&device(), x0, y0, x1, y1, width, height);
}

std::vector<uint8_t> presentAndRead() {
  device().endFrame();
  Array<uint8_t> pixels;
  EXPECT_TRUE(device().readBackBuffer(pixels));
  return std::vector<uint8_t>(pixels.begin(), pixels.begin() + pixels.size());
}

std::vector<float> readTexture(const TextureResource& texture, int32_t width, int32_t height, int32_t face) {
  std::vector<float> values(size_t(width) * size_t(height) * 4);
  GLsizei bytes = GLsizei(values.size() * sizeof(float));
  // A cube face is read as one layer, with the face index as z offset.
  if (face >= 0)
    glGetTextureSubImage(texture.glName(), 0, 0, 0, face, width, height, 1, GL_RGBA, GL_FLOAT, bytes, values.data());
  else
    glGetTextureImage(texture.glName(), 0, GL_RGBA, GL_FLOAT, bytes, values.data());
  return values;
}

PixelShader* pixelProgram(const char* body) {
  PixelShader* s = device().createPixelShader(body);
  EXPECT_TRUE(s->isValid());
  return s;
}

VertexShader* vertexProgram(const char* body) {
  VertexShader* s = device().createVertexShader(body);
  EXPECT_TRUE(s->isValid());
  return s;
}

}  // namespace testing
}  // namespace valcor
