#include "effects/gpu_session.h"

#include "effects/effect_node.h"
#include "gfx/geometry_batch.h"
#include "gfx/render_state.h"
#include "gfx/retirement.h"
#include "gfx/shader_table.h"
#include "render/material.h"
#include "render/render_context.h"

namespace valcor {

GpuSession::GpuSession(GlBackend backend) : gpu(backend) {}

GpuSession::~GpuSession() { close(); }

bool GpuSession::prepare(bool withContext) {
  RenderStateCache::setDevice(&gpu);
  if (!tryCreateShaders(&gpu)) return false;
  if (withContext && renderContext == nullptr) renderContext = std::make_unique<RenderContext>(&gpu, 256, 256);
  return true;
}

void GpuSession::close(const std::function<void()>& releaseOwners) {
  if (closed) return;
  closed = true;
  renderContext.reset();
  destroyRingBuffers();
  releaseAllTargets();
  destroyDefaultTextures();
  destroyShaders();
  if (releaseOwners) releaseOwners();
  releaseRetired();
  gpu.close();
}

}  // namespace valcor
