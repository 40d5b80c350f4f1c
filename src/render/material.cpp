/*
 * Puts a Material into effect on the device and keeps the two shared 1 x 1 fallback textures.
 * apply sends samplers, textures and state through RenderStateCache, and the colours straight to
 * the device as pixel constants. The fallbacks sit in two file-level pointers, made when first
 * needed and kept until destroyDefaultTextures.
 */
#include "render/material.h"

#include <cstring>

#include "gfx/gpu_names.h"
#include "gfx/render_state.h"
#include "gfx/resources.h"

namespace valcor {

namespace {

Texture* albedoDefault = nullptr;
Texture* normalDefault = nullptr;

// A 1 x 1 Argb8 texture of one colour (bytes blue, green, red, alpha).
Texture* solidTexture(GraphicsDevice* device, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  if (device == nullptr) return nullptr;
  Texture* t = device->createTexture(1, 1, false, false, false, Argb8);
  if (t == nullptr) return nullptr;
  uint8_t* p = t->lock();
  if (p != nullptr) {
    p[0] = b;
    p[1] = g;
    p[2] = r;
    p[3] = a;
  }
  t->upload();
  return t;
}

}  // namespace

Texture* defaultAlbedoTexture(GraphicsDevice* device) {
  // A failed creation leaves the pointer null, so the next call tries again.
  if (albedoDefault == nullptr) albedoDefault = solidTexture(device, 0xFF, 0xFF, 0xFF, 0xFF);
  return albedoDefault;
}

Texture* defaultNormalTexture(GraphicsDevice* device) {
  if (normalDefault == nullptr) normalDefault = solidTexture(device, 128, 128, 255, 255);
  return normalDefault;
}

void destroyDefaultTextures() {
  delete albedoDefault;
  delete normalDefault;
  // Nulled so that a later request makes new textures instead of returning deleted ones.
  albedoDefault = normalDefault = nullptr;
}

int32_t validGeometryMode(int32_t mode) { return mode == LineGeometryMode ? mode : 0; }

void apply(const Material& material, GraphicsDevice* device, bool allowBlend) {
  for (int32_t i = 0; i < 4; ++i) {
    TextureResource* t = material.textures[i];
    if (t == nullptr && i == 0) t = defaultAlbedoTexture(device);
    if (t == nullptr && i == 1) t = defaultNormalTexture(device);
    // Slots 2 and 3 have no fallback: when empty, they pass null to the cache.
    RenderStateCache::setSamplerFilter(i, material.filters[i]);
    RenderStateCache::setTexture(i, t);
  }
  RenderStateCache::setCullMode(material.cullMode);
  RenderStateCache::setBlend(material.blendSource, material.blendDest, material.blendOp);
  // With allowBlend false, a transparent material is drawn without blending and without the alpha
  // test.
  const bool blend = material.transparent != 0 && allowBlend;
  RenderStateCache::setFlag(AlphaBlend, blend);
  RenderStateCache::setAlphaTest(blend);
  RenderStateCache::setFlag(DepthTest, material.depthTest != 0);
  RenderStateCache::setFlag(DepthWrite, material.depthWrite != 0);
  if (device != nullptr) {
    device->setPixelConstant(MaterialColorRegister, material.color);
    device->setPixelConstant(MaterialSpecularRegister, material.specularColor);
    device->setPixelConstant(RefractionRegister, material.refractionColor);
  }
}

}  // namespace valcor
