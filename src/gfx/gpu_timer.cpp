#include "gfx/gpu_timer.h"

#include <epoxy/gl.h>

#include <chrono>

#include "gfx/gl_device.h"

namespace valcor {

namespace {

double nowMilliseconds() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

PassTimer::PassTimer(GraphicsDevice* device, int32_t groupCount, const char* const* names)
    : device(device), groups(groupCount < 0 ? 0 : groupCount > maxTimedPasses ? maxTimedPasses : groupCount) {
  published.count = groups;
  for (int32_t g = 0; g < groups; ++g) {
    published.names[g] = names != nullptr ? names[g] : "";
    published.gpuMs[g] = -1.0f;
  }
  restore();
}

PassTimer::~PassTimer() { release(); }

bool PassTimer::restore() {
  if (queries[0][0] != 0 || !GlGraphicsDevice::contextAlive() || groups == 0) return true;
  for (int32_t s = 0; s < timerFrameCount; ++s) glCreateQueries(GL_TIME_ELAPSED, groups, queries[s]);
  return true;
}

bool PassTimer::release() {
  if (queryRunning && GlGraphicsDevice::contextAlive()) glEndQuery(GL_TIME_ELAPSED);
  queryRunning = false;
  openGroup = -1;
  if (queries[0][0] != 0 && GlGraphicsDevice::contextAlive())
    for (int32_t s = 0; s < timerFrameCount; ++s) glDeleteQueries(groups, queries[s]);
  for (int32_t s = 0; s < timerFrameCount; ++s)
    for (int32_t g = 0; g < maxTimedPasses; ++g) {
      queries[s][g] = 0;
      issued[s][g] = false;
      slotNanoseconds[s][g] = 0;
    }
  return true;
}

void PassTimer::collect() {
  if (queries[0][0] == 0 || !GlGraphicsDevice::contextAlive()) return;
  // Oldest slot first, so that the newest finished frame is what remains.
  for (int32_t k = 1; k <= timerFrameCount; ++k) {
    int32_t s = (slot + k) % timerFrameCount;
    bool any = false;
    bool ready = true;
    for (int32_t g = 0; g < groups; ++g) {
      if (!issued[s][g]) continue;
      any = true;
      GLint available = 0;
      glGetQueryObjectiv(queries[s][g], GL_QUERY_RESULT_AVAILABLE, &available);
      if (available == 0) ready = false;
    }
    // The slot about to be reused must be read even if that waits.
    if (!any || (!ready && s != (slot + 1) % timerFrameCount)) continue;
    for (int32_t g = 0; g < groups; ++g) {
      if (!issued[s][g]) {
        slotNanoseconds[s][g] = 0;
        continue;
      }
      GLuint64 ns = 0;
      glGetQueryObjectui64v(queries[s][g], GL_QUERY_RESULT, &ns);
      slotNanoseconds[s][g] += ns;
      issued[s][g] = false;
    }
    for (int32_t g = 0; g < groups; ++g) {
      published.gpuMs[g] = float(double(slotNanoseconds[s][g]) * 1e-6);
      slotNanoseconds[s][g] = 0;
    }
  }
}

void PassTimer::beginFrame() {
  if (openGroup >= 0) end(openGroup);
  collect();
  slot = (slot + 1) % timerFrameCount;
  for (int32_t g = 0; g < groups; ++g) {
    cpuFrame[g] = 0.0f;
    issued[slot][g] = false;
    slotNanoseconds[slot][g] = 0;
  }
}

void PassTimer::begin(int32_t group) {
  if (group < 0 || group >= groups) return;
  if (openGroup >= 0) end(openGroup);
  openGroup = group;
  openStart = nowMilliseconds();
  if (queries[slot][group] != 0 && GlGraphicsDevice::contextAlive()) {
    // A group timed twice in one frame: keep the first result, add the next.
    if (issued[slot][group]) {
      GLuint64 ns = 0;
      glGetQueryObjectui64v(queries[slot][group], GL_QUERY_RESULT, &ns);
      slotNanoseconds[slot][group] += ns;
    }
    glBeginQuery(GL_TIME_ELAPSED, queries[slot][group]);
    queryRunning = true;
  }
}

void PassTimer::end(int32_t group) {
  if (group != openGroup || group < 0) return;
  cpuFrame[group] += float(nowMilliseconds() - openStart);
  if (queryRunning && GlGraphicsDevice::contextAlive()) {
    glEndQuery(GL_TIME_ELAPSED);
    issued[slot][group] = true;
  }
  queryRunning = false;
  openGroup = -1;
}

void PassTimer::endFrame() {
  if (openGroup >= 0) end(openGroup);
  for (int32_t g = 0; g < groups; ++g) published.cpuMs[g] = cpuFrame[g];
  published.frames += 1;
  if (device != nullptr) device->setPassTimes(published);
}

}  // namespace valcor
