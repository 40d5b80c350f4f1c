// The body of the playback fuzz target, shared with the ordinary test suite:
// a project block from outside played on a headless GL device at a tiny back
// buffer, frame after frame as the tools and the player make them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "effects/effect_node.h"
#include "effects/gpu_session.h"
#include "gfx/gl_device.h"
#include "gfx/render_state.h"
#include "gfx/shader_table.h"
#include "ops/loader.h"
#include "ops/registry.h"
#include "render/render_context.h"
#include "sequencer/sequencer_operator.h"

namespace valcor::fuzz {

// The loaded project's root sequencer, evaluated whole at 0 and then played
// at each time in turn (each frame evaluates its entries at their own local
// times, then draws them). False when the root is not a sequencer.
inline bool playLoadedProject(RenderContext* context, const std::vector<float>& times) {
  auto* sequencer = dynamic_cast<SequencerOperator*>(findOperator(1));
  if (sequencer == nullptr || context == nullptr) return false;
  GraphicsDevice* device = context->device;
  sequencer->setFullEvaluation(true);
  sequencer->process(context, 0.0f, nullptr, nullptr);
  sequencer->setFullEvaluation(false);
  for (float t : times) {
    if (!device->beginFrame()) return false;
    sequencer->process(context, t, nullptr, nullptr);
    sequencer->timeline().play(t, context);
    device->endFrame();
  }
  return true;
}

// The GPU session of the process, never closed: the device, its programs
// and a render context with small shadow faces and refraction copy.
inline RenderContext* playbackContext() {
  static GpuSession* session = [] {
    auto* s = new GpuSession(GlBackend::Headless);
    GlGraphicsDevice& device = s->device();
    if (device.init() && device.open(32, 18, 0, false, false, 0, nullptr)) s->prepare(true, 32, 32);
    return s;
  }();
  RenderContext* context = session->context();
  if (context != nullptr) RenderStateCache::setDevice(context->device);
  return context;
}

// A project block from outside, played for its first frames and then at
// times where entries that start a little later overlap those that start at
// 0; what it made on the GPU goes with it.
inline void runPlayback(const uint8_t* data, size_t size) {
  RenderContext* context = playbackContext();
  LoadResult result = loadProject(data, size);
  if (result.ok && context != nullptr)
    playLoadedProject(context, {0.0f, 1.0f / 30.0f, 0.25f, 0.4f, 0.5f, 1.0f, 1.5f, 2.5f});
  destroyAll();
  releaseAllTargets();
}

}  // namespace valcor::fuzz
