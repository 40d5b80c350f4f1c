// The synthesizer: 32 instrument slots, the current song and audio effect
// tree, and the audio thread that keeps the sound output filled block by block.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/song.h"
#include "runtime/runtime.h"

namespace valcor {

class SoundOutput;
class LoopingSoundOutput;
class Instrument;
namespace lanes {
class VoicePool;
}
struct AudioNode;

inline constexpr int32_t BlockFrames = 384;
inline constexpr uint32_t BlockBytes = BlockFrames * 4;

// One 16-bit sample of the mix: x 20000, clamped, rounded half to even; NaN is 0.
int16_t convertSample(float sample);

// The lock every synthesizer, song row and audio effect evaluation shares.
CriticalSection& audioLock();

class AudioLockScope {
 public:
  AudioLockScope() { audioLock().enter(); }
  ~AudioLockScope() { audioLock().leave(); }
  AudioLockScope(const AudioLockScope&) = delete;
  AudioLockScope& operator=(const AudioLockScope&) = delete;
};

class Synthesizer {
 public:
  // Starts the audio thread when asked (the program's synthesizer), then plays
  // the output. Offline renderers and most tests run without the thread.
  explicit Synthesizer(SoundOutput* output, bool runThread = true);
  ~Synthesizer();
  Synthesizer(const Synthesizer&) = delete;
  Synthesizer& operator=(const Synthesizer&) = delete;

  void start(float time);
  void seek(float time);
  void stop();
  void resetAll();
  void setSong(Song* newSong);
  void setEffectTree(const AudioNode* root);
  CriticalSection& lockObject() { return audioLock(); }
  // Replaces every instrument by the block's (which is emptied), under the lock.
  void setInstruments(InstrumentBlock& block);

  // Renders blocks until the output is filled (the audio thread's loop body).
  void renderAvailable();
  // Renders exactly `count` blocks on the calling thread into the output.
  void renderBlocks(int32_t count);

  void startThread();
  void stopThread();
  bool threadRunning() const { return thread != nullptr; }
  // Changes where blocks go; playback of the new output starts here. A
  // running thread is stopped (its notes released) and started again.
  void setOutput(SoundOutput* newOutput);
  SoundOutput* soundOutput() const { return output.load(); }

  Song* currentSong();
  Instrument* instrument(int32_t slot) const {
    return slot >= 0 && slot < InstrumentSlotCount ? instruments[slot] : nullptr;
  }
  NoteCell& lastCell(int32_t track, int32_t channel) { return lastCells[track * SongChannelCount + channel]; }
  uint32_t position() const { return samplePosition.load(); }
  int32_t row() const { return currentRow.load(); }
  bool isPlaying() const { return playing.load(); }
  const float* mixBuffer(int c) const { return c == 0 ? mixLeft : mixRight; }
  const int16_t* pcmBlock() const { return pcm; }
  uint32_t outputRate() const;

  int32_t sampleRate = 44100;

 private:
  static void threadMain(void* self);
  void renderBlock();
  void ensureInstrumentBuffers();
  void releaseInstrumentBuffers(int32_t slot);
  void deleteEffectTree();

  Song* song = nullptr;
  std::atomic<SoundOutput*> output{nullptr};
  AudioNode* effectTree = nullptr;
  Instrument* instruments[InstrumentSlotCount] = {};
  NoteCell lastCells[SongTrackCount * SongChannelCount];
  float* instrumentBuffers[InstrumentSlotCount][2] = {};
  float* mixLeft = nullptr;
  float* mixRight = nullptr;
  uint8_t consumed[InstrumentSlotCount] = {};
  int16_t* pcm = nullptr;
  lanes::VoicePool* voicePool = nullptr;
  std::atomic<int32_t> currentRow{0};
  std::atomic<uint32_t> samplePosition{0};
  std::atomic<bool> playing{false};
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> resetRequested{false};
  Thread* thread = nullptr;
  // The audio thread's own generator state, so that rendering is the same on
  // any thread and does not disturb the caller's sequence.
  uint32_t generatorState = 1;
};

// The program's synthesizer: created on first use without a sound device or
// thread, so that loading a project (valcor dump, tests) never opens one.
Synthesizer& programSynthesizer();
bool programSynthesizerExists();
// Opens the SDL output and starts the audio thread (playback only). A missing
// device is reported once and the program goes on silent. Returns whether a
// device plays.
// `deviceName` picks a device by name (null or empty: the default one).
bool startSoundPlayback(const char* deviceName = nullptr);
// The program's sound output once playback has opened it, or null.
LoopingSoundOutput* programSoundOutput();
// Stops the thread and frees the synthesizer and its output (exit list).
void shutDownSynthesizer();
// Every synthesizer playing the song forgets it (the song is being destroyed).
void forgetSongEverywhere(const Song* song);

// The sequencer's view of the program's synthesizer.
bool selectSongByName(const char* name);
void setProgramEffectTree(void* tree);
void lockAudio();
void unlockAudio();

}  // namespace valcor
