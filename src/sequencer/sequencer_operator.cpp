/*
 * Gathers the timelines of the entry inputs into one sequencer timeline and decides, frame by
 * frame, which inputs to evaluate. In per-frame mode process runs the active entries first, then
 * the linked operators, and last executes the sequencer itself if it is marked changed; execute
 * then rebuilds the merged timeline and passes a changed song or effect tree on to the audio
 * callbacks. Those callbacks come through one file-wide pointer set by setSequencerAudio, and
 * without it the timeline part works unaltered.
 */
#include "sequencer/sequencer_operator.h"

#include <new>

#include "effects/effect_node.h"
#include "ops/catalogue_sequencer.h"
#include "ops/registry.h"
#include "sequencer/entry.h"

namespace valcor {

namespace {

// Not owned: the registered object has to outlive its registration, as it is read at each
// evaluation.
const SequencerAudio* currentAudio = nullptr;

constexpr float Aspects[3] = {4.0f / 3.0f, 16.0f / 9.0f, 1.6f};

namespace At {
constexpr uint32_t aspectRatio = catalogue::SequencerOperator.index("aspectRatio");
constexpr uint32_t loadingSequence = catalogue::SequencerOperator.index("loadingSequence");
constexpr uint32_t song = catalogue::SequencerOperator.index("song");
constexpr uint32_t audioEffectTree = catalogue::SequencerOperator.index("audioEffectTree");
}  // namespace At

Operator* createSequencer() { return new (std::nothrow) SequencerOperator(); }

// Holds the synthesizer's lock for an AudioEffect operator's evaluation.
class AudioLock {
 public:
  explicit AudioLock(bool wanted) {
    const SequencerAudio* audio = currentAudio;
    if (wanted && audio != nullptr && audio->lock != nullptr && audio->unlock != nullptr) {
      audio->lock();
      // The unlock function is kept from the same registration that locked, so the destructor
      // releases what was taken even if the pointer changes meanwhile.
      unlock = audio->unlock;
    }
  }
  ~AudioLock() {
    if (unlock != nullptr) unlock();
  }
  // A copy would unlock a second time.
  AudioLock(const AudioLock&) = delete;
  AudioLock& operator=(const AudioLock&) = delete;

 private:
  void (*unlock)() = nullptr;
};

}  // namespace

void setSequencerAudio(const SequencerAudio* audio) { currentAudio = audio; }
const SequencerAudio* sequencerAudio() { return currentAudio; }

// The range test keeps the table index valid: 1 gives 16:9, while -1 or 7 falls back to entry 0,
// 4:3.
float aspectForSetting(int32_t setting) { return setting >= 0 && setting <= 2 ? Aspects[setting] : Aspects[0]; }

SequencerOperator::SequencerOperator() { addEntryParameters(*this, catalogue::SequencerOperator); }

SequencerOperator* SequencerOperator::loadingSequence() const {
  return dynamic_cast<SequencerOperator*>(linkTarget(At::loadingSequence, CategorySequencer));
}

void SequencerOperator::execute(GraphicsDevice* device) {
  (void)device;
  sequencerTimeline.aspect = aspectForSetting(parameter(At::aspectRatio)->asInt());

  // Emptied before merging, or every execution would append the same items again.
  sequencerTimeline.clear();
  for (uint32_t i = 0; i < inputCount(); ++i) {
    // Inputs of another category are kept in the graph but place nothing.
    const Timeline* entry = timelineOf(inputOf(i, CategorySequencerEntry));
    if (entry != nullptr) sequencerTimeline.merge(*entry);
  }

  const SequencerAudio* audio = currentAudio;
  if (audio == nullptr) return;
  const OperatorParameter* song = parameter(At::song);
  if (song->isChanged() && audio->selectSong != nullptr) audio->selectSong(song->asText());
  if (parameter(At::audioEffectTree)->isChanged() && audio->setEffectTree != nullptr) {
    // Only an audio effect's result is an effect tree; anything else would
    // hand the synthesizer an object of the wrong kind.
    Operator* tree = linkTarget(At::audioEffectTree, CategoryAudioEffect);
    audio->setEffectTree(tree != nullptr ? tree->result() : nullptr);
  }
}

bool SequencerOperator::process(RenderContext* context, float time, ProgressCallback progress, void* userData) {
  if (fullEvaluation) return evaluate(context, time, progress, userData);

  // The previous frame is over: effect trees replaced while it was made can
  // go before this frame replaces more, which wait until it is played.
  beginFrameRetirement();
  bool result = false;
  for (uint32_t i = 0; i < inputCount(); ++i) {
    Operator* entry = inputOf(i, CategorySequencerEntry);
    if (entry == nullptr) continue;
    const OperatorParameter* startParameter = entry->parameter(0);
    const OperatorParameter* durationParameter = entry->parameter(1);
    if (startParameter == nullptr || durationParameter == nullptr) continue;
    float start = startParameter->asFloat();
    float duration = durationParameter->asFloat();
    // Both ends count here: an entry from 10 lasting 5 still runs at time 15, with local time 5.
    if (start <= time && time <= start + duration)
      result |= entry->process(context, time - start, progress, userData);
  }

  for (uint32_t i = 0; i < parameterCount(); ++i) {
    if (parameter(i)->type != ParameterType::Link) continue;
    Operator* target = linkTarget(i, CategoryNone);
    if (target == nullptr) continue;
    // Scoped to one pass of the loop, so the lock is released before the next link is evaluated.
    AudioLock lock(target->category() == CategoryAudioEffect);
    result |= target->process(context, time, progress, userData);
  }

  // Last, because execute merges the timelines that the entries have just brought up to date.
  if (changed) executeNow(deviceOf(context));
  return result;
}

void registerSequencerOperator() {
  OperatorRegistry::instance().registerType(catalogue::SequencerOperator, &createSequencer);
}

}  // namespace valcor
