// The base of sequencer entry operators (category SequencerEntry): each puts
// its items on a small timeline of its own, which the sequencer merges.
#pragma once

#include <cstdint>

#include "ops/operator.h"
#include "sequencer/timeline.h"

namespace valcor {

struct TypeEntry;

// Parameters 0 "start" and 1 "duration" are seconds on the sequencer's
// timeline; entry types add theirs after them. result() is a pointer to the
// pointer to the entry's timeline.
class SequencerEntry : public Operator {
 public:
  // Makes the parameters of a catalogue entry, which begins with the two.
  explicit SequencerEntry(const TypeEntry& type);
  // Makes only the two, for entry types outside the catalogue.
  SequencerEntry(float durationMinimum, float durationDefault);

  void* result() override { return &timelinePointer; }
  const void* result() const override { return &timelinePointer; }
  int32_t categoryFlag() const override { return CategorySequencerEntry; }
  void preExecute(GraphicsDevice* device) override;

  float start() const { return parameter(0)->asFloat(); }
  float duration() const { return parameter(1)->asFloat(); }

  Timeline timeline;
  Timeline* timelinePointer = &timeline;
};

// The timeline a sequencer or an entry exposes through result(), or null for
// any other operator.
const Timeline* timelineOf(const Operator* op);

}  // namespace valcor
