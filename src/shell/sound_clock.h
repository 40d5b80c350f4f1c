// The playback clock while sound plays: the picture follows the samples the
// sound device has actually played, so that picture and sound cannot drift
// apart over a long production. Pausing stops the song; resuming and seeking
// start it again at the picture's time.
#pragma once

#include <cstdint>
#include <memory>

#include "shell/main_loop.h"

namespace valcor {

class Synthesizer;
class LoopingSoundOutput;

class SoundPlaybackClock : public PlaybackClock {
 public:
  // The synthesizer is started at `start`.
  SoundPlaybackClock(Synthesizer& synthesizer, LoopingSoundOutput& output, float start);
  float time() override;
  void setPaused(bool paused) override;
  bool isPaused() const override { return paused; }
  void seek(float time) override;

  // Frames played = song position minus what is still queued ahead of the
  // device's play cursor.
  static double playedSeconds(uint32_t songFrames, uint32_t queuedFrames, uint32_t rate);

 private:
  Synthesizer& synthesizer;
  LoopingSoundOutput& output;
  bool paused = false;
  // Time never runs backwards between seeks: blocks queued before a seek,
  // and a block written before the position moves on, would otherwise pull
  // it back for a moment.
  double floorTime;
};

// The player's clock: the sound clock while the synthesizer has a song on a
// sound output, the millisecond clock otherwise. A live reload can bring a
// song or take it away (and the synthesizer's position stands still without
// one), so every seek, which follows each reload, picks again.
class SongFollowingClock : public PlaybackClock {
 public:
  // `output` null: no sound device plays, the millisecond clock always.
  SongFollowingClock(Synthesizer& synthesizer, LoopingSoundOutput* output, TickSource& ticks, float start);
  float time() override { return current->time(); }
  void setPaused(bool paused) override { current->setPaused(paused); }
  bool isPaused() const override { return current->isPaused(); }
  void seek(float time) override;
  bool followsSound() const { return onSound; }

 private:
  void choose(float time);

  Synthesizer& synthesizer;
  LoopingSoundOutput* output;
  TickSource& ticks;
  std::unique_ptr<PlaybackClock> current;
  bool onSound = false;
};

}  // namespace valcor
