// `valcor render`: frame-exact capture without a display. Frame n shows the
// time from + n / fps; the song is rendered offline for exactly the span of
// the frames; frames go raw to ffmpeg for an H.264 + AAC file, or to a
// numbered PNG sequence, and the sound to a WAV file.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace valcor {

// Frames per second as an exact fraction: 30/1, 60000/1001, ...
struct FrameRate {
  int64_t numerator = 30;
  int64_t denominator = 1;
};

// "30", "60000/1001" or a decimal such as "29.97" (2997/100); both parts
// positive, at most 1000 frames per second. False otherwise.
bool parseFrameRate(const std::string& text, FrameRate& rate);

// from + n x denominator / numerator, in one division: no error adds up
// from frame to frame.
double frameTime(int64_t n, const FrameRate& rate, double from);
// The frames n = 0, 1, ... whose time lies before `to`.
int64_t frameCountFor(double from, double to, const FrameRate& rate);
// Sound frames (44100 per second) of the span of `frames` frames, rounded
// to the nearest.
int64_t soundFramesFor(int64_t frames, const FrameRate& rate);

struct RenderOptions {
  std::string file;  // empty: the built-in production
  std::string output;
  int32_t width = 1280;
  int32_t height = 720;
  FrameRate rate;
  double from = 0.0;
  double to = -1.0;  // negative: the end of the timeline
  std::string pngDirectory;
  std::string wavFile;
  int32_t crf = 18;
  // Quiet runs write no progress bar even on a terminal.
  bool quiet = false;
};

// Exit code: 0, or 1 with a one-line reason on err.
int runRender(const RenderOptions& options, std::ostream& out, std::ostream& err);

}  // namespace valcor
