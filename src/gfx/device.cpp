/*
 * Implements the part of the graphics device that needs no GL: format sizes, range checks, draw
 * statistics, frame rate, and the transforms and constants. The constant overloads pad their
 * values to whole four-float registers and end in the two virtual upload calls of the concrete
 * device. Constructing a device makes it current for the state cache and the resource list.
 * setTransforms() keeps its matrices, which its next call and getCameraAxes() read.
 */
#include "gfx/device.h"

#include "base/scalar.h"
#include "gfx/gpu_names.h"
#include "gfx/render_state.h"

namespace valcor {

namespace {

// Both tables are indexed by the enumeration value, so their order must follow VertexFormat and
// TextureFormat.
constexpr uint32_t strides[vertexFormatCount] = {36, 28, 16, 24};
constexpr uint32_t texelSizes[textureFormatCount] = {4, 8, 8, 2, 4, 2, 4, 4, 8, 16};

int32_t inRange(int32_t value, int32_t count, int32_t fallback) {
  return value >= 0 && value < count ? value : fallback;
}

Vector3 normalised(float x, float y, float z) {
  float length = sqrt(x * x + y * y + z * z);
  // A zero vector is returned as it is, which avoids dividing by zero.
  if (length == 0.0f) return {x, y, z};
  float inv = 1.0f / length;
  return {x * inv, y * inv, z * inv};
}

}  // namespace

uint32_t vertexStride(int32_t format) { return format >= 0 && format < vertexFormatCount ? strides[format] : 0; }

uint32_t bytesPerTexel(int32_t format) {
  return format >= 0 && format < textureFormatCount ? texelSizes[format] : 0;
}

bool isDepthFormat(int32_t format) { return format == Depth16 || format == Depth24; }

int32_t validBlendFactor(int32_t factor, int32_t fallback) { return inRange(factor, blendFactorCount, fallback); }
int32_t validBlendOp(int32_t op) { return inRange(op, blendOpCount, Add); }
int32_t validFillMode(int32_t mode) { return inRange(mode, fillModeCount, Solid); }
int32_t validCullMode(int32_t mode) { return inRange(mode, cullModeCount, None); }
int32_t validDepthFunc(int32_t func) { return inRange(func, depthFuncCount, LessEqual); }
int32_t validFilterMode(int32_t mode) { return inRange(mode, filterModeCount, Bilinear); }
int32_t validAddressMode(int32_t mode) { return inRange(mode, addressModeCount, Wrap); }

// Derives vertices from primitives: two triangles count 6 vertices as a list and 4 as a strip, and
// three lines in a strip count 4. An indexed triangle list reports the count passed in instead. An
// unknown type still adds a draw call.
void countDraw(FrameStatistics& stats, int32_t type, uint32_t n, int64_t indexedVertices) {
  stats.drawCalls += 1;
  switch (type) {
    case TriangleList:
      stats.triangles += n;
      stats.vertices += indexedVertices >= 0 ? uint32_t(indexedVertices) : 3 * n;
      break;
    case TriangleStrip:
      stats.triangles += n;
      stats.vertices += n + 2;
      break;
    case LineStrip:
      stats.vertices += n + 1;
      stats.lines += n;
      break;
    case LineList:
      stats.vertices += 2 * n;
      stats.lines += n;
      break;
    case PointList:
      stats.vertices += n;
      break;
    default:
      break;
  }
}

float FpsCounter::frame(int32_t now) {
  if (!started) {
    started = true;
    sampleTime = now;
  }
  frames += 1;
  if (now - sampleTime >= 333) {
    // 3.003 is 1000 / 333, turning a count per 333 ms into one per second: 20 frames give about
    // 60. Between samples the last value is returned, 0 before the first.
    fps = float(frames) * 3.003f;
    frames = 0;
    sampleTime = now;
  }
  return fps;
}

GraphicsDevice::GraphicsDevice() {
  RenderStateCache::setDevice(this);
  setResourceDevice(this);
  RenderStateCache::resetRenderState();
}

GraphicsDevice::~GraphicsDevice() {
  // Later flushes and resets must not reach a device that is gone.
  if (RenderStateCache::device() == this) RenderStateCache::setDevice(nullptr);
  // Compared first, so destroying an older device leaves a newer one registered.
  if (resourceDevice() == this) setResourceDevice(nullptr);
}

void GraphicsDevice::setTransforms(const Matrix4x4& newWorld, const Matrix4x4& newView,
                                   const Matrix4x4& newProjection) {
  // Has to come before the members are overwritten: they still hold the matrices of the last call,
  // whichever object that was for.
  Matrix4x4 previous = worldView * projection;
  setVertexConstant(PreviousClipRegister, previous);
  world = newWorld;
  view = newView;
  worldView = newWorld * newView;
  projection = newProjection;
  Matrix4x4 wvp = worldView * projection;
  Matrix4x4 normal = wvp;
  // Normals must ignore translation, so that row is cleared. The inverse transpose then keeps them
  // perpendicular under uneven scaling: a scale of 2 along x becomes 0.5.
  normal.m[12] = normal.m[13] = normal.m[14] = 0.0f;
  inverse(normal);
  transpose(normal);
  setVertexConstant(WorldRegister, world);
  setVertexConstant(WorldViewRegister, worldView);
  setVertexConstant(ClipTransformRegister, wvp);
  setVertexConstant(ClipNormalRegister, normal);
}

void GraphicsDevice::getCameraAxes(Vector3& right, Vector3& up, Vector3* forward) const {
  // With row vectors the camera axes are the columns of the view, hence the steps of four.
  const float* m = view.m;
  right = normalised(m[0], m[4], m[8]);
  up = normalised(m[1], m[5], m[9]);
  if (forward != nullptr) *forward = normalised(m[2], m[6], m[10]);
}

void GraphicsDevice::setPixelConstant(uint32_t reg, const Color& color) { setPixelConstant(reg, color.toFloats()); }

void GraphicsDevice::setPixelConstant(uint32_t reg, const Vector4& value) {
  setPixelShaderConstants(reg, 1, &value.x);
}

void GraphicsDevice::setPixelConstant(uint32_t reg, const Vector3& value) {
  setPixelConstant(reg, Vector4{value.x, value.y, value.z, 0.0f});
}

void GraphicsDevice::setPixelConstant(uint32_t reg, const Vector2& value) {
  setPixelConstant(reg, Vector4{value.x, value.y, 0.0f, 0.0f});
}

// The value goes into both x and y, unlike the vector overloads, which fill up with zeros.
void GraphicsDevice::setPixelConstant(uint32_t reg, float x) { setPixelConstant(reg, Vector4{x, x, 0.0f, 0.0f}); }

// A matrix takes four registers, starting at reg.
void GraphicsDevice::setVertexConstant(uint32_t reg, const Matrix4x4& matrix) {
  setVertexShaderConstants(reg, 4, matrix.m);
}

void GraphicsDevice::setVertexConstant(uint32_t reg, const Vector4& value) {
  setVertexShaderConstants(reg, 1, &value.x);
}

void GraphicsDevice::setVertexConstant(uint32_t reg, const Vector3& value) {
  setVertexConstant(reg, Vector4{value.x, value.y, value.z, 0.0f});
}

}  // namespace valcor
