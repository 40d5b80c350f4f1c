/*
 * Cuts sound and trailing silence to one shared countdown of frames, so that a render ends at its
 * exact length.
 */
#include "tools/wav_file.h"

#include <vector>

namespace valcor {

void WavFileOutput::write(const void* data, uint32_t byteCount) {
  sf_count_t frames = sf_count_t(byteCount / OutputFrameBytes);
  if (framesLeft < frames) frames = framesLeft;
  if (frames <= 0) return;
  if (sf_writef_short(file, static_cast<const short*>(data), frames) != frames) writeFailed = true;
  framesLeft -= frames;
}

void WavFileOutput::padWithSilence() {
  // The write call shortens the last chunk itself, and a failed write ends the loop.
  std::vector<short> silence(4096 * 2, 0);
  while (framesLeft > 0 && !writeFailed) write(silence.data(), uint32_t(silence.size() * sizeof(short)));
}

SNDFILE* openWavFile(const std::string& path, std::string& error) {
  SF_INFO info{};
  info.samplerate = int(OutputSampleRate);
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  // A failed open leaves no handle, so libsndfile is asked for its latest error with a null one.
  if (file == nullptr) error = "cannot write " + path + ": " + sf_strerror(nullptr);
  return file;
}

}  // namespace valcor
