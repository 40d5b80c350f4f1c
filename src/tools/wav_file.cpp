/*
 * Renders a song block by block into a 16-bit stereo WAV file. The render loop makes the output
 * the synthesizer's target, so each rendered block passes through the output's skip and length
 * limits before reaching the sound library. The file must be opened before its handle is used, and
 * closed explicitly to be committed.
 */
#include "tools/wav_file.h"

#include <vector>

#include "audio/synthesizer.h"
#include "ops/operator.h"

namespace valcor {

void WavFileOutput::write(const void* data, uint32_t byteCount) {
  sf_count_t frames = sf_count_t(byteCount / OutputFrameBytes);
  if (skipLeft > 0) {
    sf_count_t dropped = skipLeft < frames ? skipLeft : frames;
    skipLeft -= dropped;
    frames -= dropped;
    // Two shorts per frame: dropping 10 frames moves the pointer 20 samples.
    data = static_cast<const short*>(data) + 2 * dropped;
  }
  if (framesLeft < frames) frames = framesLeft;
  if (frames <= 0) return;
  if (sf_writef_short(file, static_cast<const short*>(data), frames) != frames) writeFailed = true;
  framesLeft -= frames;
}

void WavFileOutput::padWithSilence() {
  // The silence goes through the same skip count, so frames still to be skipped are used up first.
  std::vector<short> silence(4096 * 2, 0);
  while (framesLeft > 0 && !writeFailed) write(silence.data(), uint32_t(silence.size() * sizeof(short)));
}

bool renderSongFromStart(Synthesizer& synthesizer, Operator* tree, int64_t rateNumerator, int64_t rateDenominator,
                         WavFileOutput& output, const std::function<bool(int64_t, int64_t)>& progress) {
  synthesizer.setOutput(&output);
  synthesizer.start(0.0f);
  // Rounds up, so one frame beyond a full block costs a second block, whose surplus the output
  // cuts off.
  int64_t blocks = (output.toSkip() + output.remaining() + BlockFrames - 1) / BlockFrames;
  int64_t frame = 0;
  // Stays true when a write fails; callers learn of that from failed().
  bool complete = true;
  for (int64_t b = 0; b < blocks && !output.failed() && complete; ++b) {
    double blockTime = double(b) * BlockFrames / OutputSampleRate;
    if (tree != nullptr) {
      while (double(frame * rateDenominator) / double(rateNumerator) <= blockTime) {
        AudioLockScope lock;
        tree->process(nullptr, float(double(frame * rateDenominator) / double(rateNumerator)), nullptr, nullptr);
        ++frame;
      }
    }
    synthesizer.renderBlocks(1);
    if (progress && !progress(b + 1, blocks)) complete = false;
  }
  synthesizer.stop();
  synthesizer.setOutput(nullptr);
  return complete;
}

WavFile::~WavFile() {
  if (handle != nullptr) sf_close(handle);
}

bool WavFile::open(const std::string& path, std::string& error) {
  if (!out.open(path, error)) return false;
  SF_INFO info{};
  info.samplerate = int(OutputSampleRate);
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  // The sound library writes the descriptor itself; the stream stays empty.
  handle = sf_open_fd(fileno(out.stream()), SFM_WRITE, &info, SF_FALSE);
  if (handle == nullptr) {
    error = "cannot write " + path + ": " + sf_strerror(nullptr);
    out.discard();
    return false;
  }
  return true;
}

bool WavFile::close(std::string& error) {
  const bool closed = handle != nullptr && sf_close(handle) == 0;
  // Cleared even on failure, so that the destructor cannot close the handle twice.
  handle = nullptr;
  if (!closed) {
    out.discard();
    return false;
  }
  return out.commit(error);
}

}  // namespace valcor
