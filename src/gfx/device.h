// The graphics device interface: the one way the rest of the system reaches
// the GPU. State and binding operations are fed by the render-state cache;
// everything else (constants, draws, frame control, clears, resource
// creation) is called directly. Coordinates keep the left-handed, row-vector,
// depth 0 ... 1, row 0 at the top conventions throughout.
#pragma once

#include <cstdint>

#include "base/color.h"
#include "base/matrix.h"
#include "base/vector.h"

namespace valcor {

class GpuResource;
class TextureResource;
class VertexBuffer;
class IndexBuffer;
class VertexShader;
class PixelShader;
class Texture;
class VolumeTexture;
class CubeTexture;

enum ClearFlags : uint32_t {
  ClearColor = 1,
  ClearDepth = 2,
  ClearStencil = 4,
};

enum RenderFlag : int32_t { AlphaBlend, DepthTest, DepthWrite, ColorWrite, ScissorTest };
inline constexpr int32_t renderFlagCount = 5;

enum BlendFactor : int32_t {
  Zero,
  One,
  SrcColor,
  InvSrcColor,
  SrcAlpha,
  InvSrcAlpha,
  DestAlpha,
  InvDestAlpha,
  DestColor,
  InvDestColor,
};
inline constexpr int32_t blendFactorCount = 10;

enum BlendOp : int32_t { Add, Subtract, RevSubtract, Min, Max };
inline constexpr int32_t blendOpCount = 5;

enum FillMode : int32_t { Solid, Wireframe, Points };
inline constexpr int32_t fillModeCount = 3;

// The winding that is culled, as seen on screen with y down.
enum CullMode : int32_t { None, Clockwise, CounterClockwise };
inline constexpr int32_t cullModeCount = 3;

enum DepthFunc : int32_t { Less, LessEqual };
inline constexpr int32_t depthFuncCount = 2;

enum FilterMode : int32_t { Point, Bilinear, Trilinear };
inline constexpr int32_t filterModeCount = 3;

enum AddressMode : int32_t { Wrap, Clamp, Mirror };
inline constexpr int32_t addressModeCount = 3;

enum PrimitiveType : int32_t { TriangleList, TriangleStrip, LineStrip, LineList, PointList };
inline constexpr int32_t primitiveTypeCount = 5;

enum LockMode : int32_t { Normal, Discard, NoOverwrite };

enum VertexFormat : int32_t { PosNormalUvColor, PosNormalColor, PosColor, PosUvColor };
inline constexpr int32_t vertexFormatCount = 4;
// Passed where a format is expected: the vertex buffer's own format.
inline constexpr int32_t OwnVertexFormat = 4;

enum TextureFormat : int32_t { Argb8, Rgba16, Rgba16F, Depth16, Depth24, R16F, R32F, Rg16F, Rg32F, Rgba32F };
inline constexpr int32_t textureFormatCount = 10;

inline constexpr int32_t samplerCount = 10;
inline constexpr int32_t renderTargetCount = 4;
inline constexpr int32_t cubeFaceCount = 6;
// Register files the shader programs see, in four-float registers.
inline constexpr uint32_t vertexRegisterCount = 256;
inline constexpr uint32_t pixelRegisterCount = 224;

// Bytes per vertex of a format; 0 for a value outside 0 ... 3.
uint32_t vertexStride(int32_t format);
// Bytes per texel of the CPU copies; 0 for a value outside 0 ... 8.
uint32_t bytesPerTexel(int32_t format);
bool isDepthFormat(int32_t format);

// Enumeration values that come from project data are mapped into range:
// anything outside falls back to the value's default.
int32_t validBlendFactor(int32_t factor, int32_t fallback);
int32_t validBlendOp(int32_t op);
int32_t validFillMode(int32_t mode);
int32_t validCullMode(int32_t mode);
int32_t validDepthFunc(int32_t func);
int32_t validFilterMode(int32_t mode);
int32_t validAddressMode(int32_t mode);

inline constexpr int32_t maxTimedPasses = 24;

// The CPU and GPU milliseconds of the named pass groups of the last timed
// frame: the renderer's passes, the effects by kind and the compositing.
struct PassTimes {
  int32_t count = 0;
  const char* names[maxTimedPasses] = {};
  float cpuMs[maxTimedPasses] = {};
  // -1 until the first result arrives; GPU results lag a frame or two.
  float gpuMs[maxTimedPasses] = {};
  // Frames timed so far.
  uint32_t frames = 0;
};

struct FrameStatistics {
  uint32_t drawCalls = 0;
  uint32_t triangles = 0;
  uint32_t vertices = 0;
  uint32_t lines = 0;
  float fps = 0.0f;
};

// Adds one draw of `primitiveCount` primitives to the statistics;
// `indexedVertices` is the vertex count of an indexed triangle list (or -1).
void countDraw(FrameStatistics& stats, int32_t type, uint32_t primitiveCount, int64_t indexedVertices);

// Frames per second: every frame counts; once at least 333 ms have passed
// since the last sample the value becomes count x 3.003 and counting restarts.
class FpsCounter {
 public:
  float frame(int32_t nowMilliseconds);
  float value() const { return fps; }

 private:
  int32_t frames = 0;
  int32_t sampleTime = 0;
  bool started = false;
  float fps = 0.0f;
};

struct DisplayMode {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const DisplayMode&) const = default;
};

struct Size {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const Size&) const = default;
};

// What pumpMessages reports.
enum MessageStatus : int32_t { MessageDispatched = 0, NoMessage = 1, QuitMessage = 2 };

