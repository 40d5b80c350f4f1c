// The sequencer operator (type 103, category Sequencer): the root of the
// graph. It merges its entries' timelines, picks the aspect ratio, hands the
// song and the audio effect tree to the audio subsystem, and per frame
// evaluates only the entries whose window contains the time.
#pragma once

#include <cstdint>

#include "ops/catalogue_sequencer.h"
#include "ops/operator.h"
#include "sequencer/timeline.h"

namespace valcor {

// What the sequencer needs from the audio subsystem, which registers it at
// start-up (the sequencer cannot include the audio layer). Null members, or
// no registration at all, skip the corresponding steps.
struct SequencerAudio {
  // Makes the first song with this name current; false when there is none.
  bool (*selectSong)(const char* name);
  // Takes the result of an AudioEffect operator (or null) as the effect tree.
  void (*setEffectTree)(void* tree);
  // The synthesizer's lock, held while an AudioEffect operator is evaluated.
  void (*lock)();
  void (*unlock)();
};

// The pointer is kept, not copied; null unregisters.
void setSequencerAudio(const SequencerAudio* audio);
const SequencerAudio* sequencerAudio();

inline constexpr int32_t SequencerTypeId = catalogue::SequencerOperator.id;

class SequencerOperator : public Operator {
 public:
  SequencerOperator();

  // Full evaluation: the ordinary graph evaluation. Per frame: the active
  // entries at local time, the link targets at global time, then the
  // sequencer itself when something made it changed.
  bool process(RenderContext* context, float time, ProgressCallback progress, void* userData) override;
  // A pointer to the pointer to the timeline.
  void* result() override { return &timelinePointer; }
  const void* result() const override { return &timelinePointer; }
  int32_t categoryFlag() const override { return CategorySequencer; }
  int32_t typeIdValue() const override { return SequencerTypeId; }
  void execute(GraphicsDevice* device) override;

  void setFullEvaluation(bool full) { fullEvaluation = full; }
  bool isFullEvaluation() const { return fullEvaluation; }
  // The window title.
  const char* name() const { return parameter(1)->asText(); }
  // The linked sequencer played while content is generated, or null.
  SequencerOperator* loadingSequence() const;

  SequencerTimeline& timeline() { return sequencerTimeline; }
  const SequencerTimeline& timeline() const { return sequencerTimeline; }

 private:
  SequencerTimeline sequencerTimeline;
  Timeline* timelinePointer = &sequencerTimeline;
  bool fullEvaluation = false;
};

// Width over height for parameter 0; values outside 0 ... 2 give 4:3.
float aspectForSetting(int32_t setting);

// Registers type 103.
void registerSequencerOperator();

}  // namespace valcor
