#include "audio/synthesizer.h"

#include <cmath>
#include <cstring>
#include <new>

#include "audio/audio_effects.h"
#include "audio/instrument.h"
#include "audio/sound_output.h"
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

}  // namespace

CriticalSection& audioLock() {
  static CriticalSection* lock = CriticalSection::create();
  return *lock;
}

int16_t convertSample(float sample) {
  float v = sample * 20000.0f;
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
  if (runThread) startThread();
  if (soundOutput != nullptr) soundOutput->play();
}

Synthesizer::~Synthesizer() {
  SoundOutput* o = output.load();
  if (o != nullptr) o->stop();
  stopThread();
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
  uint32_t rate = o != nullptr ? o->sampleRate() : 0;
  return rate != 0 ? rate : uint32_t(sampleRate);
}

void Synthesizer::start(float time) {
  AudioLockScope lock;
  playing.store(true);
  seek(time);
  currentRow.store(-1);
}

void Synthesizer::seek(float time) {
  AudioLockScope lock;
  resetAll();
  double frames = double(time) * double(outputRate());
  if (!(frames > 0.0)) frames = 0.0;
  if (frames > 4294967295.0) frames = 4294967295.0;
  samplePosition.store(uint32_t(std::nearbyint(frames)));
}

void Synthesizer::stop() {
  playing.store(false);
  resetRequested.store(true);
}

void Synthesizer::resetAll() {
  AudioLockScope lock;
  for (Instrument* i : instruments)
    if (i != nullptr) i->reset();
}

void Synthesizer::setSong(Song* newSong) {
  AudioLockScope lock;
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

void Synthesizer::renderBlock() {
  GeneratorScope generator(generatorState);
  {
    AudioLockScope lock;
    // Song step.
    if (playing.load() && song != nullptr) {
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
  }
  for (int32_t k = 0; k < BlockFrames; ++k) {
    pcm[2 * k] = convertSample(mixLeft[k]);
    pcm[2 * k + 1] = convertSample(mixRight[k]);
  }
  SoundOutput* o = output.load();
  if (o != nullptr) o->write(pcm, BlockBytes);
  if (playing.load()) {
    AudioLockScope lock;
    if (song != nullptr) samplePosition.fetch_add(BlockFrames);
  }
}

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
  // The output counts as filled while it holds an eighth of its 512 ms (64
  // ms): waking every 4 ms, under half a block, refills it long before it
  // runs dry, with a quarter of the wake-ups (and their kernel time) of 1 ms.
  while (!s->stopRequested.load()) {
    s->renderAvailable();
    sleepMilliseconds(4);
  }
}

void Synthesizer::startThread() {
  if (thread != nullptr) return;
  stopRequested.store(false);
  thread = valcor::startThread(&Synthesizer::threadMain, this, true);
}

void Synthesizer::stopThread() {
  resetRequested.store(true);
  stopRequested.store(true);
  if (thread == nullptr) return;
  closeThread(thread, true);
  thread = nullptr;
}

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
  }
  s.startThread();
  LoopingSoundOutput* looping = dynamic_cast<LoopingSoundOutput*>(programOutput);
  return looping != nullptr && looping->hasBuffer();
}

LoopingSoundOutput* programSoundOutput() { return dynamic_cast<LoopingSoundOutput*>(programOutput); }

void shutDownSynthesizer() {
  if (program != nullptr) {
    program->stop();
    delete program;
    program = nullptr;
  }
  delete programOutput;
  programOutput = nullptr;
}

bool selectSongByName(const char* name) {
  Song* song = findSong(name);
  if (song == nullptr) return false;
  programSynthesizer().setSong(song);
  return true;
}

void setProgramEffectTree(void* tree) { programSynthesizer().setEffectTree(static_cast<const AudioNode*>(tree)); }

void lockAudio() { audioLock().enter(); }
void unlockAudio() { audioLock().leave(); }

}  // namespace valcor
