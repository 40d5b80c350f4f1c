/*
 * Measures how long named pass groups take on the CPU, with a steady clock, and on the GPU, with
 * elapsed-time queries kept in a ring of frame slots. A frame runs beginFrame, then begin and end
 * around each group, then endFrame; beginFrame harvests finished slots before it moves on to the
 * next one. CPU sums gather in cpuFrame and are published by endFrame, while collect writes the
 * GPU figures directly. The query objects belong to the GL context, so release and restore drop
 * and recreate them around a device reset.
 */
#include "gfx/gpu_timer.h"

#include <epoxy/gl.h>

#include <chrono>
#include <cstring>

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
    // A GPU figure of -1 stands until collect has read a first result for the group.
    published.gpuMs[g] = -1.0f;
  }
  restore();
}

PassTimer::~PassTimer() { release(); }

int32_t PassTimer::group(const char* name) {
  if (name == nullptr) return -1;
  for (int32_t g = 0; g < groups; ++g)
    if (std::strcmp(published.names[g], name) == 0) return g;
  // Untimed passes add no rows to the figures.
  if (suspended || groups >= maxTimedPasses) return -1;
  const int32_t g = groups++;
  published.count = groups;
  published.names[g] = name;
  published.gpuMs[g] = -1.0f;
  published.cpuMs[g] = 0.0f;
  cpuFrame[g] = 0.0f;
  // A group added after restore needs queries of its own in every slot, since restore covered only
  // the groups known then.
  if (created && GlGraphicsDevice::contextAlive())
    for (int32_t s = 0; s < timerFrameCount; ++s) {
      glCreateQueries(GL_TIME_ELAPSED, queriesPerGroup, queries[s][g]);
      issued[s][g] = 0;
    }
  return g;
}

bool PassTimer::restore() {
  if (created || !GlGraphicsDevice::contextAlive()) return true;
  for (int32_t s = 0; s < timerFrameCount; ++s)
    for (int32_t g = 0; g < groups; ++g) glCreateQueries(GL_TIME_ELAPSED, queriesPerGroup, queries[s][g]);
  created = true;
  return true;
}

bool PassTimer::release() {
  const bool alive = GlGraphicsDevice::contextAlive();
  if (queryRunning && alive) glEndQuery(GL_TIME_ELAPSED);
  queryRunning = false;
  openGroup = -1;
  for (int32_t s = 0; s < timerFrameCount; ++s)
    for (int32_t g = 0; g < maxTimedPasses; ++g) {
      if (created && alive && g < groups) glDeleteQueries(queriesPerGroup, queries[s][g]);
      for (uint32_t& q : queries[s][g]) q = 0;
      issued[s][g] = 0;
    }
  created = false;
  return true;
}

void PassTimer::collect() {
  if (!created || !GlGraphicsDevice::contextAlive()) return;
  // Oldest slot first, so that the newest finished frame is what remains.
  // The slot about to be reused is read even if that has to wait.
  const int32_t reused = (slot + 1) % timerFrameCount;
  // With slot 3 the reused slot is 0, and the visits go 0, 1, 2, 3.
  for (int32_t k = 1; k <= timerFrameCount; ++k) {
    const int32_t s = (slot + k) % timerFrameCount;
    bool any = false, ready = true;
    for (int32_t g = 0; g < groups && ready; ++g)
      for (int32_t i = 0; i < issued[s][g]; ++i) {
        any = true;
        GLint available = 0;
        glGetQueryObjectiv(queries[s][g][i], GL_QUERY_RESULT_AVAILABLE, &available);
        if (available == 0) {
          ready = false;
          break;
        }
      }
    // A slot is taken whole or left for a later frame, so the figures of two frames are not mixed.
    if (!any || (!ready && s != reused)) continue;
    for (int32_t g = 0; g < groups; ++g) {
      uint64_t total = 0;
      for (int32_t i = 0; i < issued[s][g]; ++i) {
        GLuint64 ns = 0;
        glGetQueryObjectui64v(queries[s][g][i], GL_QUERY_RESULT, &ns);
        total += ns;
      }
      // Nanoseconds to milliseconds: 2,500,000 becomes 2.5. Clearing the count below keeps the
      // slot from being read twice.
      published.gpuMs[g] = float(double(total) * 1e-6);
      issued[s][g] = 0;
    }
  }
}

void PassTimer::beginFrame() {
  if (suspended) return;
  if (openGroup >= 0) end(openGroup);
  collect();
  slot = (slot + 1) % timerFrameCount;
  for (int32_t g = 0; g < groups; ++g) {
    cpuFrame[g] = 0.0f;
    issued[slot][g] = 0;
  }
}

void PassTimer::begin(int32_t group) {
  if (suspended || group < 0 || group >= groups) return;
  if (openGroup >= 0) end(openGroup);
  openGroup = group;
  openStart = nowMilliseconds();
  // The count of finished queries is also the index of the next free one. GL allows one running
  // query per target, which is why the open group is ended first.
  if (created && issued[slot][group] < queriesPerGroup && GlGraphicsDevice::contextAlive()) {
    glBeginQuery(GL_TIME_ELAPSED, queries[slot][group][issued[slot][group]]);
    queryRunning = true;
  }
}

void PassTimer::end(int32_t group) {
  // Ending a group that is not the open one does nothing, so an end that comes after another begin
  // is harmless.
  if (group != openGroup || group < 0) return;
  cpuFrame[group] += float(nowMilliseconds() - openStart);
  if (queryRunning && GlGraphicsDevice::contextAlive()) {
    glEndQuery(GL_TIME_ELAPSED);
    issued[slot][group] += 1;
  }
  queryRunning = false;
  openGroup = -1;
}

void PassTimer::endFrame() {
  if (suspended) return;
  if (openGroup >= 0) end(openGroup);
  for (int32_t g = 0; g < groups; ++g) published.cpuMs[g] = cpuFrame[g];
  published.frames += 1;
  if (device != nullptr) device->setPassTimes(published);
}

}  // namespace valcor
