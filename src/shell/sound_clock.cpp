/*
 * Derives playback time from the synthesizer's position less the queued sound, or from ticks when
 * there is no song or output. floorTime carries the time through pause, resume and seek.
 * SongFollowingClock changes clocks only in choose(), which runs at construction and on each seek.
 */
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
  // Signed, because the queue can exceed the position: 1000 - 4000 counts as 0 instead of
  // wrapping. At rate 48000, 48000 - 4800 gives 0.9 s.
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
    // Read before the song stops and while paused is still false, otherwise time() would return
    // the old floor.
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

SongFollowingClock::SongFollowingClock(Synthesizer& s, LoopingSoundOutput* o, TickSource& t, float start)
    : synthesizer(s), output(o), ticks(t) {
  choose(start);
}

void SongFollowingClock::choose(float t) {
  const bool sound = output != nullptr && synthesizer.currentSong() != nullptr;
  // The null test makes the first call build a clock even without sound.
  if (current != nullptr && sound == onSound) return;
  const bool paused = current != nullptr && current->isPaused();
  if (sound) {
    current = std::make_unique<SoundPlaybackClock>(synthesizer, *output, t);
  } else {
    if (onSound) synthesizer.stop();
    current = std::make_unique<TickPlaybackClock>(ticks, t);
  }
  onSound = sound;
  if (paused) current->setPaused(true);
}

void SongFollowingClock::seek(float t) {
  choose(t);
  current->seek(t);
}

}  // namespace valcor
