// The statistics overlay of the player window: lines of text in a small
// translucent box at the top left, and a notice line at the bottom, drawn with Dear ImGui onto the window
// after the frame (never into the frame itself, so captures stay clean).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/main_loop.h"

namespace valcor {

// "time 12.345 s (paused)", "38.0 fps", "frame 4.1 ms", then one line per
// renderer pass as "name cpu / gpu ms" (a negative GPU time, not yet
// measured, shows as "-").
struct PassFigure {
  std::string name;
  float cpuMilliseconds = 0.0f;
  float gpuMilliseconds = 0.0f;
};
std::vector<std::string> overlayLines(const FrameFigures& figures, const std::vector<PassFigure>& passes);
// "sound snapshots 22, 14.0 MiB": what the snapshots kept for seeks hold.
std::string snapshotLine(const char* what, size_t count, size_t bytes);

class StatsOverlay {
 public:
  StatsOverlay() = default;
  StatsOverlay(const StatsOverlay&) = delete;
  StatsOverlay& operator=(const StatsOverlay&) = delete;
  ~StatsOverlay();

  // Draws into the bound framebuffer of the given size: the lines (when
  // there are any) at the top left, the notice (when there is one) as one
  // line across the bottom. The GL state that the widget layer changes is
  // put back afterwards.
  void draw(int32_t width, int32_t height, const std::vector<std::string>& lines, const std::string& notice = {});

 private:
  bool ready = false;
  bool failed = false;
};

}  // namespace valcor
