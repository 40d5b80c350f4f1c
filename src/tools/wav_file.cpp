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
  std::vector<short> silence(4096 * 2, 0);
  while (framesLeft > 0 && !writeFailed) write(silence.data(), uint32_t(silence.size() * sizeof(short)));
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
  handle = nullptr;
  if (!closed) {
    out.discard();
    return false;
  }
  return out.commit(error);
}

}  // namespace valcor
