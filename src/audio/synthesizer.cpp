#include "audio/synthesizer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "audio/audio_effects.h"
#include "audio/instrument.h"
#include "audio/sound_output.h"
#include "audio/state_bytes.h"
#include "audio/voice_lanes.h"
#include "base/scalar.h"

namespace valcor {

namespace {

Array<Synthesizer*>& liveSynthesizers() {
  static Array<Synthesizer*> list;
  return list;
}

Synthesizer* program = nullptr;
SoundOutput* programOutput = nullptr;
bool exitRegistered = false;

// One size serves both uses: 1536 bytes hold 384 floats of one channel, or 384 stereo frames of
// 16-bit samples. The block starts silent and the caller releases it.
float* allocateBlock() {
  void* p = allocate(BlockBytes);
  if (p == nullptr) outOfMemory(BlockBytes);
  std::memset(p, 0, BlockBytes);
  return static_cast<float*>(p);
}

// Runs a block with the synthesizer's own generator state in place of the
// calling thread's, and hands both back afterwards.
class GeneratorScope {
 public:
  // The state is handed over as a seed one lower, so the initial generatorState of 1 seeds with 0.
  explicit GeneratorScope(uint32_t& state) : own(state), saved(randomState()) { seedRandom(int32_t(own - 1)); }
  ~GeneratorScope() {
    own = randomState();
    seedRandom(int32_t(saved - 1));
  }
  GeneratorScope(const GeneratorScope&) = delete;
  GeneratorScope& operator=(const GeneratorScope&) = delete;

