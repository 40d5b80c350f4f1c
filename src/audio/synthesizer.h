// The synthesizer: 32 instrument slots, the current song and audio effect
// tree, and the audio thread that keeps the sound output filled block by block.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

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

// The synthesizer's state at a block boundary of the song: position, row,
// the sounding note cells, its generator, every instrument and the history
// of every unit of its effect tree. Restoring one and rendering on gives the
// same samples as never having stopped.
struct SynthesizerSnapshot {
  uint32_t position = 0;
  std::vector<uint8_t> bytes;
};

// While a song plays, a snapshot is kept every SnapshotIntervalBlocks blocks
// (about 4.5 s); when they pass the budget every other one goes and the
// interval doubles (down to the start and one more), so a seek never renders
// more than one interval. A state larger than half the budget is not kept:
// seeks then play on from the start.
inline constexpr int32_t SnapshotIntervalBlocks = 512;
inline constexpr size_t SnapshotBudgetBytes = size_t(64) << 20;

class Synthesizer {
 public:
  // Starts the audio thread when asked (the program's synthesizer), then plays
  // the output. Offline renderers and most tests run without the thread.
  explicit Synthesizer(SoundOutput* output, bool runThread = true);
  ~Synthesizer();
  Synthesizer(const Synthesizer&) = delete;
  Synthesizer& operator=(const Synthesizer&) = delete;

  // Plays from `time`, reached as seek reaches it.
  void start(float time);
  // While playing a song: the state at `time` (to the sound frame) as one
  // render from 0 has it, reached from the nearest kept snapshot at or before
  // it by rendering without output; the first positioning of a song takes
  // the state then as the song's start. Otherwise the notes are released and
  // the position moves. Runs on the calling thread under the lock.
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

  // Under the lock. Restoring fails, changing nothing, when the snapshot was
  // made with other instrument slots or another effect tree.
  void saveSnapshot(SynthesizerSnapshot& out);
  bool restoreSnapshot(const SynthesizerSnapshot& in);
  // The snapshots kept for seeks; a new song, instruments or tree drops them.
  size_t snapshotCount();
  size_t snapshotBytes();
  uint32_t snapshotIntervalFrames();
  // Keeps only the song's start and takes new snapshots at the new interval.
  void setSnapshotBudget(size_t bytes, int32_t intervalBlocks = SnapshotIntervalBlocks);
  // Blocks the last seek rendered to reach its target.
  uint32_t lastSeekBlocks() const { return seekBlocks; }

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
  // Copies the last block rendered, BlockFrames samples a channel, under the
  // lock: the mix (slot -1) or instrument `slot`'s own block, before any
  // effect (kept only while an effect tree plays). False, copying nothing,
  // when there is no such block.
  bool copyLastBlock(int32_t slot, float* left, float* right);
  uint32_t outputRate() const;

  int32_t sampleRate = 44100;

 private:
  static void threadMain(void* self);
  // Without output the block is mixed but neither converted nor written.
  void renderBlock(bool toOutput = true);
  // Past the song's last row with every instrument silent, every unit quiet
  // and the last block silence: nothing will sound again, so a seek may skip
  // ahead without rendering.
  bool silentFromHere();
  // Writes the rest of the block a seek landed inside; false when none waits.
  bool writePending();
  void keepSnapshot();
  void dropSnapshots();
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
  // Kept snapshots in position order: the first at the song's start, then
  // one at every multiple of the interval up to the latest.
  std::vector<SynthesizerSnapshot> snapshots;
  size_t snapshotMemory = 0;
  size_t snapshotBudget = SnapshotBudgetBytes;
  // One snapshot took more than half the budget: no more are kept.
  bool oversized = false;
  uint32_t seekBlocks = 0;
  uint32_t snapshotInterval = uint32_t(SnapshotIntervalBlocks) * BlockFrames;
  // The end of a block a seek landed inside: written before the next block.
  int16_t pendingPcm[BlockFrames * 2] = {};
  int32_t pendingFrames = 0;
  // The state is the one a render from the song's start has at this
  // position: nothing stopped, released or paused it since a snapshot.
  bool onTrack = false;
  // Counts seeks, so that a block rendered across one does not move the new
  // position on.
  std::atomic<uint32_t> seekCount{0};
  // The audio thread's own generator state, so that rendering is the same on
  // any thread and does not disturb the caller's sequence.
  uint32_t generatorState = 1;
};

// The program's synthesizer: created on first use without a sound device or
// thread, so that loading a project (valcor dump, tests) never opens one.
Synthesizer& programSynthesizer();
bool programSynthesizerExists();
// Opens the SDL output and starts the audio thread (playback only). A device
// that does not open is reported once on stderr, never in a box that would
// stop the run, and the program goes on silent; soundPlaybackFailure then
// gives the message for the picture. Returns whether a device plays.
// `deviceName` picks a device by name (null or empty: the default one).
bool startSoundPlayback(const char* deviceName = nullptr);
const char* soundPlaybackFailure();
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
