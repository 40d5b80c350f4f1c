// `valcor render`: frame-exact capture without a display. Frame n shows the
// time from + n / fps; the song is rendered offline for exactly the span of
// the frames; frames go raw to ffmpeg for an H.264 + AAC file, or to a
// numbered PNG sequence, and the sound to a WAV file.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "base/array.h"
#include "tools/production.h"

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
// to the nearest. Frames a ... b - 1 of the grid sound from sound frame
// soundFramesFor(a) up to soundFramesFor(b).
int64_t soundFramesFor(int64_t frames, const FrameRate& rate);

// The first frame n of the grid anchored at 0 whose time n / fps is t or
// later, a time within rounding of a frame counting as that frame; 0 for
// t <= 0.
int64_t firstFrameAtOrAfter(double t, const FrameRate& rate);

// Frames first ... end - 1 of the grid.
struct FrameSpan {
  int64_t first = 0;
  int64_t end = 0;
  int64_t count() const { return end - first; }
};

// Chunk k of n (1 ... n) of a span: the frames from first + count x (k - 1)
// / n up to first + count x k / n, so that the chunks follow one another
// without a gap and differ in length by at most one frame.
FrameSpan chunkOf(const FrameSpan& whole, int64_t k, int64_t n);
// "K/N" with 1 <= K <= N <= 100000; false for anything else.
bool parseChunk(const std::string& text, int64_t& k, int64_t& n);

struct RenderOptions {
  std::string file;  // empty: the built-in production
  std::string output;
  int32_t width = 1280;
  int32_t height = 720;
  FrameRate rate;
  double from = 0.0;
  double to = -1.0;  // negative: the end of the timeline
  // Chunk chunkIndex of chunkCount of the span; 0 of 0 for all of it.
  int64_t chunkIndex = 0;
  int64_t chunkCount = 0;
  std::string pngDirectory;
  std::string wavFile;
  int32_t crf = 18;
  // Quiet runs write no progress bar even on a terminal.
  bool quiet = false;
};

// ffmpeg reading raw RGBA frames on its standard input and writing H.264 +
// AAC (the sound from a WAV file, when one is given). Its output goes to a
// log file, so that no pipe of ours can fill up and block it.
class VideoEncoder {
 public:
  VideoEncoder() = default;
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;
  ~VideoEncoder();
  // `program` is the ffmpeg to run, writing `video` (options.output, or a
  // temporary file that becomes it); `wav` may be empty. False with a reason.
  bool start(const std::string& program, const RenderOptions& options, const std::string& video,
             const std::string& wav, const std::string& log, std::string& error);
  // One frame of width x height x 4 bytes; false once ffmpeg has gone.
  bool write(const uint8_t* bytes, size_t length);
  // Closes its input and waits: true when ffmpeg ended with code 0.
  bool finish();

 private:
  int pid = -1;
  int input = -1;
};

// The headless device, the render context and the generated production of
// one capture, torn down in the program's shutdown order.
class CaptureSession {
 public:
  CaptureSession();
  ~CaptureSession();
  CaptureSession(const CaptureSession&) = delete;
  CaptureSession& operator=(const CaptureSession&) = delete;

  // Opens the device at the size, loads FILE (empty: the built-in
  // production) and generates all content. False with a one-line reason,
  // left empty when the device has shown its own message.
  bool open(const std::string& file, int32_t width, int32_t height, bool quiet, std::string& error,
            std::vector<std::string>& warnings);
  // Evaluates and plays the frame at t and reads it back: RGBA rows, top
  // row first.
  bool renderFrame(float t, Array<uint8_t>& rgba, std::string& error);
  // Frame n of the production's frame grid (see Production::startStepping),
  // reached by advancing without drawing where it lies ahead, drawn and read
  // back. `finished` (may be null) says whether it is past the timeline.
  bool renderGridFrame(int64_t n, Array<uint8_t>& rgba, std::string& error, bool* finished = nullptr);
  // One frame drawn by `draw` between the device's beginFrame and endFrame
  // and read back, leaving the frame grid where it stands (previews).
  bool renderWith(const std::function<void(RenderContext*)>& draw, Array<uint8_t>& rgba, std::string& error);
  Production& production();
  RenderContext* context() const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts;
};

// Exit code: 0, or 1 with a one-line reason on err.
int runRender(const RenderOptions& options, std::ostream& out, std::ostream& err);

}  // namespace valcor
