// A sound output that writes every block straight into a 16-bit stereo WAV
// file, up to a fixed number of frames, so that long renders need no big
// buffer.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <functional>
#include <string>

#include "audio/sound_output.h"
#include "tools/output_file.h"

namespace valcor {

class Operator;
class Synthesizer;

class WavFileOutput : public SoundOutput {
 public:
  // Drops the first `skip` frames it is given, then writes at most `frames`
  // frames into the open file.
  WavFileOutput(SNDFILE* target, sf_count_t frames, sf_count_t skip = 0)
      : file(target), framesLeft(frames), skipLeft(skip) {}
  bool init(uint32_t, uint32_t) override { return true; }
  void write(const void* data, uint32_t byteCount) override;
  bool isFilled() override { return false; }
  uint32_t sampleRate() const override { return OutputSampleRate; }

  // Fills what is left of the frame count with silence.
  void padWithSilence();
  sf_count_t remaining() const { return framesLeft; }
  sf_count_t toSkip() const { return skipLeft; }
  bool failed() const { return writeFailed; }

 private:
  SNDFILE* file;
  sf_count_t framesLeft;
  sf_count_t skipLeft;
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

// Plays the synthesizer's song from its start into `output` on this thread
// until the output has taken all it writes, evaluating the audio effect
// operator `tree` (may be null) under the lock at every frame time n x
// rateDenominator / rateNumerator up to each block's time, as playback does.
// Frames the output skips are rendered too: the sound of any span is that
// span of one render from the start. `progress(done, total)` sees each block
// and stops the render by returning false; the result says whether it ran
// to the end.
bool renderSongFromStart(Synthesizer& synthesizer, Operator* tree, int64_t rateNumerator, int64_t rateDenominator,
                         WavFileOutput& output, const std::function<bool(int64_t, int64_t)>& progress = {});

}  // namespace valcor
