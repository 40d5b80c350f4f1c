// Process-wide services between the renderer and the device: the render-state
// cache (one block of pipeline state, the block as last applied, a stack of
// saved blocks, and a flush that sends only the differences) and the GPU
// resource list that a device reset releases and restores in a fixed order.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "gfx/device.h"

namespace valcor {

struct RenderState {
  IndexBuffer* indexBuffer = nullptr;
  VertexBuffer* vertexBuffer = nullptr;
  VertexShader* vertexShader = nullptr;
  int32_t vertexFormat = 0;
  PixelShader* pixelShader = nullptr;
  TextureResource* textures[samplerCount] = {};
  TextureResource* renderTargets[renderTargetCount] = {};
  int32_t targetFaces[renderTargetCount] = {};
  int32_t samplerFilter[samplerCount] = {};
  int32_t samplerAddress[samplerCount] = {};
  Texture* depthTarget = nullptr;
  int32_t viewport[4] = {};
  int32_t scissor[4] = {};
  uint8_t alphaTest = 0;
  uint8_t flags[renderFlagCount] = {};
  int32_t depthFunc = 0;
  int32_t cullMode = 0;
  int32_t fillMode = 0;
  int32_t blendSource = 0;
  int32_t blendDest = 0;
  int32_t blendOp = 0;
};

inline constexpr int32_t savedStateCapacity = 16;

class RenderStateCache {
 public:
  // The device every flush talks to; the device base class registers itself.
  static void setDevice(GraphicsDevice* device);
  static GraphicsDevice* device();

  static void setFlag(int32_t flag, bool on);
  static void setBlend(int32_t source, int32_t dest, int32_t op);
  static void setAlphaTest(bool on);
  static void setCullMode(int32_t mode);
  static void setTexture(int32_t sampler, TextureResource* texture);
  static void setSamplerFilter(int32_t sampler, int32_t mode);
  static void setSamplerAddress(int32_t sampler, int32_t mode);
  static void setRenderTarget(int32_t index, TextureResource* texture, int32_t face);
  static void setDepthTarget(Texture* texture);
  static void setVertexShader(VertexShader* shader);
  static void setPixelShader(PixelShader* shader);
  static void setVertexBuffer(VertexBuffer* buffer, int32_t format);
  static void setIndexBuffer(IndexBuffer* buffer);
  static void setViewport(int32_t x, int32_t y, int32_t width, int32_t height);
  static void setScissor(const int32_t rect[4]);

  // Sends every entry of the current block that differs from the applied one
  // (every entry with `force`), then marks the current block applied.
  static void flushRenderState(bool force);
  // False (and nothing saved) when all 16 blocks are in use.
  static bool pushRenderState();
  // False (and nothing restored) when no block is saved.
  static bool popRenderState();
  // The defaults; sampler addresses, the vertex format and the scissor
  // rectangle keep their values.
  static void resetRenderState();

  static RenderState& currentState();
  static RenderState& appliedState();
  static RenderState& savedState(int32_t index);
  static int32_t savedCount();
  static bool isDirty();

  // Removes a resource that goes away from the current, applied and every
  // saved block.
  static void forgetResource(const void* resource);
};

// The GPU resource list, in creation order.
void registerResource(GpuResource* resource);
void unregisterResource(GpuResource* resource);
void setResourceDevice(GraphicsDevice* device);
GraphicsDevice* resourceDevice();
// Sorts by release order (textures last, stable) and releases from the end;
// stops at the first failure.
bool releaseAllResources();
// Restores from the start; stops at the first failure.
bool restoreAllResources();
const Array<GpuResource*>& resourceList();

}  // namespace valcor
