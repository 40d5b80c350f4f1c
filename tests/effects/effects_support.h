// Shared pieces of the effect and playback tests: the headless device of
// the graphics tests with the effects' and the renderer's programs, one
// render context, a leaf node that shows a given texture, and images made
// and read on the CPU.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "effects/effect_node.h"
#include "effects/effect_operator.h"
#include "effects/effect_shaders.h"
#include "gfx/gfx_support.h"
#include "render/model_operators.h"
#include "render/render_context.h"

namespace valcor::testing {

// RGBA floats 0 ... 1 per texel, rows from the top.
struct Image {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<float> texels;
  const float* at(int32_t x, int32_t y) const { return &texels[size_t(y * width + x) * 4]; }
  float* at(int32_t x, int32_t y) { return &texels[size_t(y * width + x) * 4]; }
};

inline RenderContext& renderContext() {
  static RenderContext* context = [] {
    registerEffectShaders();
    registerRenderOperators();
    connectRenderDevice();
    GpuSession& gpu = session();
    EXPECT_TRUE(gpu.prepare(true));
    return gpu.context() != nullptr ? gpu.context() : new RenderContext(&device(), 256, 256);
  }();
  RenderStateCache::setDevice(&device());
  return *context;
}

// An Argb8 texture (no mipmaps) with the colour of f(x, y) in each texel.
inline Texture* makeTexture(int32_t w, int32_t h, const std::function<Vector4(int32_t, int32_t)>& f) {
  Texture* texture = device().createTexture(w, h, false, false, false, Argb8);
  uint8_t* bgra = texture->lock();
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      Vector4 c = f(x, y);
      uint8_t* p = bgra + size_t(y * w + x) * 4;
      auto byte = [](float v) { return uint8_t(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f)); };
      p[0] = byte(c.z);
      p[1] = byte(c.y);
      p[2] = byte(c.x);
      p[3] = byte(c.w);
    }
  texture->upload();
  return texture;
}

inline Image readImage(const Texture* texture) {
  Image image;
  image.width = texture->width();
  image.height = texture->height();
  image.texels = readTexture(*texture, image.width, image.height);
  return image;
}

// The largest channel difference between two images of one size.
inline float maxDifference(const Image& a, const Image& b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  float worst = 0.0f;
  for (size_t i = 0; i < a.texels.size() && i < b.texels.size(); ++i)
    worst = std::fmax(worst, std::fabs(a.texels[i] - b.texels[i]));
  return worst;
}

// A leaf that copies a texture (not owned) into a pooled target of its size.
class ImageNode : public EffectNode {
 public:
  explicit ImageNode(Texture* image) : image(image) {}
  EffectNode* clone() const override {
    auto* copy = new ImageNode(image);
    copy->copyBaseFrom(*this);
    return copy;
  }
  RenderTargetSlot* run(Array<RenderTargetSlot*>&) override {
    runs += 1;
    RenderTargetSlot* target = acquireTarget(this, image->size());
    if (target == nullptr) return nullptr;
    RenderStateCache::setRenderTarget(0, target->texture, 0);
    renderContext->drawTexture(Rect{0, 0, image->width(), image->height()}, image->size(), image);
    return target;
  }
  Texture* image;
  int runs = 0;
};

// Runs a tree into a new render target of `size` and reads it back.
inline Image runInto(EffectNode* root, Size size, float time = 0.0f) {
  Texture* target = device().createTexture(size.width, size.height, true, false, false, Argb8);
  runEffectChain(root, time, target, &renderContext());
  Image image = readImage(target);
  RenderStateCache::forgetResource(target);
  delete target;
  return image;
}

// Fills `rect` (the whole target by default) of a float render target with
// base + perUv * (u, v, 0, 0), u and v the target's texture coordinates:
// view-space positions or normals that the depth passes read.
inline void fillFloatTarget(Texture* target, Vector4 base, Vector4 perUv, Rect rect = Rect{0, 0, -1, -1}) {
  if (rect.x1 < 0) rect = Rect{0, 0, target->width(), target->height()};
  static PixelShader* program = pixelProgram(R"(
layout(location = 0) in vec2 uv;
void pixelMain() { target0 = pc[0] + pc[1] * vec4(gl_FragCoord.xy * pc[2].xy, 0.0, 0.0); }
)");
  RenderStateCache::pushRenderState();
  RenderStateCache::setRenderTarget(0, target, 0);
  RenderStateCache::setVertexShader(vertexShader(0));
  RenderStateCache::setPixelShader(program);
  RenderStateCache::setFlag(DepthTest, false);
  RenderStateCache::setFlag(AlphaBlend, false);
  RenderStateCache::setCullMode(None);
  device().setPixelConstant(0, base);
  device().setPixelConstant(1, perUv);
  device().setPixelConstant(2, Vector4{1.0f / float(target->width()), 1.0f / float(target->height()), 0, 0});
  renderContext().drawQuad(rect, target->size());
  RenderStateCache::popRenderState();
}

// Makes the renderer's G-buffer 16 x 16 and fills its position and normal
// images the way a scene pass over a camera would have.
inline void setSceneBuffers(Vector4 position, Vector4 positionPerUv, Vector4 normal) {
  RenderContext& context = renderContext();
  ASSERT_TRUE(context.ensureTargets(Size{16, 16}));
  fillFloatTarget(context.positionTexture(), position, positionPerUv);
  fillFloatTarget(context.normalTexture(), normal, Vector4{});
}

// Puts the cache back to its defaults and empties the target pool between
// tests.
class EffectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    renderContext();
    resetState();
  }
  void TearDown() override {
    releaseAllTargets();
    resetState();
  }
};

}  // namespace valcor::testing
