/*
 * Ties one graphics device to the render-state cache, the shader table and an optional render
 * context, and tears them down so that the device closes after everything made on it.
 */
#include "effects/gpu_session.h"

#include "effects/effect_node.h"
#include "gfx/geometry_batch.h"
#include "gfx/render_state.h"
#include "gfx/retirement.h"
#include "gfx/shader_table.h"
#include "render/material.h"
#include "render/render_context.h"

namespace valcor {

GpuSession::GpuSession(GlBackend backend) : gpu(std::make_unique<GlGraphicsDevice>(backend)) {}

GpuSession::GpuSession(std::unique_ptr<GlGraphicsDevice> device)
    : gpu(device != nullptr ? std::move(device) : std::make_unique<GlGraphicsDevice>(GlBackend::Headless)) {}

GpuSession::~GpuSession() { close(); }

bool GpuSession::prepare(bool withContext, int32_t shadowFaceSize, int32_t refractionCopySize) {
  RenderStateCache::setDevice(gpu.get());
  if (!tryCreateShaders(gpu.get())) return false;
  // An existing context is kept, so a repeated call ignores its two sizes.
  if (withContext && renderContext == nullptr)
    renderContext = std::make_unique<RenderContext>(gpu.get(), shadowFaceSize, refractionCopySize);
  return true;
}

void GpuSession::close(const std::function<void()>& releaseOwners) {
  if (closed) return;
  // Set before the teardown starts, so a close() called from releaseOwners returns at once.
  closed = true;
  renderContext.reset();
  destroyRingBuffers();
  releaseAllTargets();
  destroyDefaultTextures();
  destroyShaders();
  if (releaseOwners) releaseOwners();
  releaseRetired();
  gpu->close();
}

}  // namespace valcor
