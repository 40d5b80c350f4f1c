// Shared fixtures for the graphics tests: one headless device for the whole
// test program (small back buffer, llvmpipe renders on the CPU), a device
// that counts the state calls the cache sends, and drawing helpers.
#pragma once

#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "effects/gpu_session.h"
#include "gfx/geometry_batch.h"
#include "gfx/gl_device.h"
#include "gfx/render_state.h"
#include "gfx/resources.h"
#include "gfx/shader_table.h"

namespace valcor {
namespace testing {

inline constexpr int32_t backSize = 64;

// Counts every state and binding call and records vertex constant uploads.
class CountingDevice : public GlGraphicsDevice {
 public:
  CountingDevice() : GlGraphicsDevice(GlBackend::Headless) {}

  int32_t calls = 0;
  std::vector<std::string> log;
  float vertexRegisterCopy[vertexRegisterCount * 4] = {};

  void note(const char* name) {
    calls += 1;
    log.push_back(name);
  }
  void resetCounts() {
    calls = 0;
    log.clear();
  }

  void setRenderFlag(int32_t f, bool on) override {
    note("setRenderFlag");
    GlGraphicsDevice::setRenderFlag(f, on);
  }
  void setBlendFunc(int32_t s, int32_t d, int32_t o) override {
    note("setBlendFunc");
    GlGraphicsDevice::setBlendFunc(s, d, o);
  }
  void setAlphaTest(bool on) override {
    note("setAlphaTest");
    GlGraphicsDevice::setAlphaTest(on);
  }
  void setFillMode(int32_t m) override {
    note("setFillMode");
    GlGraphicsDevice::setFillMode(m);
  }
  void setViewport(int32_t x, int32_t y, int32_t w, int32_t h) override {
    note("setViewport");
    GlGraphicsDevice::setViewport(x, y, w, h);
  }
  void setCullMode(int32_t m) override {
    note("setCullMode");
    GlGraphicsDevice::setCullMode(m);
  }
  void setDepthFunc(int32_t f) override {
    note("setDepthFunc");
    GlGraphicsDevice::setDepthFunc(f);
  }
  void setScissorRect(int32_t l, int32_t t, int32_t r, int32_t b) override {
    note("setScissorRect");
    GlGraphicsDevice::setScissorRect(l, t, r, b);
  }
  void setSamplerFilter(int32_t s, int32_t m) override {
    note("setSamplerFilter");
    GlGraphicsDevice::setSamplerFilter(s, m);
  }
  void setSamplerAddress(int32_t s, int32_t m) override {
    note("setSamplerAddress");
    GlGraphicsDevice::setSamplerAddress(s, m);
  }
  void setDepthTarget(Texture* t) override {
    note("setDepthTarget");
    GlGraphicsDevice::setDepthTarget(t);
  }
  void setRenderTarget(int32_t i, TextureResource* t, int32_t f) override {
    note("setRenderTarget");
    GlGraphicsDevice::setRenderTarget(i, t, f);
  }
  void setVertexBuffer(VertexBuffer* b, int32_t f) override {
    note("setVertexBuffer");
    GlGraphicsDevice::setVertexBuffer(b, f);
  }
  void setIndexBuffer(IndexBuffer* b) override {
    note("setIndexBuffer");
    GlGraphicsDevice::setIndexBuffer(b);
  }
  void setVertexShader(VertexShader* s) override {
    note("setVertexShader");
    GlGraphicsDevice::setVertexShader(s);
  }
  void setPixelShader(PixelShader* s) override {
    note("setPixelShader");
    GlGraphicsDevice::setPixelShader(s);
  }
  void setTexture(int32_t s, TextureResource* t) override {
    note("setTexture");
    GlGraphicsDevice::setTexture(s, t);
  }
  void setVertexShaderConstants(uint32_t first, uint32_t count, const float* values) override {
    for (uint32_t i = 0; i < count * 4 && (first * 4 + i) < vertexRegisterCount * 4; ++i)
      vertexRegisterCopy[first * 4 + i] = values[i];
    GlGraphicsDevice::setVertexShaderConstants(first, count, values);
  }
};

// The GPU session of the test program, never closed: its device opened
// headless at 64 x 64 with the shader table created. A program that also
// wants the render context prepares the session again with it.
GpuSession& session();
CountingDevice& device();

// Puts the cache back to its defaults with everything sent, the back buffer
// bound and the ring positions wherever they are.
void resetState();

// One rectangle covering the pixel rectangle (x0, y0) - (x1, y1) of a target
// of `size` pixels, the way full-screen passes place it: an orthographic
// camera, corners half a pixel up and left, texture coordinates 0 ... 1.
void drawQuad(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, int32_t height);

// Presents and reads the back buffer as RGBA bytes.
std::vector<uint8_t> presentAndRead();

// Reads level 0 of a texture (or one cube face) as floats, four per texel.
std::vector<float> readTexture(const TextureResource& texture, int32_t width, int32_t height, int32_t face = -1);

// Compiles a pixel program body or fails the test.
PixelShader* pixelProgram(const char* body);
VertexShader* vertexProgram(const char* body);

inline uint32_t pixelAt(const std::vector<uint8_t>& rgba, int32_t x, int32_t y, int32_t width = backSize) {
  const uint8_t* p = &rgba[size_t(y * width + x) * 4];
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace testing
}  // namespace valcor