class GraphicsDevice {
 public:
  // Registers the device with the render-state cache and the resource list
  // and resets the cache to its defaults.
  GraphicsDevice();
  GraphicsDevice(const GraphicsDevice&) = delete;
  GraphicsDevice& operator=(const GraphicsDevice&) = delete;
  virtual ~GraphicsDevice();

  virtual bool init() = 0;
  virtual void release() = 0;
  virtual bool open(int32_t width, int32_t height, int32_t multisampleIndex, bool fullscreen, bool vsync,
                    int32_t reserved, void* externalWindow) = 0;
  virtual void close() = 0;
  virtual void setTitle(const char* text) = 0;
  virtual void pumpMessages(int32_t& status) = 0;
  virtual void resize(int32_t width, int32_t height) = 0;
  virtual void clear(uint32_t flags, const Color& color) = 0;
  virtual bool beginFrame() = 0;
  virtual void endFrame() = 0;
  virtual bool isInitialized() const = 0;
  virtual int32_t displayModeCount() const = 0;
  virtual DisplayMode displayMode(int32_t index) const = 0;
  virtual int32_t multisampleModeCount() const = 0;
  virtual int32_t multisampleMode(int32_t index) const = 0;
  virtual FrameStatistics statistics() const = 0;
  virtual bool isFullscreen() const = 0;
  virtual int32_t width() const = 0;
  virtual int32_t height() const = 0;
  virtual Size size() const = 0;

  virtual void setRenderFlag(int32_t flag, bool on) = 0;
  virtual void setBlendFunc(int32_t source, int32_t destination, int32_t op) = 0;
  virtual void setAlphaTest(bool on) = 0;
  virtual void setFillMode(int32_t mode) = 0;
  virtual void setViewport(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  virtual void setCullMode(int32_t mode) = 0;
  virtual void setDepthFunc(int32_t func) = 0;
  virtual void setScissorRect(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
  virtual void setSamplerFilter(int32_t sampler, int32_t mode) = 0;
  virtual void setSamplerAddress(int32_t sampler, int32_t mode) = 0;
  virtual void setPixelShaderConstants(uint32_t firstRegister, uint32_t registerCount, const float* values) = 0;
  virtual void setVertexShaderConstants(uint32_t firstRegister, uint32_t registerCount, const float* values) = 0;
  virtual void setDepthTarget(Texture* target) = 0;
  virtual void setRenderTarget(int32_t index, TextureResource* target, int32_t face) = 0;
  virtual void setVertexBuffer(VertexBuffer* buffer, int32_t format) = 0;
  virtual void setIndexBuffer(IndexBuffer* buffer) = 0;
  virtual void setVertexShader(VertexShader* shader) = 0;
  virtual void setPixelShader(PixelShader* shader) = 0;
  virtual void setTexture(int32_t sampler, TextureResource* texture) = 0;
  virtual void draw(int32_t type, uint32_t firstVertex, uint32_t primitiveCount) = 0;
  virtual void drawIndexed(int32_t type, uint32_t baseVertex, uint32_t vertexCount, uint32_t firstIndex,
                           uint32_t primitiveCount) = 0;
  virtual void beginQuery() = 0;
  virtual uint32_t endQuery() = 0;

  virtual VertexBuffer* createVertexBuffer(uint32_t vertexCount, int32_t format, bool dynamic) = 0;
  virtual IndexBuffer* createIndexBuffer(uint32_t indexCount, bool dynamic) = 0;
  // Programs are GLSL 4.50 source bodies; see shader_table.h for what they
  // may rely on.
  virtual VertexShader* createVertexShader(const char* source) = 0;
  virtual PixelShader* createPixelShader(const char* source) = 0;
  virtual Texture* createTexture(int32_t width, int32_t height, bool renderTarget, bool mipmaps, bool dynamic,
                                 int32_t format) = 0;
  virtual VolumeTexture* createVolumeTexture(int32_t width, int32_t height, int32_t depth, bool mipmaps,
                                             bool dynamic, int32_t format) = 0;
  virtual CubeTexture* createCubeTexture(int32_t edge, bool renderTarget, bool mipmaps, bool dynamic,
                                         int32_t format) = 0;

  // Uploads the transform registers: the previous worldView x projection to
  // 21-24, world to 16-19, worldView to 8-11, world x view x projection to
  // 0-3 and its normal matrix to 12-15.
  void setTransforms(const Matrix4x4& world, const Matrix4x4& view, const Matrix4x4& projection);
  Matrix4x4 getWorld() const { return world; }
  // Columns of the view's upper 3x3, normalised; `forward` may be null.
  void getCameraAxes(Vector3& right, Vector3& up, Vector3* forward) const;

  void setPixelConstant(uint32_t reg, const Color& color);
  void setPixelConstant(uint32_t reg, const Vector4& value);
  void setPixelConstant(uint32_t reg, const Vector3& value);
  void setPixelConstant(uint32_t reg, const Vector2& value);
  void setPixelConstant(uint32_t reg, float x);
  void setVertexConstant(uint32_t reg, const Matrix4x4& matrix);
  void setVertexConstant(uint32_t reg, const Vector4& value);
  void setVertexConstant(uint32_t reg, const Vector3& value);

  // The pass timers publish here; the player and the benchmarks read the
  // figures of the last timed frame.
  void setPassTimes(const PassTimes& times) { passTimes = times; }
  const PassTimes& passStatistics() const { return passTimes; }

 protected:
  PassTimes passTimes;
  Matrix4x4 worldView;
  Matrix4x4 projection;
  Matrix4x4 world;
  Matrix4x4 view;
};

}  // namespace valcor
