// `valcor frame`: one frame of a production rendered headless, exactly as
// playback shows it at that moment on a back buffer of the given size.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace valcor {

struct FrameOptions {
  std::string input;
  float time = 0.0f;
  int32_t width = 1280;
  int32_t height = 720;
  int32_t fps = 30;
  std::string output;
  // Id of an effect operator to show alone, full frame, instead of the
  // timeline (0: the timeline).
  int32_t effect = 0;
};

// Loads the project and generates it as `render` does, then advances without
// drawing along the grid of `fps` from frame 0 (so simulations and particles
// accumulate as in playback) to the last frame at or before `time`, draws
// that one and writes the back buffer as a PNG: the same bytes as that frame
// of `valcor render --png` at the same size and rate.
// Returns the exit code: 0, or 1 with a one-line message on err (unreadable
// project, a root that is not a sequencer, a failed device, an unwritable
// output).
int runFrame(const FrameOptions& options, std::ostream& out, std::ostream& err);

// "WxH" with both sides 16 ... 4096; false for anything else.
bool parseFrameSize(const std::string& text, int32_t& width, int32_t& height);

}  // namespace valcor
