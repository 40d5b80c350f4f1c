// The graphics device on OpenGL 4.5 core. Rendering always goes to an
// offscreen back buffer in the top-row-first orientation of textures
// (clip control upper-left, depth 0 ... 1); presenting copies it once to the
// window, flipped, or keeps it for readBackBuffer without a display. Pixel
// centres are shifted by half a pixel in every vertex program so that
// geometry placed for integer pixel centres lands on the same pixels.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "gfx/device.h"
#include "gfx/gl_platform.h"
#include "runtime/runtime.h"

namespace valcor {

enum class GlBackend { Headless, Window };

class GlGraphicsDevice : public GraphicsDevice {
 public:
  explicit GlGraphicsDevice(GlBackend backend);
  ~GlGraphicsDevice() override;

  bool init() override;
  void release() override;
  bool open(int32_t width, int32_t height, int32_t multisampleIndex, bool fullscreen, bool vsync, int32_t reserved,
            void* externalWindow) override;
  void close() override;
  void setTitle(const char* text) override;
  void pumpMessages(int32_t& status) override;
  void resize(int32_t width, int32_t height) override;
  void clear(uint32_t flags, const Color& color) override;
  bool beginFrame() override;
  void endFrame() override;
  bool isInitialized() const override { return context != nullptr; }
  int32_t displayModeCount() const override { return int32_t(displayModes.size()); }
  DisplayMode displayMode(int32_t index) const override;
  int32_t multisampleModeCount() const override { return int32_t(multisampleModes.size()); }
  int32_t multisampleMode(int32_t index) const override;
  FrameStatistics statistics() const override { return stats; }
  bool isFullscreen() const override { return fullscreen; }
  int32_t width() const override { return backWidth; }
  int32_t height() const override { return backHeight; }
  Size size() const override { return {backWidth, backHeight}; }

