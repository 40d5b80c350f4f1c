// A sound output that writes every block straight into a 16-bit stereo WAV
// file, up to a fixed number of frames, so that long renders need no big
// buffer.
#pragma once

#include <sndfile.h>

#include <string>

#include "audio/sound_output.h"
#include "tools/output_file.h"

namespace valcor {

class WavFileOutput : public SoundOutput {
 public:
  // Writes at most `frames` frames into the open file.
  WavFileOutput(SNDFILE* target, sf_count_t frames) : file(target), framesLeft(frames) {}
  bool init(uint32_t, uint32_t) override { return true; }
  void write(const void* data, uint32_t byteCount) override;
  bool isFilled() override { return false; }
  uint32_t sampleRate() const override { return OutputSampleRate; }

  // Fills what is left of the frame count with silence.
  void padWithSilence();
  sf_count_t remaining() const { return framesLeft; }
  bool failed() const { return writeFailed; }

 private:
  SNDFILE* file;
  sf_count_t framesLeft;
  bool writeFailed = false;
};

// A 44100 Hz 16-bit stereo WAV file written through an OutputFile: it takes
// the place of what the path named only when closed after a whole write.
class WavFile {
 public:
  WavFile() = default;
  ~WavFile();
  WavFile(const WavFile&) = delete;
  WavFile& operator=(const WavFile&) = delete;

  // False with the reason.
  bool open(const std::string& path, std::string& error);
  SNDFILE* sound() const { return handle; }
  // Finishes the file and moves it into place; false with the reason.
  bool close(std::string& error);

 private:
  OutputFile out;
  SNDFILE* handle = nullptr;
};

}  // namespace valcor
