#include "shell/sound_clock.h"

#include "audio/sound_output.h"
#include "audio/synthesizer.h"

namespace valcor {

SoundPlaybackClock::SoundPlaybackClock(Synthesizer& s, LoopingSoundOutput& o, float start)
    : synthesizer(s), output(o), floorTime(start > 0.0f ? start : 0.0f) {
  synthesizer.start(float(floorTime));
}

double SoundPlaybackClock::playedSeconds(uint32_t songFrames, uint32_t queuedFrames, uint32_t rate) {
  if (rate == 0) return 0.0;
  int64_t played = int64_t(songFrames) - int64_t(queuedFrames);
  if (played < 0) played = 0;
  return double(played) / double(rate);
}

float SoundPlaybackClock::time() {
  if (paused) return float(floorTime);
  uint32_t rate = synthesizer.outputRate();
  double played = playedSeconds(synthesizer.position(), output.queuedBytesNow() / OutputFrameBytes, rate);
  if (played > floorTime) floorTime = played;
  return float(floorTime);
}

void SoundPlaybackClock::setPaused(bool pause) {
  if (pause == paused) return;
  if (pause) {
    floorTime = time();
    synthesizer.stop();
  } else {
    synthesizer.start(float(floorTime));
  }
  paused = pause;
}

void SoundPlaybackClock::seek(float t) {
  floorTime = t > 0.0f ? t : 0.0f;
  if (!paused) synthesizer.start(float(floorTime));
}

}  // namespace valcor
