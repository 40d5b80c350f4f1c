/*
 * Builds a sequencer entry's parameters, empties its timeline in preExecute, and reads a timeline
 * back out of an operator's untyped result.
 */
#include "sequencer/entry.h"

#include "ops/catalogue.h"

namespace valcor {

SequencerEntry::SequencerEntry(const TypeEntry& type) { addEntryParameters(*this, type); }

SequencerEntry::SequencerEntry(float durationMinimum, float durationDefault) {
  addParameter("start", ParameterType::Float, 0.0f, 1e37f, 0.0f);
  addParameter("duration", ParameterType::Float, durationMinimum, 1e37f, durationDefault);
}

void SequencerEntry::preExecute(GraphicsDevice* device) {
  (void)device;
  timeline.clear();
}

const Timeline* timelineOf(const Operator* op) {
  if (op == nullptr) return nullptr;
  int32_t category = op->category();
  if (category != CategorySequencer && category != CategorySequencerEntry) return nullptr;
  const void* r = op->result();
  // The category test must come first: the cast holds only when the result points to a timeline
  // pointer.
  return r != nullptr ? *static_cast<Timeline* const*>(r) : nullptr;
}

}  // namespace valcor
