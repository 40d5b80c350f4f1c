// Pass timing: the CPU time and the GPU time (GL_TIME_ELAPSED queries) of a
// few named pass groups per frame. Queries are read back a few frames after
// they were issued, only once their results are available, so timing never
// stalls the pipeline; the GPU figures therefore lag the CPU ones by a frame
// or two.
#pragma once

#include <cstdint>

#include "gfx/resources.h"

namespace valcor {

// Frames of queries in flight per pass group.
inline constexpr int32_t timerFrameCount = 4;
// Times one group may be timed in a frame (once per light, say); further
// ones count on the CPU only.
inline constexpr int32_t queriesPerGroup = 16;

class PassTimer : public GpuResource {
 public:
  // The names are static texts, one per group.
  PassTimer(GraphicsDevice* device, int32_t groupCount, const char* const* names);
  ~PassTimer() override;

  int32_t releaseOrder() const override { return 0; }
  bool restore() override;
  bool release() override;

  // The group named `name` (a static text), added after the others the
  // first time it is asked for; -1 once maxTimedPasses groups exist.
  int32_t group(const char* name);

  // Starts a timed frame: collects the GPU results that have arrived.
  void beginFrame();
  // Brackets one group; groups must not nest (beginning one ends the open
  // one). A group timed several times in a frame adds up.
  void begin(int32_t group);
  void end(int32_t group);
  // Publishes the frame's figures (also to the device's statistics).
  void endFrame();

  const PassTimes& times() const { return published; }
  // While suspended nothing is timed or published and no group is added:
  // passes drawn outside the displayed frame (the inspector's previews)
  // stay out of its figures.
  void suspend(bool on) { suspended = on; }
  bool isSuspended() const { return suspended; }

 private:
  void collect();

  GraphicsDevice* device;
  int32_t groups;
  PassTimes published;
  float cpuFrame[maxTimedPasses] = {};
  // Per frame slot and group: the query names and how many of them that
  // slot's frame issued.
  uint32_t queries[timerFrameCount][maxTimedPasses][queriesPerGroup] = {};
  int32_t issued[timerFrameCount][maxTimedPasses] = {};
  bool created = false;
  int32_t slot = 0;
  int32_t openGroup = -1;
  double openStart = 0.0;
  bool queryRunning = false;
  bool suspended = false;
};

}  // namespace valcor
