// The state one frame of playback leaves for the next, captured whole so
// that playback can go on later from exactly there.
//
// A snapshot holds:
// - every particle system's particles, emission carry and clock;
// - every fluid operator's solver fields and the time of its last step;
// - every expression key's per-caller registers and inputs;
// - the picture's pseudo-random generator state;
// - the evaluation caches: each animated parameter's value and the time it
//   was sampled at, every change flag. Evaluation re-executes an operator
//   only when these differ, so they decide which operators (and with them
//   which random draws and fluid steps) run at the next frame.
// Results that are a function of parameters and inputs (meshes, bitmaps,
// scenes, effect trees) are not held: restoring re-executes the operators
// whose cached parameters differ and so remakes them. The synthesizer keeps
// its own state.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace valcor {

class Operator;
class RenderContext;
class SequencerOperator;

class StateSnapshot {
 public:
  StateSnapshot();
  ~StateSnapshot();
  StateSnapshot(StateSnapshot&&) noexcept;
  StateSnapshot& operator=(StateSnapshot&&) noexcept;

  // Everything stateful in every loaded operator store; `generator` is the
  // picture's generator state to go with it.
  static StateSnapshot capture(uint32_t generator);

  // Puts the graph back as it was at capture: every piece of state above is
  // written back, the operators whose cached parameters changed since are
  // re-executed for the captured values (so what they make from that state
  // is made from the captured one), and the state is written back again
  // over whatever those executes did to it. The graph must be the one
  // captured (same operators, not reloaded). False when a fluid grid cannot
  // be allocated again; the rest is restored all the same.
  bool restore(SequencerOperator* root, RenderContext* context) const;

  uint32_t generatorState() const;
  // Heap and inline bytes the snapshot holds.
  uint64_t bytes() const;

 private:
  struct Data;
  std::unique_ptr<Data> data;
};

}  // namespace valcor
