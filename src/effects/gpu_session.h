// One GPU session: the device and everything made on it for a run of the
// player or a tool, torn down in the program's shutdown order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "gfx/gl_device.h"

namespace valcor {

class RenderContext;

class GpuSession {
 public:
  explicit GpuSession(GlBackend backend);
  // Over a device made by the caller (tests count its calls).
  explicit GpuSession(std::unique_ptr<GlGraphicsDevice> device);
  GpuSession(const GpuSession&) = delete;
  GpuSession& operator=(const GpuSession&) = delete;
  // Closes what is still open, with nothing in between.
  ~GpuSession();

  // The caller initialises and opens the device (the player chooses its
  // size in between).
  GlGraphicsDevice& device() { return *gpu; }
  // On the open device: compiles the shader table and, when asked, makes
  // the render context with its shadow faces and refraction copy of the
  // given sizes. False when the table does not compile (the failing program
  // was reported).
  bool prepare(bool withContext = true, int32_t shadowFaceSize = 256, int32_t refractionCopySize = 256);
  RenderContext* context() const { return renderContext.get(); }

  // Releases, in order: the render context, the dynamic geometry buffers,
  // the effect target pool with the scene image cache, what waits for
  // retirement, the default material textures and the shaders; then runs
  // `releaseOwners` (the synthesizer, the graph: whatever else holds GPU
  // objects, while the device still lives), deletes anything retired on the
  // way, and closes the device last. A second call does nothing.
  void close(const std::function<void()>& releaseOwners = nullptr);
  bool isClosed() const { return closed; }

 private:
  std::unique_ptr<GlGraphicsDevice> gpu;
  std::unique_ptr<RenderContext> renderContext;
  bool closed = false;
};

}  // namespace valcor