  void setRenderFlag(int32_t flag, bool on) override;
  void setBlendFunc(int32_t source, int32_t destination, int32_t op) override;
  void setAlphaTest(bool on) override;
  void setFillMode(int32_t mode) override;
  void setViewport(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void setCullMode(int32_t mode) override;
  void setDepthFunc(int32_t func) override;
  void setScissorRect(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
  void setSamplerFilter(int32_t sampler, int32_t mode) override;
  void setSamplerAddress(int32_t sampler, int32_t mode) override;
  void setPixelShaderConstants(uint32_t firstRegister, uint32_t registerCount, const float* values) override;
  void setVertexShaderConstants(uint32_t firstRegister, uint32_t registerCount, const float* values) override;
  void setDepthTarget(Texture* target) override;
  void setRenderTarget(int32_t index, TextureResource* target, int32_t face) override;
  void setVertexBuffer(VertexBuffer* buffer, int32_t format) override;
  void setIndexBuffer(IndexBuffer* buffer) override;
  void setVertexShader(VertexShader* shader) override;
  void setPixelShader(PixelShader* shader) override;
  void setTexture(int32_t sampler, TextureResource* texture) override;
  void draw(int32_t type, uint32_t firstVertex, uint32_t primitiveCount) override;
  void drawIndexed(int32_t type, uint32_t baseVertex, uint32_t vertexCount, uint32_t firstIndex,
                   uint32_t primitiveCount) override;
  void beginQuery() override;
  uint32_t endQuery() override;

  VertexBuffer* createVertexBuffer(uint32_t vertexCount, int32_t format, bool dynamic) override;
  IndexBuffer* createIndexBuffer(uint32_t indexCount, bool dynamic) override;
  VertexShader* createVertexShader(const char* source) override;
  PixelShader* createPixelShader(const char* source) override;
  Texture* createTexture(int32_t width, int32_t height, bool renderTarget, bool mipmaps, bool dynamic,
                         int32_t format) override;
  VolumeTexture* createVolumeTexture(int32_t width, int32_t height, int32_t depth, bool mipmaps, bool dynamic,
                                     int32_t format) override;
  CubeTexture* createCubeTexture(int32_t edge, bool renderTarget, bool mipmaps, bool dynamic,
                                 int32_t format) override;

  // Runs the whole reset path (release all, new back buffer, restore all,
  // cache defaults, forced flush) at the current size.
  bool resetDevice();
  // The last presented frame as 8-bit RGBA rows, top row first.
  bool readBackBuffer(Array<uint8_t>& rgba) const;
  GlBackend backend() const { return backendKind; }
  bool isOpen() const { return opened; }
  // The event the last pumpMessages took (valid while it reported one).
  const SDL_Event& lastEvent() const { return pumped; }
  // Sleeps until a window event is waiting or the time has passed.
  void waitForEvent(int32_t milliseconds);
  // Switches between a window and covering the desktop; the back buffer
  // follows the new size with the resize event that comes after.
  bool setFullscreen(bool on);
  // Called by endFrame in a window, after the frame is on the window's own
  // framebuffer (bound for drawing, drawable size given) and before it is
  // shown: where an overlay that belongs to the window, not to the frame,
  // is drawn. Null removes it.
  using PresentHook = void (*)(void* user, int32_t width, int32_t height);
  void setPresentHook(PresentHook hook, void* user) {
    presentHook = hook;
    presentUser = user;
  }
  const GlCapabilities& capabilities() const { return caps; }
  int32_t maxTextureSize() const { return maxTexture2d; }
  int32_t maxVolumeSize() const { return maxTexture3d; }
  // Samples per back-buffer pixel; 0 without multisampling.
  int32_t samples() const { return sampleCount; }

  // Used by the resources to bind themselves.
  void bindVertexStream(int32_t format, uint32_t buffer);
  void bindIndices(uint32_t buffer);
  void bindProgram(bool vertexStage, uint32_t program);
  // The pixel stage runs the alpha-tested program while the test is on.
  void bindPixelPrograms(uint32_t program, uint32_t alphaTestedProgram);
  void bindTextureUnit(int32_t unit, uint32_t target, uint32_t texture, bool mipmapped);
  void bindColorTarget(int32_t index, uint32_t texture, int32_t layer);
  void bindDepthSurface(uint32_t renderbuffer);
  // Drops every binding the device recorded for a resource that goes away.
  void forgetResource(const GpuResource* resource);
  void makeCurrent();
  // True while a device has a live GL context; resources make no GL call
  // otherwise (their device may already be gone).
  static bool contextAlive();
  // The next texture identity of this device: 1, 2, 3 ... in creation
  // order, the same on every run of the same content.
  uint32_t nextTextureIdentity() { return ++textureSerial; }

 private:
  bool createBackBuffer(int32_t width, int32_t height);
  void destroyBackBuffer();
  bool resetPath(int32_t width, int32_t height);
  void uploadConstants();
  void applyDrawBuffers();
  void destroyObjects();
  // What close and release share: resources, GL objects, the context and
  // the window go; the cursor comes back after full screen.
  void shutDown();
  bool vertexRangeValid(uint64_t firstVertex, uint64_t count) const;
  void setScissorEnabled(bool on);

  GlBackend backendKind;
  GlContext* context = nullptr;
  GlCapabilities caps;
  FrameStatistics stats;
  FpsCounter fpsCounter;
  SDL_Event pumped{};
  PresentHook presentHook = nullptr;
  void* presentUser = nullptr;
  Array<DisplayMode> displayModes;
  Array<int32_t> multisampleModes;
  TextureResource* boundTargets[renderTargetCount] = {};
  int32_t boundFaces[renderTargetCount] = {};
  Texture* boundDepth = nullptr;
  VertexBuffer* boundVertexBuffer = nullptr;
  int32_t boundStride = 0;
  IndexBuffer* boundIndexBuffer = nullptr;
  VertexShader* boundVertexShader = nullptr;
  PixelShader* boundPixelShader = nullptr;
  uint32_t unitTargets[samplerCount] = {};
  bool fullscreen = false;
  bool vsync = false;
  bool opened = false;
  bool live = false;
  bool resetPending = false;
  bool queryActive = false;
  bool colorWriteOn = true;
  bool depthWriteOn = true;
  bool scissorOn = false;
  int32_t scissorRect[4] = {};
  Clock frameClock;
  int32_t backWidth = 800;
  int32_t backHeight = 600;
  int32_t sampleCount = 0;
  int32_t maxTexture2d = 0;
  int32_t maxTexture3d = 0;
  int32_t pendingWidth = 800;
  int32_t pendingHeight = 600;
  int32_t viewportX = 0;
  int32_t viewportY = 0;
  int32_t viewportWidth = 800;
  int32_t viewportHeight = 600;

  uint32_t drawFramebuffer = 0;
  uint32_t backFramebuffer = 0;
  uint32_t frontFramebuffer = 0;
  uint32_t backColor = 0;
  uint32_t backDepth = 0;
  uint32_t frontColor = 0;
  uint32_t vertexArrays[vertexFormatCount] = {};
  uint32_t currentArray = 0;
  uint32_t currentIndexBuffer = 0;
  // Per unit: the sampler for textures with mipmaps, and the same states
  // without a mip filter for single-level textures (faster to sample).
  uint32_t samplers[samplerCount] = {};
  uint32_t singleLevelSamplers[samplerCount] = {};
  bool unitMipmapped[samplerCount] = {};
  uint32_t pipeline = 0;
  uint32_t constantBuffers[3] = {};
  uint32_t query = 0;

  float vertexRegisters[vertexRegisterCount * 4] = {};
  float pixelRegisters[pixelRegisterCount * 4] = {};
  uint32_t vertexDirtyFirst = vertexRegisterCount;
  uint32_t vertexDirtyEnd = 0;
  uint32_t pixelDirtyFirst = pixelRegisterCount;
  uint32_t pixelDirtyEnd = 0;
  // Half a pixel in clip space: (1 / viewport width, -1 / viewport height).
  float deviceConstants[4] = {};
  bool deviceConstantsDirty = true;
  uint32_t textureSerial = 0;
  bool alphaTestOn = false;
  uint32_t pixelProgram = 0;
  uint32_t alphaTestedPixelProgram = 0;
};

}  // namespace valcor