 private:
  uint32_t& own;
  uint32_t saved;
};

void collectUnits(const AudioNode& node, std::vector<AudioEffectUnit*>& units) {
  for (const AudioNode* child : node.children) collectUnits(*child, units);
  for (AudioEffectUnit* unit : node.units) units.push_back(unit);
}

}  // namespace

CriticalSection& audioLock() {
  // Created on first use and kept through a pointer that is not deleted here, so exit functions
  // can still take the lock.
  static CriticalSection* lock = CriticalSection::create();
  return *lock;
}

int16_t convertSample(float sample) {
  float v = sample * 20000.0f;
  // NaN fails both clamp comparisons and would reach the integer conversion, so it is caught
  // first. For ordinary input, 0.5 gives 10000, and 2.0 gives 40000, which is clamped to 32767.
  if (!(v == v)) return 0;
  if (v < -32768.0f) v = -32768.0f;
  if (v > 32767.0f) v = 32767.0f;
  // Nearest, halves to even: the processor's conversion in its default mode.
  return int16_t(roundToInt(v));
}

Synthesizer::Synthesizer(SoundOutput* soundOutput, bool runThread) {
  output.store(soundOutput);
  for (NoteCell& c : lastCells) c = EmptyCell;
  mixLeft = allocateBlock();
  mixRight = allocateBlock();
  voicePool = new lanes::VoicePool();
  pcm = reinterpret_cast<int16_t*>(allocateBlock());
  {
    AudioLockScope lock;
    liveSynthesizers().append(this);
  }
  // The thread may render at once, so the buffers and the voice pool must exist by now.
  if (runThread) startThread();
  if (soundOutput != nullptr) soundOutput->play();
}

Synthesizer::~Synthesizer() {
  SoundOutput* o = output.load();
  if (o != nullptr) o->stop();
  stopThread();
  // Taken only after the thread has been stopped: renderBlock needs this lock to finish its block,
  // so waiting for the thread while holding it could deadlock.
  AudioLockScope lock;
  int32_t i = liveSynthesizers().indexOf(this);
  if (i >= 0) liveSynthesizers().removeAt(uint32_t(i));
  for (int32_t s = 0; s < InstrumentSlotCount; ++s) {
    releaseInstrumentBuffers(s);
    delete instruments[s];
    instruments[s] = nullptr;
  }
  release(mixLeft);
  release(mixRight);
  release(pcm);
  delete voicePool;
  deleteEffectTree();
}

uint32_t Synthesizer::outputRate() const {
  SoundOutput* o = output.load();
  // An output that reports rate 0, as a looping one does before init, counts like no output: the
  // synthesizer's own rate applies.
  uint32_t rate = o != nullptr ? o->sampleRate() : 0;
  return rate != 0 ? rate : uint32_t(sampleRate);
}

void Synthesizer::start(float time) {
  AudioLockScope lock;
  playing.store(true);
  seek(time);
}

void Synthesizer::seek(float time) {
  AudioLockScope lock;
  double frames = double(time) * double(outputRate());
  if (!(frames > 0.0)) frames = 0.0;
  if (frames > 4294967295.0) frames = 4294967295.0;
  uint32_t target = uint32_t(std::nearbyint(frames));
  seekCount.fetch_add(1);
  bool wasPending = pendingFrames > 0;
  pendingFrames = 0;
  if (!playing.load() || song == nullptr) {
    resetAll();
    samplePosition.store(target);
    if (playing.load()) currentRow.store(-1);
    return;
  }
  if (snapshots.empty()) {
    // The song's start: nothing has played of it yet.
    samplePosition.store(0);
    currentRow.store(-1);
    snapshots.emplace_back();
    saveSnapshot(snapshots.back());
    snapshotMemory = snapshots.back().bytes.size();
  }
  // A looping device buffer would repeat its old contents while the thread
  // waits for the lock: it plays silence until the new blocks come.
  SoundOutput* o = output.load();
  if (thread != nullptr && o != nullptr) o->clear();
  uint32_t base = target - target % uint32_t(BlockFrames);
  size_t from = 0;
  while (from + 1 < snapshots.size() && snapshots[from + 1].position <= base) ++from;
  // From the current state when it is nearer than any snapshot: playing on
  // from here is the same as playing on from the snapshot.
  uint32_t now = samplePosition.load();
  bool nearer = onTrack && !wasPending && !resetRequested.load() && now % uint32_t(BlockFrames) == 0 &&
                now <= base && now >= snapshots[from].position;
  if (!nearer && !restoreSnapshot(snapshots[from])) {
    // Cannot happen while the snapshots are dropped with every change of
    // instruments or tree; the old way is the safe one.
    dropSnapshots();
    resetAll();
    samplePosition.store(target);
    return;
  }
  seekBlocks = 0;
  while (samplePosition.load() < base) {
    // Long after the song's end the sound is silence for good: checked now
    // and then, since looking through the delay lines costs a few blocks.
    if (seekBlocks % 64 == 1 && silentFromHere()) {
      samplePosition.store(base);
      break;
    }
    renderBlock(false);
    ++seekBlocks;
  }
  uint32_t inside = target - base;
  if (inside > 0) {
    // The block the target falls in is rendered now; its part from the
    // target on is what comes out first.
    renderBlock(false);
    ++seekBlocks;
    for (uint32_t k = inside; k < uint32_t(BlockFrames); ++k) {
      pendingPcm[2 * (k - inside)] = convertSample(mixLeft[k]);
      pendingPcm[2 * (k - inside) + 1] = convertSample(mixRight[k]);
    }
    pendingFrames = BlockFrames - int32_t(inside);
    samplePosition.store(target);
  }
}

// Only raises flags and needs no lock; the notes fall silent when the next block is rendered.
void Synthesizer::stop() {
  playing.store(false);
  resetRequested.store(true);
}

void Synthesizer::resetAll() {
  AudioLockScope lock;
  onTrack = false;
  for (Instrument* i : instruments)
    if (i != nullptr) i->reset();
}

void Synthesizer::setSong(Song* newSong) {
  AudioLockScope lock;
  if (newSong != song) dropSnapshots();
  song = newSong;
}

Song* Synthesizer::currentSong() {
  AudioLockScope lock;
  return song;
}

void Synthesizer::deleteEffectTree() {
  if (effectTree == nullptr) return;
  AudioNode* old = effectTree;
  effectTree = nullptr;
  releaseTreeUnits(*old);
  delete old;
}

void Synthesizer::setEffectTree(const AudioNode* root) {
  AudioLockScope lock;
  dropSnapshots();
  deleteEffectTree();
  if (root != nullptr) {
    effectTree = structuralCopy(*root);
    retainTreeUnits(*effectTree);
  }
}

void Synthesizer::setInstruments(InstrumentBlock& block) {
  Instrument* old[InstrumentSlotCount];
  {
    AudioLockScope lock;
    dropSnapshots();
    for (int32_t s = 0; s < InstrumentSlotCount; ++s) {
      old[s] = instruments[s];
      instruments[s] = block.slots[s];
      block.slots[s] = nullptr;
      // A slot's private block belongs to the instrument that was there.
      releaseInstrumentBuffers(s);
    }
  }
  for (Instrument* i : old) delete i;
}

void Synthesizer::releaseInstrumentBuffers(int32_t slot) {
  release(instrumentBuffers[slot][0]);
  release(instrumentBuffers[slot][1]);
  instrumentBuffers[slot][0] = instrumentBuffers[slot][1] = nullptr;
}

// Leaves exactly the occupied slots with a pair of blocks. Existing pairs are reused, so
// allocation happens only after a slot or the tree changes.
void Synthesizer::ensureInstrumentBuffers() {
  for (int32_t s = 0; s < InstrumentSlotCount; ++s) {
    if (instruments[s] == nullptr) {
      releaseInstrumentBuffers(s);
    } else if (instrumentBuffers[s][0] == nullptr) {
      instrumentBuffers[s][0] = allocateBlock();
      instrumentBuffers[s][1] = allocateBlock();
    }
  }
}

void Synthesizer::setOutput(SoundOutput* newOutput) {
  // The thread may be inside a write to the old output: it pauses around
  // the change so that the caller may free the old one afterwards.
  bool running = thread != nullptr;
  if (running) stopThread();
  output.store(newOutput);
  if (newOutput != nullptr) newOutput->play();
  if (running) startThread();
}

bool Synthesizer::copyLastBlock(int32_t slot, float* left, float* right) {
  if (left == nullptr || right == nullptr || slot < -1 || slot >= InstrumentSlotCount) return false;
  AudioLockScope lock;
  const float* fromLeft = slot < 0 ? mixLeft : instrumentBuffers[slot][0];
  const float* fromRight = slot < 0 ? mixRight : instrumentBuffers[slot][1];
  if (fromLeft == nullptr || fromRight == nullptr) return false;
  std::memcpy(left, fromLeft, BlockBytes);
  std::memcpy(right, fromRight, BlockBytes);
  return true;
}

void Synthesizer::renderBlock(bool toOutput) {
  if (toOutput && writePending()) return;
  uint32_t seeks = 0;
  bool advance = false;
  {
    AudioLockScope lock;
    // Inside the lock: a seek on another thread saves and restores the state.
    GeneratorScope generator(generatorState);
    seeks = seekCount.load();
    advance = playing.load() && song != nullptr;
    if (!advance) onTrack = false;
    if (advance && onTrack) keepSnapshot();
    // Song step.
    if (advance) {
      float t = float(double(samplePosition.load()) / double(outputRate()));
      int32_t last = song->songLength() - 1;
      int32_t row = song->rowAt(t);
      if (row > last) row = last;
      if (row != currentRow.load()) {
        currentRow.store(row);
        triggerRow(*this, *song, row);
      }
    }
    if (resetRequested.load()) {
      resetAll();
      resetRequested.store(false);
      onTrack = false;
    }
    std::memset(mixLeft, 0, BlockBytes);
    std::memset(mixRight, 0, BlockBytes);
    // The private blocks are made and checked here, under the lock, so that
    // a slot emptied by a new song never keeps a block the tree would read.
    if (effectTree != nullptr) ensureInstrumentBuffers();
    // Every instrument's voices go into one pool and play in one pass, then
    // each instrument adds its voices into its destination in slot order.
    float* destinations[InstrumentSlotCount][2];
    voicePool->begin(BlockFrames);
    for (int32_t i = 0; i < InstrumentSlotCount; ++i) {
      float* left = mixLeft;
      float* right = mixRight;
      if (effectTree != nullptr) {
        consumed[i] = 0;
        left = instrumentBuffers[i][0];
        right = instrumentBuffers[i][1];
        if (left != nullptr) {
          std::memset(left, 0, BlockBytes);
          std::memset(right, 0, BlockBytes);
        }
      }
      destinations[i][0] = instruments[i] != nullptr ? left : nullptr;
      destinations[i][1] = right;
      if (destinations[i][0] != nullptr) instruments[i]->beginRender(*voicePool, BlockFrames);
    }
    voicePool->run();
    for (int32_t i = 0; i < InstrumentSlotCount; ++i)
      if (destinations[i][0] != nullptr)
        instruments[i]->endRender(*voicePool, destinations[i][0], destinations[i][1], BlockFrames);
    if (effectTree != nullptr) {
      setTreeSampleRate(*effectTree, sampleRate);
      processTree(*effectTree, instrumentBuffers, StereoBuffer{mixLeft, mixRight}, consumed, BlockFrames);
      for (int32_t i = 0; i < InstrumentSlotCount; ++i)
        if (!consumed[i] && instrumentBuffers[i][0] != nullptr)
          mixAdd(mixLeft, mixRight, instrumentBuffers[i][0], instrumentBuffers[i][1], BlockFrames, 0.5f);
    }
    if (!toOutput) {
      // Rendering towards a seek's target: the caller holds the lock.
      if (advance) samplePosition.fetch_add(BlockFrames);
      return;
    }
    // Converted under the lock: a seek on another thread reuses the mix.
    for (int32_t k = 0; k < BlockFrames; ++k) {
      pcm[2 * k] = convertSample(mixLeft[k]);
      pcm[2 * k + 1] = convertSample(mixRight[k]);
    }
  }
  SoundOutput* o = output.load();
  if (o != nullptr) o->write(pcm, BlockBytes);
  // The position moves on once the block is written, so that the played time
  // never runs ahead of what is queued; a seek meanwhile has set its own.
  if (advance) {
    AudioLockScope lock;
    if (song != nullptr && seekCount.load() == seeks) samplePosition.fetch_add(BlockFrames);
  }
}

bool Synthesizer::silentFromHere() {
  AudioLockScope lock;
  if (song == nullptr || currentRow.load() != song->songLength() - 1) return false;
  for (int32_t k = 0; k < BlockFrames; ++k)
    if (mixLeft[k] != 0.0f || mixRight[k] != 0.0f) return false;
  for (const Instrument* i : instruments)
    if (i != nullptr && !i->isSilent()) return false;
  std::vector<AudioEffectUnit*> units;
  if (effectTree != nullptr) collectUnits(*effectTree, units);
  for (const AudioEffectUnit* u : units)
    if (!u->isQuiet()) return false;
  return true;
}

bool Synthesizer::writePending() {
  uint32_t bytes = 0;
  {
    AudioLockScope lock;
    if (pendingFrames <= 0) return false;
    bytes = uint32_t(pendingFrames) * OutputFrameBytes;
    std::memcpy(pcm, pendingPcm, bytes);
    samplePosition.fetch_add(uint32_t(pendingFrames));
    pendingFrames = 0;
  }
  SoundOutput* o = output.load();
  if (o != nullptr) o->write(pcm, bytes);
  return true;
}

void Synthesizer::keepSnapshot() {
  uint32_t at = samplePosition.load();
  if (oversized || at % snapshotInterval != 0 || snapshots.empty() || at <= snapshots.back().position) return;
  snapshots.emplace_back();
  saveSnapshot(snapshots.back());
  if (snapshots.back().bytes.size() > snapshotBudget / 2) {
    // A state this large (a tree of many delay lines) is not kept again:
    // seeks play on from the song's start instead.
    snapshots.pop_back();
    oversized = true;
    return;
  }
  snapshotMemory += snapshots.back().bytes.size();
  // Over the budget: every other snapshot goes, the start stays.
  while (snapshotMemory > snapshotBudget && snapshots.size() >= 3) {
    std::vector<SynthesizerSnapshot> kept;
    snapshotInterval *= 2;
    snapshotMemory = 0;
    for (SynthesizerSnapshot& k : snapshots)
      if (k.position % snapshotInterval == 0) {
        snapshotMemory += k.bytes.size();
        kept.push_back(std::move(k));
      }
    snapshots = std::move(kept);
  }
}

void Synthesizer::dropSnapshots() {
  snapshots.clear();
  oversized = false;
  snapshotMemory = 0;
  snapshotInterval = uint32_t(SnapshotIntervalBlocks) * BlockFrames;
  onTrack = false;
}

size_t Synthesizer::snapshotCount() {
  AudioLockScope lock;
  return snapshots.size();
}

size_t Synthesizer::snapshotBytes() {
  AudioLockScope lock;
  return snapshotMemory;
}

uint32_t Synthesizer::snapshotIntervalFrames() {
  AudioLockScope lock;
  return snapshotInterval;
}

void Synthesizer::setSnapshotBudget(size_t bytes, int32_t intervalBlocks) {
  AudioLockScope lock;
  // The song's start cannot be made again: it stays.
  if (snapshots.size() > 1) snapshots.resize(1);
  snapshotMemory = snapshots.empty() ? 0 : snapshots[0].bytes.size();
  onTrack = false;
  oversized = false;
  snapshotBudget = bytes;
  snapshotInterval = uint32_t(intervalBlocks > 0 ? intervalBlocks : 1) * BlockFrames;
}

void Synthesizer::saveSnapshot(SynthesizerSnapshot& out) {
  AudioLockScope lock;
  out.position = samplePosition.load();
  out.bytes.clear();
  StateWriter w(out.bytes);
  uint32_t present = 0;
  for (int32_t s = 0; s < InstrumentSlotCount; ++s)
    if (instruments[s] != nullptr) present |= 1u << s;
  std::vector<AudioEffectUnit*> units;
  if (effectTree != nullptr) collectUnits(*effectTree, units);
  w.value(present);
  w.value(uint32_t(units.size()));
  w.value(currentRow.load());
  w.value(generatorState);
  w.value(lastCells);
  for (const Instrument* i : instruments)
    if (i != nullptr) i->saveState(w);
  for (const AudioEffectUnit* u : units) {
    w.value(u->kind());
    u->saveState(w);
  }
}

bool Synthesizer::restoreSnapshot(const SynthesizerSnapshot& in) {
  AudioLockScope lock;
  StateReader r(in.bytes.data(), in.bytes.data() + in.bytes.size());
  uint32_t present = 0, unitCount = 0;
  uint32_t expected = 0;
  for (int32_t s = 0; s < InstrumentSlotCount; ++s)
    if (instruments[s] != nullptr) expected |= 1u << s;
  std::vector<AudioEffectUnit*> units;
  if (effectTree != nullptr) collectUnits(*effectTree, units);
  if (!r.value(present) || !r.value(unitCount) || present != expected || unitCount != units.size()) return false;
  int32_t row = 0;
  if (!r.value(row) || !r.value(generatorState) || !r.value(lastCells)) return false;
  bool ok = true;
  for (Instrument* i : instruments)
    if (i != nullptr && ok) ok = i->restoreState(r);
  for (AudioEffectUnit* u : units) {
    int32_t kind = 0;
    if (ok) ok = r.value(kind) && kind == u->kind() && u->restoreState(r);
  }
  currentRow.store(row);
  samplePosition.store(in.position);
  pendingFrames = 0;
  resetRequested.store(false);
  onTrack = ok;
  return ok;
}

// An output that never fills, such as CaptureSoundOutput, keeps this looping until a stop is
// requested; renderBlocks suits it better.
void Synthesizer::renderAvailable() {
  SoundOutput* o = output.load();
  if (o == nullptr) return;
  while (!o->isFilled() && !stopRequested.load()) renderBlock();
}

void Synthesizer::renderBlocks(int32_t count) {
  for (int32_t i = 0; i < count; ++i) renderBlock();
}

void Synthesizer::threadMain(void* self) {
  Synthesizer* s = static_cast<Synthesizer*>(self);
  while (!s->stopRequested.load()) {
    s->renderAvailable();
    sleepMilliseconds(1);
  }
}

void Synthesizer::startThread() {
  if (thread != nullptr) return;
  // Must be cleared before the thread exists, or its loop would end at once.
  stopRequested.store(false);
  thread = valcor::startThread(&Synthesizer::threadMain, this, true);
}

void Synthesizer::stopThread() {
  resetRequested.store(true);
  // Stays set until startThread, so renderAvailable renders nothing in between, while renderBlocks
  // still works.
  stopRequested.store(true);
  if (thread == nullptr) return;
  closeThread(thread, true);
  thread = nullptr;
}

// Holding the lock over the whole loop keeps any block from using the song meanwhile; afterwards
// no live synthesizer points to it.
void forgetSongEverywhere(const Song* gone) {
  AudioLockScope lock;
  for (Synthesizer* s : liveSynthesizers())
    if (s->currentSong() == gone) s->setSong(nullptr);
}

// ---- The program's synthesizer --------------------------------------------

Synthesizer& programSynthesizer() {
  if (program == nullptr) {
    program = new Synthesizer(nullptr, false);
    if (!exitRegistered) {
      exitRegistered = true;
      addExitFunction(&shutDownSynthesizer);
    }
  }
  return *program;
}

bool programSynthesizerExists() { return program != nullptr; }

bool startSoundPlayback(const char* deviceName) {
  Synthesizer& s = programSynthesizer();
  if (programOutput == nullptr) {
    SdlSoundOutput* sdl = new SdlSoundOutput(OutputBufferMilliseconds, OutputSampleRate, deviceName);
    programOutput = sdl;
    s.setOutput(sdl);
    if (sdl->failure() != nullptr) std::fprintf(stderr, "valcor: %s (playing on without sound)\n", sdl->failure());
  }
  s.startThread();
  LoopingSoundOutput* looping = dynamic_cast<LoopingSoundOutput*>(programOutput);
  return looping != nullptr && looping->hasBuffer();
}

const char* soundPlaybackFailure() {
  SdlSoundOutput* sdl = dynamic_cast<SdlSoundOutput*>(programOutput);
  return sdl != nullptr ? sdl->failure() : nullptr;
}

LoopingSoundOutput* programSoundOutput() { return dynamic_cast<LoopingSoundOutput*>(programOutput); }

// The synthesizer goes first, because its destructor stops the output and its thread may still be
// writing to it.
void shutDownSynthesizer() {
  if (program != nullptr) {
    program->stop();
    delete program;
    program = nullptr;
  }
  delete programOutput;
  programOutput = nullptr;
}

// An unknown name leaves the current song in place and does not create the synthesizer.
bool selectSongByName(const char* name) {
  Song* song = findSong(name);
  if (song == nullptr) return false;
  programSynthesizer().setSong(song);
  return true;
}

void setProgramEffectTree(void* tree) { programSynthesizer().setEffectTree(static_cast<const AudioNode*>(tree)); }

// Each call needs a matching unlockAudio; rendering waits in between.
void lockAudio() { audioLock().enter(); }
void unlockAudio() { audioLock().leave(); }

}  // namespace valcor
